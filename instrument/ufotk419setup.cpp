/*
 * Builds the TK 419 settings dialog in four groups (display, data storage, ADC, reference) and
 * keeps its controls in step with the TracerCore settings. Each time the dialog is shown, FormShow
 * fills every control from the core while m_filling is set, and the change handlers return while
 * it is set, so loading never writes the loaded values back. Afterwards the display and storage
 * handlers copy their controls into the core settings, an ADC change restarts acquisition with the
 * new choice, and reference edits update a local copy and emit referenceSettingsChanged. The close
 * button or the End key writes setup and reference settings and hides the dialog; Escape only
 * hides it.
 */
#include "ufotk419setup.h"

#include "orvlib_ini.h"
#include "orvlib_translator.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"
#include "orvlib_ui.h"
#include "setup_rules.h"
#include "tracer_core.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Colours are integers with red in the low byte and blue in bits 16 to 23; for example 0x0000FF
// gives pure red and 0xFF0000 pure blue.
QColor FromWindowsColor(int v)
{
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// The inverse of FromWindowsColor; alpha is dropped.
int ToWindowsColor(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

void Paint(QWidget *w, int value)
{
    // The colour is shown through the style sheet; for example 0x00FF00 becomes "background-color:
    // #00ff00".
    w->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;").arg(FromWindowsColor(value).name()));
}

// The picture of a trigger edge: a step up or down.
QIcon EdgeIcon(bool rising)
{
    QPixmap pm(32, 16);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 2));
    // Y coordinates in the 16 pixel high picture: 13 is near the bottom, 3 near the top; a rising
    // edge runs along y 13 to x 16, goes up to y 3 and continues to x 30.
    const int low = 13, high = 3;
    const int a = rising ? low : high, b = rising ? high : low;
    p.drawLine(2, a, 16, a);
    p.drawLine(16, a, 16, b);
    p.drawLine(16, b, 30, b);
    return QIcon(pm);
}

// A pick list that also shows a value outside its entries.
QComboBox *PickList(const char *name, const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    // Editable but with a read-only line edit: the shown text can be a value outside the entries,
    // while the operator can still only pick entries.
    box->setEditable(true);
    box->lineEdit()->setReadOnly(true);
    box->setProperty("orvNoTranslate", true);  // numbers
    return box;
}

