// uFoTK419Setup: the tracer settings dialog ("Einstellungen TK 419"). It edits
// the program-wide settings of the tracer while measuring: acquisition values
// (restarting the acquisition), colours and drawing options (applied by the
// main window at once) and the storage switches. "zurück" or End writes them;
// Escape keeps them for this run only.
#pragma once

#include "reference.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QFrame>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

class TracerCore;

// A colour box: shows a Windows colour value (0x00BBGGRR) and picks a new one
// through the colour dialog.
class TColorBox : public QPushButton {
    Q_OBJECT
public:
    explicit TColorBox(const QString &name, QWidget *parent = nullptr);
    int colorValue() const { return m_value; }
    void setColorValue(int value);  // no signal
    // Takes a colour as the operator's choice.
    void choose(int value);

Q_SIGNALS:
    void colorSelected();

private:
    int m_value = 0;
};

class TFoTK419Setup : public QDialog {
    Q_OBJECT
public:
    explicit TFoTK419Setup(TracerCore &core, QWidget *parent = nullptr);

    // Group "ADC"
    QComboBox *EditSamplefreq, *EditTriggerflanke, *EditResolution, *EditMaxwerterkennung;
    QSpinBox *EditSampletime;
    QPushButton *CloseBtn;
    // Group "Darstellung"
    QCheckBox *checkhelligkeit, *CheckAllepunkte, *editkennlinienverbinden;
    QSlider *Edithelligkeit;
    QFrame *Panel1, *Panel2;
    TColorBox *EDITFarbeDCansteigend, *EditFarbeDCabfallend, *EditFarbeKennlinieD, *EditFarbeKennlinieR,
        *EditFarbeZeit, *editFarbeGrenzwerte, *EditFarbeScope, *EditFarbePanel, *EditFarbeGrid, *EditFarbeSkalax,
        *EditfarbeSkalay;
    // Group "Datenablage"
    QCheckBox *CheckTiteleingeben, *checkdateiautomatik, *CheckSpeichernalsjpg, *checkSpeichern_XYT,
        *checkSpeichern_XY, *checkspeichernalsxls;
    QPushButton *Sprachauswahl;
    // Group "Referenz": the comparison's tolerances and the folder of references.
    QDoubleSpinBox *EditToleranzStrom, *EditToleranzProzent, *EditToleranzSpannung, *EditPruefstrom;
    QLineEdit *EditReferenzordner;
    QPushButton *ReferenzordnerBtn;
    // The reference settings shown (the main window's, set before the dialog
    // opens); changes go out at once and are written with the others.
    void setReferenceSettings(const TReferenzSettings &s);
    const TReferenzSettings &referenceSettings() const { return m_reference; }

    void CloseBtnClick();
    void Farbenaendern();
    void ADCChange();
    void EditMaxwerterkennungChange();
    void Allgemeinchange();
    void SprachauswahlClick();
    void FormShow();
    // The colour a preview shows (Windows colour value).
    int previewValue(const QFrame *panel) const;

Q_SIGNALS:
    // The display settings changed: the main window applies them.
    void displaySettingsChanged();
    void referenceSettingsChanged(const TReferenzSettings &s);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildAdc();
    QWidget *buildDarstellung();
    QWidget *buildDatenablage();
    QWidget *buildReferenz();
    void ReferenzChange();
    void updatePreview();
    TReferenzSettings m_reference;
    TracerCore &m_core;
    bool m_filling = false;
};
