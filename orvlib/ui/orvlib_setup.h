// ORVLIB_Setup: windows keep chosen properties of their components in
// "Forms.ini" of the user's profile, and an administrator customises them at
// run time in the "Options" window (form designer and object inspector).
// Window thread only.
#pragma once

#include "orvlib_formdesigner.h"
#include "orvlib_inspector.h"
#include "orvlib_setup_core.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <vector>

class QTableView;

// The "Options" window: the object list, the inspector and OK / Abbrechen.
class TFoSetup : public QWidget {
    Q_OBJECT
public:
    enum class TResult { None, Ok, Cancel };

    TFoSetup();

    QTabWidget *PageControl;
    QWidget *ObjectsPage;
    QWidget *OptionsPage;
    QComboBox *cb;
    TOrvObjectInspector *ObjectInspector1;
    QPushButton *OKBtn;
    QPushButton *ESCBtn;

    TFormStorage FormStorage;
    TIniDocument Forminifile;  // the profile file
    TIniDocument TempIniFile;  // the snapshot

    // The result of the last button pressed, kept from one customisation to
    // the next.
    TResult result() const { return m_result; }
    QWidget *customizedWindow() const { return m_window; }
    const std::vector<QPointer<QObject>> &objects() const { return m_objects; }

    void beginCustomization(QWidget *window);

    static constexpr int kDesignWidth = 366;
    static constexpr int kDesignHeight = 592;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void endCustomization();
    void cancel();

    TResult m_result = TResult::None;
    QPointer<QWidget> m_window;
    QPointer<TOrvUserFormDesigner> m_designer;
    std::vector<QPointer<QObject>> m_objects;
};

// The "Options" window, created on first use; nullptr before.
TFoSetup *FoSetup();
// Ends the "Options" window (program end; tests start afresh).
void DestroyFoSetup();

// The property filter of a customisation.
const QStringList &CustomizeFilter();

// "Forms.ini" of the profile and the snapshot beside the temporary files.
QString FormsIniFileName();
QString FormsSnapshotFileName();

void AttachFormSetup(QWidget *window);
void LoadFormSettings(QWidget *window);
void SaveFormSettings(QWidget *window);
void CustomizeForm(QWidget *window);

// The form designer of a window while it is customised, or nullptr.
TOrvUserFormDesigner *FormDesignerOf(QWidget *window);
// The string grids of a window whose column states are stored.
std::vector<QTableView *> FormGrids(QWidget *window);