QCheckBox *Check(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QCheckBox(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Selects the entry of that text, or shows the text without selecting one.
void ShowInPickList(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    // For a text not in the list, index -1 clears the selection and the text is shown anyway; for
    // example a stored rate of 400000 shows as text with no entry selected.
    box->setCurrentIndex(i);
    if (i < 0) box->setEditText(text);
}

int TextAsInt(const QComboBox *box)
{
    // A text that is not a number gives 0.
    return box->currentText().trimmed().toInt();
}

}  // namespace

// ---------------------------------------------------------------- colour box

TColorBox::TColorBox(const QString &name, QWidget *parent) : QPushButton(parent)
{
    setObjectName(name);
    setFixedSize(48, 20);
    setFocusPolicy(Qt::TabFocus);
    // A new box starts black, value 0, until FormShow loads the stored colour.
    setColorValue(0);
    connect(this, &QPushButton::clicked, this, [this] {
        QColor c = FromWindowsColor(m_value);
        // The colour is stored and announced only when ChooseColor returns true.
        if (ChooseColor(c, this)) choose(ToWindowsColor(c));
    });
}

void TColorBox::setColorValue(int value)
{
    // Only the low 24 bits are kept; for example 0x1200FF00 becomes 0x00FF00.
    m_value = value & 0xFFFFFF;
    Paint(this, m_value);
}

void TColorBox::choose(int value)
{
    setColorValue(value);
    // Only choose() signals; setColorValue, as FormShow uses it, changes the box silently.
    Q_EMIT colorSelected();
}

// ---------------------------------------------------------------- dialog

TFoTK419Setup::TFoTK419Setup(TracerCore &core, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_core(core)
{
    setObjectName(QStringLiteral("FoTK419Setup"));
    setWindowTitle(QStringLiteral("Einstellungen TK 419"));
    setSizeGripEnabled(true);
    auto *v = new QVBoxLayout(this);
    auto *groups = new QHBoxLayout;
    groups->addWidget(buildDarstellung());
    groups->addWidget(buildDatenablage());
    groups->addWidget(buildAdc());
    groups->addWidget(buildReferenz());
    v->addLayout(groups, 1);
    auto *bottom = new QHBoxLayout;
    Sprachauswahl = new QPushButton(QStringLiteral("Sprache"), this);
    Sprachauswahl->setObjectName(QStringLiteral("Sprachauswahl"));
    bottom->addWidget(Sprachauswahl);
    bottom->addStretch(1);
    v->addLayout(bottom);

    connect(Sprachauswahl, &QPushButton::clicked, this, &TFoTK419Setup::SprachauswahlClick);
    // CloseBtn is created inside buildAdc, which must have run before this connect.
    connect(CloseBtn, &QPushButton::clicked, this, &TFoTK419Setup::CloseBtnClick);
    // The dialog sees key presses before its controls.
    for (QWidget *w : findChildren<QWidget *>()) w->installEventFilter(this);
    // The dialog filters its own key presses as well; widgets created after this point are not
    // filtered.
    installEventFilter(this);
    new TTranslator(this);
}

QWidget *TFoTK419Setup::buildAdc()
{
    auto *box = new QGroupBox(QStringLiteral("ADC"), this);
    box->setObjectName(QStringLiteral("GroupADC"));
    auto *g = new QGridLayout(box);
    EditSamplefreq = PickList("EditSamplefreq",
                              {"5000000", "2500000", "2000000", "1250000", "1000000", "625000", "500000", "312500",
                               "250000", "156250", "100000", "78125", "50000", "25000", "10000"},
                              box);
    // Sample time in ms, limited to 1 to 400.
    EditSampletime = new QSpinBox(box);
    EditSampletime->setObjectName(QStringLiteral("EditSampletime"));
    EditSampletime->setRange(1, 400);
    EditTriggerflanke = new QComboBox(box);
    EditTriggerflanke->setObjectName(QStringLiteral("EditTriggerflanke"));
    EditTriggerflanke->setIconSize(QSize(32, 16));
    // Item data 0 is rising and 1 falling; FormShow and ADCChange use this data, not the row
    // index.
    EditTriggerflanke->addItem(EdgeIcon(true), QStringLiteral("aufsteigend"), 0);
    EditTriggerflanke->addItem(EdgeIcon(false), QStringLiteral("abfallend"), 1);
    EditResolution = PickList("EditResolution", {"12", "14", "16"}, box);
    EditMaxwerterkennung = new QComboBox(box);
    EditMaxwerterkennung->setObjectName(QStringLiteral("EditMaxwerterkennung"));
    EditMaxwerterkennung->addItems(
        {"automatisch", "geometrisch", "Spannung", "Strom", QString::fromUtf8("wie Messgerät")});
    CloseBtn = new QPushButton(QString::fromUtf8("zurück"), box);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setAutoDefault(false);
    int row = 0;
    // Adds one label, field and optional unit label as the next grid row.
    auto line = [&](const char *name, const QString &label, QWidget *field, const QString &unit) {
        auto *l = new QLabel(label, box);
        l->setObjectName(QLatin1String(name));
        g->addWidget(l, row, 0);
        g->addWidget(field, row, 1);
        if (!unit.isEmpty()) g->addWidget(new QLabel(unit, box), row, 2);
        ++row;
    };
    line("LSamplefreq", QStringLiteral("Samplefreq"), EditSamplefreq, QString());
    line("LSampletime", QStringLiteral("Sampletime"), EditSampletime, QStringLiteral("ms"));
    line("LTriggerflanke", QStringLiteral("Triggerflanke"), EditTriggerflanke, QString());
    line("LResolution", QString::fromUtf8("Auflösung"), EditResolution, QStringLiteral("bit"));
    line("LMaxwerterkennung", QStringLiteral("Maximalwerterkennung "), EditMaxwerterkennung, QString());
    // The stretch row pushes the close button to the bottom of the group.
    g->setRowStretch(row++, 1);
    g->addWidget(CloseBtn, row, 0, 1, 3);

    // With read-only pick lists, only a selection by the operator or by FormShow changes the
    // index; FormShow's changes are ignored through m_filling.
    connect(EditSamplefreq, qOverload<int>(&QComboBox::currentIndexChanged), this, &TFoTK419Setup::ADCChange);
    connect(EditResolution, qOverload<int>(&QComboBox::currentIndexChanged), this, &TFoTK419Setup::ADCChange);
    connect(EditTriggerflanke, qOverload<int>(&QComboBox::currentIndexChanged), this, &TFoTK419Setup::ADCChange);
    connect(EditSampletime, qOverload<int>(&QSpinBox::valueChanged), this, &TFoTK419Setup::ADCChange);
    // EditMaxwerterkennungChange has no m_filling check; it compares with the core's value
    // instead, so FormShow setting the stored index returns early.
    connect(EditMaxwerterkennung, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TFoTK419Setup::EditMaxwerterkennungChange);
    return box;
}

QWidget *TFoTK419Setup::buildReferenz()
{
    auto *box = new QGroupBox(QStringLiteral("Referenz"), this);
    box->setObjectName(QStringLiteral("GroupReferenz"));
    auto *g = new QGridLayout(box);
    int row = 0;
    auto number = [&](QDoubleSpinBox *&field, const char *name, const char *labelName, const QString &label,
                      const QString &unit, double max, int decimals) {
        field = new QDoubleSpinBox(box);
        field->setObjectName(QLatin1String(name));
        field->setRange(0, max);
        field->setDecimals(decimals);
        auto *l = new QLabel(label, box);
        l->setObjectName(QLatin1String(labelName));
        g->addWidget(l, row, 0);
        g->addWidget(field, row, 1);
        g->addWidget(new QLabel(unit, box), row, 2);
        ++row;
        // Every reference number field reports each value change to ReferenzChange.
        connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &TFoTK419Setup::ReferenzChange);
    };
    number(EditToleranzStrom, "EditToleranzStrom", "LToleranzStrom", QStringLiteral("Toleranz Strom"),
           QStringLiteral("uA"), 100000, 2);
    // Both this label and the one above read "Toleranz Strom"; this field is the percentage
    // tolerance, the one above the tolerance in uA.
    number(EditToleranzProzent, "EditToleranzProzent", "LToleranzProzent", QStringLiteral("Toleranz Strom"),
           QStringLiteral("%"), 100, 1);
    number(EditToleranzSpannung, "EditToleranzSpannung", "LToleranzSpannung", QStringLiteral("Toleranz Spannung"),
           QStringLiteral("V"), 10000, 1);
    number(EditPruefstrom, "EditPruefstrom", "LPruefstrom", QString::fromUtf8("Prüfstrom"), QStringLiteral("uA"),
           100000, 2);
    auto *l = new QLabel(QStringLiteral("Ordner"), box);
    l->setObjectName(QStringLiteral("LReferenzordner"));
    EditReferenzordner = new QLineEdit(box);
    EditReferenzordner->setObjectName(QStringLiteral("EditReferenzordner"));
    ReferenzordnerBtn = new QPushButton(QStringLiteral("..."), box);
    ReferenzordnerBtn->setObjectName(QStringLiteral("ReferenzordnerBtn"));
    ReferenzordnerBtn->setAutoDefault(false);
    ReferenzordnerBtn->setFixedWidth(28);
    g->addWidget(l, row, 0);
    g->addWidget(EditReferenzordner, row, 1);
    g->addWidget(ReferenzordnerBtn, row, 2);
    // The stretch row below the folder keeps the fields at the top of the group.
    g->setRowStretch(++row, 1);
    // The folder is taken when editing ends, not with every typed character.
    connect(EditReferenzordner, &QLineEdit::editingFinished, this, &TFoTK419Setup::ReferenzChange);
    connect(ReferenzordnerBtn, &QPushButton::clicked, this, [this] {
        QFileDialog dialog(this, TranslateText(QStringLiteral("Ordner der Referenzen")), EditReferenzordner->text());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // A cancelled dialog or an empty selection leaves the folder unchanged.
        if (ExecInFrontOf(&dialog, this) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        EditReferenzordner->setText(dialog.selectedFiles().first());
        // Called directly because setText does not emit editingFinished.
        ReferenzChange();
    });
    return box;
}

void TFoTK419Setup::setReferenceSettings(const TReferenzSettings &s)
{
    m_reference = s;
    // The previous state is restored at the end, so a call made while m_filling is already set
    // leaves it set.
    const bool filling = m_filling;
    m_filling = true;
    // Numbers with the station's decimal mark.
    QLocale numbers = FormatSettings().DecimalSeparator == QLatin1Char(',') ? QLocale(QLocale::German) : QLocale::c();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    // The locale is set before the values so they appear with the station's decimal mark.
    for (QDoubleSpinBox *field : {EditToleranzStrom, EditToleranzProzent, EditToleranzSpannung, EditPruefstrom})
        field->setLocale(numbers);
    EditToleranzStrom->setValue(s.ToleranzStrom_uA);
    EditToleranzProzent->setValue(s.ToleranzStrom_Prozent);
    EditToleranzSpannung->setValue(s.ToleranzSpannung_V);
    EditPruefstrom->setValue(s.Pruefstrom_uA);
    EditReferenzordner->setText(s.Ordner);
    m_filling = filling;
}

void TFoTK419Setup::ReferenzChange()
{
    if (m_filling) return;
    // Starts from the stored copy, so members of TReferenzSettings without a control here keep
    // their values.
    TReferenzSettings s = m_reference;
    s.ToleranzStrom_uA = EditToleranzStrom->value();
    s.ToleranzStrom_Prozent = EditToleranzProzent->value();
    s.ToleranzSpannung_V = EditToleranzSpannung->value();
    s.Pruefstrom_uA = EditPruefstrom->value();
    s.Ordner = EditReferenzordner->text().trimmed();
    // Nothing is emitted when no value differs, for example when editing ends without a change.
    if (s.ToleranzStrom_uA == m_reference.ToleranzStrom_uA &&
        s.ToleranzStrom_Prozent == m_reference.ToleranzStrom_Prozent &&
        s.ToleranzSpannung_V == m_reference.ToleranzSpannung_V && s.Pruefstrom_uA == m_reference.Pruefstrom_uA &&
        s.Ordner == m_reference.Ordner)
        return;
    m_reference = s;
    Q_EMIT referenceSettingsChanged(m_reference);
}

QWidget *TFoTK419Setup::buildDarstellung()
{
    auto *box = new QGroupBox(QStringLiteral("Darstellung"), this);
    box->setObjectName(QStringLiteral("GroupDarstellung"));
    auto *g = new QGridLayout(box);
    checkhelligkeit = Check("checkhelligkeit", QString::fromUtf8("Intensität"), box);
    Edithelligkeit = new QSlider(Qt::Horizontal, box);
    Edithelligkeit->setObjectName(QStringLiteral("Edithelligkeit"));
    Edithelligkeit->setRange(0, 255);
    Panel1 = new QFrame(box);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel2 = new QFrame(box);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The two preview panels show the rising and falling DC colours with the brightness applied.
    for (QFrame *p : {Panel1, Panel2}) p->setFixedSize(40, 20);
    CheckAllepunkte = Check("CheckAllepunkte", QStringLiteral("Alle Punkte"), box);
    editkennlinienverbinden = Check("editkennlinienverbinden", QStringLiteral("Kennlinien verbinden"), box);
    g->addWidget(checkhelligkeit, 0, 0);
    g->addWidget(Panel1, 0, 1);
    g->addWidget(Panel2, 0, 2);
    g->addWidget(Edithelligkeit, 1, 0, 1, 3);
    g->addWidget(CheckAllepunkte, 2, 0, 1, 3);
    g->addWidget(editkennlinienverbinden, 3, 0, 1, 3);
    // Colour rows follow the brightness slider and the two check boxes, which take rows 0 to 3.
    int row = 4;
    auto colour = [&](TColorBox *&b, const char *name, const char *labelName, const QString &label) {
        b = new TColorBox(QLatin1String(name), box);
        auto *l = new QLabel(label, box);
        l->setObjectName(QLatin1String(labelName));
        g->addWidget(l, row, 0);
        g->addWidget(b, row, 1, 1, 2);
        ++row;
        // colorSelected comes only from choose(), so loading colours in FormShow never reaches
        // Farbenaendern.
        connect(b, &TColorBox::colorSelected, this, &TFoTK419Setup::Farbenaendern);
    };
    colour(EDITFarbeDCansteigend, "EDITFarbeDCansteigend", "LDCansteigend", QStringLiteral("ansteigend"));
    colour(EditFarbeDCabfallend, "EditFarbeDCabfallend", "LDCabfallend", QStringLiteral("abfallend"));
    colour(EditFarbeKennlinieD, "EditFarbeKennlinieD", "LKennlinieD", QStringLiteral("Kennlinie D"));
    colour(EditFarbeKennlinieR, "EditFarbeKennlinieR", "LKennlinieR", QStringLiteral("Kennlinie R"));
    colour(EditFarbeZeit, "EditFarbeZeit", "LZeit", QStringLiteral("Zeit"));
    colour(editFarbeGrenzwerte, "editFarbeGrenzwerte", "LGrenzwerte", QStringLiteral("Grenzwerte"));
    colour(EditFarbeScope, "EditFarbeScope", "LScope", QStringLiteral("Scope"));
    colour(EditFarbePanel, "EditFarbePanel", "LHintergrund", QStringLiteral("Hintergrund"));
    colour(EditFarbeGrid, "EditFarbeGrid", "LGrid", QStringLiteral("Grid"));
    colour(EditFarbeSkalax, "EditFarbeSkalax", "LSkalax", QStringLiteral("Spannung"));
    colour(EditfarbeSkalay, "EditfarbeSkalay", "LSkalay", QStringLiteral("Strom"));
    // toggled and valueChanged also fire when FormShow sets the controls; m_filling makes
    // Farbenaendern ignore those.
    for (QCheckBox *c : {checkhelligkeit, CheckAllepunkte, editkennlinienverbinden})
        connect(c, &QCheckBox::toggled, this, &TFoTK419Setup::Farbenaendern);
    connect(Edithelligkeit, &QSlider::valueChanged, this, &TFoTK419Setup::Farbenaendern);
    return box;
}

QWidget *TFoTK419Setup::buildDatenablage()
{
    auto *box = new QGroupBox(QStringLiteral("Datenablage"), this);
    box->setObjectName(QStringLiteral("GroupDatenablage"));
    auto *v = new QVBoxLayout(box);
    CheckTiteleingeben = Check("CheckTiteleingeben", QStringLiteral("Titeleingabe beim Speichern"), box);
    checkdateiautomatik = Check("checkdateiautomatik", QStringLiteral("Dateinamem automatisch"), box);
    CheckSpeichernalsjpg = Check("CheckSpeichernalsjpg", QStringLiteral("Speichern Bild ohne Kurve"), box);
    checkSpeichern_XYT = Check("checkSpeichern_XYT", QStringLiteral("Speichern XYT"), box);
    checkSpeichern_XY = Check("checkSpeichern_XY", QStringLiteral("Speichern XY"), box);
    checkspeichernalsxls = Check("checkspeichernalsxls", QStringLiteral("Speichern als XLS"), box);
    for (QCheckBox *c : {CheckTiteleingeben, checkdateiautomatik, CheckSpeichernalsjpg, checkSpeichern_XYT,
                         checkSpeichern_XY, checkspeichernalsxls}) {
        v->addWidget(c);
        // clicked fires only on operator clicks, so FormShow's setChecked calls never reach
        // Allgemeinchange.
        connect(c, &QCheckBox::clicked, this, &TFoTK419Setup::Allgemeinchange);
    }
    v->addStretch(1);
    return box;
}

void TFoTK419Setup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred and refilled every time it is shown, so the controls show the core's settings at
    // that moment.
    CenterOnScreen(this);
    FormShow();
}

void TFoTK419Setup::FormShow()
{
    // Set before any control changes so every handler that checks it ignores the changes that
    // follow.
    m_filling = true;
    const TTracerSettings &s = m_core.settings();
    const TAdcSetup adc = m_core.adcSetup();
    Sprachauswahl->setEnabled(true);
    ShowInPickList(EditSamplefreq, QString::number(adc.Samplefreq_Hz));
    EditSampletime->setValue(adc.SampleTime_Ms);
    // Looked up by the stored direction value; a value matching neither entry gives -1 and no
    // selection.
    EditTriggerflanke->setCurrentIndex(EditTriggerflanke->findData(int(adc.Triggerdir)));
    ShowInPickList(EditResolution, QString::number(adc.Resolution));
    // The stored method is used directly as the row index of the five entries.
    EditMaxwerterkennung->setCurrentIndex(s.MaxwertMethode);
    CheckTiteleingeben->setChecked(s.Titeleingeben);
    checkdateiautomatik->setChecked(s.DateiAutomatik);
    CheckSpeichernalsjpg->setChecked(s.SpeichernalsJpg);
    checkSpeichern_XYT->setChecked(s.Speichern_XYT);
    checkSpeichern_XY->setChecked(s.Speichern_XY);
    checkspeichernalsxls->setChecked(s.SpeichernalsXLS);
    checkhelligkeit->setChecked(s.Helligkeitverwenden);
    CheckAllepunkte->setChecked(s.AllePunktemalen);
    editkennlinienverbinden->setChecked(s.Kennlinieverbinden);
    // The stored brightness goes through SliderFromHelligkeit; the slider keeps the result within
    // 0 to 255.
    Edithelligkeit->setValue(SliderFromHelligkeit(s.HelligkeitMaximal));
    EDITFarbeDCansteigend->setColorValue(s.FarbeDCansteigend);
    EditFarbeDCabfallend->setColorValue(s.FarbeDCabfallend);
    EditFarbeKennlinieD->setColorValue(s.FarbeKennlinieD);
    EditFarbeKennlinieR->setColorValue(s.FarbeKennlinieR);
    EditFarbeZeit->setColorValue(s.FarbeZeit);
    editFarbeGrenzwerte->setColorValue(s.FarbeGrenzwerte);
    EditFarbeScope->setColorValue(s.Farbescope);
    EditFarbePanel->setColorValue(s.FarbeScopepanel);
    EditFarbeGrid->setColorValue(s.FarbeGrid);
    EditFarbeSkalax->setColorValue(s.FarbeSkalaX);
    EditfarbeSkalay->setColorValue(s.FarbeSkalay);
    // Run after the DC colours and the slider are loaded, because the previews are computed from
    // them.
    updatePreview();
    // Cleared last, so change signals raised while filling are all ignored.
    m_filling = false;
}

void TFoTK419Setup::updatePreview()
{
    // The preview colour is kept as a dynamic property on the panel so previewValue can read it
    // back for painting.
    Panel1->setProperty("colorValue", PreviewColor(EDITFarbeDCansteigend->colorValue(), Edithelligkeit->value()));
    Panel2->setProperty("colorValue", PreviewColor(EditFarbeDCabfallend->colorValue(), Edithelligkeit->value()));
    Paint(Panel1, previewValue(Panel1));
    Paint(Panel2, previewValue(Panel2));
}

int TFoTK419Setup::previewValue(const QFrame *panel) const
{
    return panel->property("colorValue").toInt();
}

void TFoTK419Setup::Farbenaendern()
{
    if (m_filling) return;
    // Writes into the core's settings by reference; every display field is taken from its control
    // whenever any one of them changes.
    TTracerSettings &s = m_core.settings();
    s.Helligkeitverwenden = checkhelligkeit->isChecked();
    s.AllePunktemalen = CheckAllepunkte->isChecked();
    s.FarbeGrenzwerte = editFarbeGrenzwerte->colorValue();
    s.FarbeSkalaX = EditFarbeSkalax->colorValue();
    s.FarbeSkalay = EditfarbeSkalay->colorValue();
    s.FarbeScopepanel = EditFarbePanel->colorValue();
    s.Farbescope = EditFarbeScope->colorValue();
    s.FarbeGrid = EditFarbeGrid->colorValue();
    s.FarbeZeit = EditFarbeZeit->colorValue();
    s.FarbeDCansteigend = EDITFarbeDCansteigend->colorValue();
    s.FarbeDCabfallend = EditFarbeDCabfallend->colorValue();
    s.HelligkeitMaximal = HelligkeitFromSlider(Edithelligkeit->value());
    s.Kennlinieverbinden = editkennlinienverbinden->isChecked();
    s.FarbeKennlinieD = EditFarbeKennlinieD->colorValue();
    s.FarbeKennlinieR = EditFarbeKennlinieR->colorValue();
    // The previews follow a new DC colour or brightness at once.
    updatePreview();
    Q_EMIT displaySettingsChanged();
}

void TFoTK419Setup::ADCChange()
{
    if (m_filling) return;
    // The trigger direction comes from the item data, the numbers from the shown texts.
    TAdcChoice c;
    // A shown text that is not a number gives 0.
    c.Samplefreq_Hz = TextAsInt(EditSamplefreq);
    c.Triggerdir = EditTriggerflanke->currentData().toInt();
    c.SampleTime_Ms = EditSampletime->value();
    c.Resolution = TextAsInt(EditResolution);
    RestartAcquisitionWith(m_core, c);
}

void TFoTK419Setup::EditMaxwerterkennungChange()
{
    const int index = EditMaxwerterkennung->currentIndex();
    // No selection (-1) or the method already stored is ignored.
    if (index < 0 || index == m_core.settings().MaxwertMethode) return;
    m_core.settings().MaxwertMethode = index;
    m_core.applySettingsToAcquisition();
}

void TFoTK419Setup::Allgemeinchange()
{
    // The storage flags change only in the core here; they reach the settings file in
    // CloseBtnClick.
    if (m_filling) return;
    TTracerSettings &s = m_core.settings();
    s.Titeleingeben = CheckTiteleingeben->isChecked();
    s.DateiAutomatik = checkdateiautomatik->isChecked();
    s.SpeichernalsJpg = CheckSpeichernalsjpg->isChecked();
    s.Speichern_XYT = checkSpeichern_XYT->isChecked();
    s.Speichern_XY = checkSpeichern_XY->isChecked();
    s.SpeichernalsXLS = checkspeichernalsxls->isChecked();
}

void TFoTK419Setup::SprachauswahlClick()
{
    SelectLanguage(this);
}

void TFoTK419Setup::CloseBtnClick()
{
    // Writes the core settings, the ADC setup and the reference settings, then hides; Escape hides
    // without writing.
    WriteSetupSettings(m_core.settings(), m_core.adcSetup(), Datapath);
    WriteReferenzSettings(m_reference);
    hide();
}

bool TFoTK419Setup::eventFilter(QObject *watched, QEvent *event)
{
    // Key presses are acted on only while the dialog is visible.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            hide();
            return true;
        }
        // End works as the close button, writing the settings before hiding.
        if (key == Qt::Key_End) {
            CloseBtnClick();
            return true;
        }
    }
    // Any other event goes on to its normal handling.
    return QDialog::eventFilter(watched, event);
}
