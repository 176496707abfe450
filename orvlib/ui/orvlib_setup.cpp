/*
 * Keeps chosen component properties of each window in "Forms.ini" of the profile and lets an
 * administrator change them at run time. AttachFormSetup restores a window's settings once, and
 * for users with the Admin right it adds a context menu whose items call CustomizeForm or
 * SaveFormSettings. Load and save both go through the TFormStorage and TIniDocument members of the
 * single TFoSetup, which is why each operation creates it first. beginCustomization turns on a
 * form designer, writes a snapshot of the current state, lists the components and shows the
 * inspector. Closing the "Options" window ends the customisation, and it saves only when the last
 * result is Ok.
 */
#include "orvlib_setup.h"

#include "orvlib_str.h"
#include "orvlib_translate.h"
#include "orvlib_ui_internal.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>
#include <QWindow>
#include <QVBoxLayout>

namespace {

// A guarded pointer goes null once the window is deleted (for example by the deleteLater at
// program end), so EnsureFoSetup then builds a new one instead of using a dangling pointer.
QPointer<TFoSetup> g_foSetup;

// These object names let a later AttachFormSetup find the existing menu and its items again rather
// than build a second menu.
const char *const kMenuName = "FormSetupMenu";
const char *const kCustomizeItem = "Formularanpassen";
const char *const kSaveItem = "EinstellungenSpeichern";

// The window a menu item acts on: up through its owners to the first form.
QWidget *OwningWindow(QObject *item)
{
    // The popup menu is itself a window, so it is skipped. For an action inside the menu, the
    // chain is action, then menu (skipped), then the form that owns the menu.
    for (QObject *o = item; o; o = o->parent()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && w->isWindow() && !qobject_cast<QMenu *>(w)) return w;
    }
    return nullptr;
}

void BindItem(QMenu *menu, const char *name, void (*operation)(QWidget *))
{
    auto *item = menu->findChild<QAction *>(QLatin1String(name));
    // A menu without an item of that name is left without a binding, and no error is raised.
    if (!item) return;
    // The item is the context of the connection, so the lambda is dropped together with the item.
    // The window is looked up again on each trigger rather than captured.
    QObject::connect(item, &QAction::triggered, item, [item, operation] {
        if (QWidget *window = OwningWindow(item)) operation(window);
    });
}

// The object list offers components that can be seen or coloured.
bool ListedInObjects(const QObject *component)
{
    // Matching is case-insensitive against every published property, geometry edges included, so a
    // component with a Qt "visible" property, for example, is listed.
    for (const TPublishedProperty &p : PublishedProperties(component))
        for (const char *name : {"visible", "viewmode", "color"})
            if (p.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The column state of a grid as one text.
QString GridState(QTableView *grid)
{
    // The header state is binary, so Base64 turns it into one Latin-1 line that fits an ini value.
    // LoadFormSettings reverses this with fromBase64.
    return QString::fromLatin1(grid->horizontalHeader()->saveState().toBase64());
}

}  // namespace

// ---------------------------------------------------------------- helpers

const QStringList &CustomizeFilter()
{
    // Built once on the first call and returned by reference for the life of the program.
    static const QStringList filter = {
        QStringLiteral("Align"), QStringLiteral("Caption"), QStringLiteral("Checked"), QStringLiteral("Visible"),
        QStringLiteral("Width"), QStringLiteral("Font"), QStringLiteral("Height"), QStringLiteral("Index"),
        QStringLiteral("Auto"), QStringLiteral("Center"), QStringLiteral("Drag"), QStringLiteral("Stretch"),
        QStringLiteral("Displayformat"), QStringLiteral("Displaywidth"), QStringLiteral("Color"),
        QStringLiteral("Left"), QStringLiteral("Line"), QStringLiteral("Top"), QStringLiteral("summary"),
        QStringLiteral("Style"), QStringLiteral("Highlight"), QStringLiteral("Row"), QStringLiteral("Scroll"),
        QStringLiteral("Show"), QStringLiteral("Sort"), QStringLiteral("Autorefresh"),
        QStringLiteral("Refreshinterval"), QStringLiteral("Interval"), QStringLiteral("DatabaseName"),
        QStringLiteral("Filter"), QStringLiteral("Active"), QStringLiteral("Datasource"),
        QStringLiteral("Defaultfields"), QStringLiteral("DataField"), QStringLiteral("ListFieldName"),
        QStringLiteral("ListSource"), QStringLiteral("Hint"), QStringLiteral("Tablename"),
        QStringLiteral("Position"), QStringLiteral("Preview")};
    return filter;
}

QString FormsIniFileName()
{
    return ProfileConfigPath() + QStringLiteral("/Forms.ini");
}

QString FormsSnapshotFileName()
{
    // With no temporary path the name is empty, and beginCustomization then writes no snapshot.
    // Otherwise the file has the same name as the profile file but sits in the temporary
    // directory.
    return Temppath.isEmpty() ? QString() : Temppath + QStringLiteral("/Forms.ini");
}

std::vector<QTableView *> FormGrids(QWidget *window)
{
    std::vector<QTableView *> grids;
    // FormComponents yields only named, non-"qt_" descendants, so an unnamed table view is never
    // stored, since it would have no key.
    for (QObject *component : FormComponents(window))
        if (auto *grid = qobject_cast<QTableView *>(component); grid && !IsExcludedComponent(grid))
            grids.push_back(grid);
    return grids;
}

TOrvUserFormDesigner *FormDesignerOf(QWidget *window)
{
    // Only a direct child counts, and a null window gives nullptr rather than a lookup.
    return window ? window->findChild<TOrvUserFormDesigner *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

TFoSetup *FoSetup()
{
    return g_foSetup;
}

namespace {
// The "Options" window holds the storages, so every operation needs it.
TFoSetup *EnsureFoSetup()
{
    if (!g_foSetup) g_foSetup = new TFoSetup;
    return g_foSetup;
}
}  // namespace

void DestroyFoSetup()
{
    delete g_foSetup;
}

// ---------------------------------------------------------------- operations

void AttachFormSetup(QWidget *window)
{
    // Nothing is loaded or attached while the designer setting is off or the program is ending.
    if (!FormDesignerEnabled() || ProgramEnding) return;
    EnsureFoSetup();
    // Settings are restored for every user. The menu below is added only for users with the Admin
    // right.
    LoadFormSettings(window);
    if (!UserHasRights({QStringLiteral("Admin")})) return;

    auto *menu = window->findChild<QMenu *>(QLatin1String(kMenuName));
    if (!menu) {
        menu = new QMenu(window);
        menu->setObjectName(QLatin1String(kMenuName));
        auto *customize = menu->addAction(TranslateText(QStringLiteral("Formular anpassen")));
        customize->setObjectName(QLatin1String(kCustomizeItem));
        auto *save = menu->addAction(TranslateText(QStringLiteral("Formulareinstellungen speichern")));
        save->setObjectName(QLatin1String(kSaveItem));
    }
    BindItem(menu, kCustomizeItem, &CustomizeForm);
    BindItem(menu, kSaveItem, &SaveFormSettings);
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is the context of the connection, so the handler ends with the menu. The position
    // arrives in window coordinates and is mapped to the screen for the popup.
    QObject::connect(window, &QWidget::customContextMenuRequested, menu,
                     [window, menu](const QPoint &pos) { menu->popup(window->mapToGlobal(pos)); });
}

void LoadFormSettings(QWidget *window)
{
    // The loaded tag makes this a once-per-window step, so a second AttachFormSetup leaves values
    // changed since then untouched.
    if (ComponentTag(window) == kTagLoaded) return;
    TIniDocument &document = EnsureFoSetup()->Forminifile;
    TFormStorage &storage = EnsureFoSetup()->FormStorage;
    // The file is read again on every call, so changes saved from another window are picked up.
    document.load(FormsIniFileName());
    // registerForm also sets the window's tag to the changed mark, and the kTagLoaded written at
    // the end replaces it.
    storage.registerForm(window, TFormStorage::Mode::All);
    const QString section = FormSection(window);
    storage.restoreFrom(document, section);
    for (QTableView *grid : FormGrids(window)) {
        bool found = false;
        const QString state = document.value(section, grid->objectName(), &found);
        // A state that does not fit the grid is refused by the header itself.
        if (found) grid->horizontalHeader()->restoreState(QByteArray::fromBase64(state.toLatin1()));
    }
    SetComponentTag(window, kTagLoaded);
    // The entries refer to this window's objects, so they are dropped and the next window starts
    // with an empty storage.
    storage.clear();
}

void SaveFormSettings(QWidget *window)
{
    TIniDocument &document = EnsureFoSetup()->Forminifile;
    TFormStorage &storage = EnsureFoSetup()->FormStorage;
    // Values of other windows and of unchanged components stay as the file has
    // them; a file that cannot be read is never saved over.
    if (!document.load(FormsIniFileName())) {
        ShowLibraryMessage(TMsgBoxKind::Information, QStringLiteral("Fehler beim Öffnen von ") + FormsIniFileName());
        return;
    }
    // ChangedOnly registers the window itself and only the components carrying the change mark.
    // Grid states below are written for every grid, changed or not.
    storage.registerForm(window, TFormStorage::Mode::ChangedOnly);
    const QString section = FormSection(window);
    storage.saveTo(document, section);
    for (QTableView *grid : FormGrids(window)) document.setValue(section, grid->objectName(), GridState(grid));
    // Marked as loaded so that a later AttachFormSetup does not read back over the values that
    // were just saved.
    SetComponentTag(window, kTagLoaded);
    document.save(FormsIniFileName());
    storage.clear();
}

void CustomizeForm(QWidget *window)
{
    if (window) EnsureFoSetup()->beginCustomization(window);
}

// ---------------------------------------------------------------- the "Options" window

TFoSetup::TFoSetup() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("FoSetup"));
    setWindowTitle(QStringLiteral("Options"));
    // A tool window that stays on top with a title bar, so it remains over the form being
    // customised.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    setFont(f);
    resize(kDesignWidth, kDesignHeight);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    ObjectsPage = new QWidget;
    ObjectsPage->setObjectName(QStringLiteral("Objects"));
    OptionsPage = new QWidget;
    OptionsPage->setObjectName(QStringLiteral("Options"));
    PageControl->addTab(ObjectsPage, QStringLiteral("Objects"));
    PageControl->addTab(OptionsPage, QStringLiteral("Options"));

    cb = new QComboBox(ObjectsPage);
    cb->setObjectName(QStringLiteral("cb"));
    ObjectInspector1 = new TOrvObjectInspector(ObjectsPage);
    ObjectInspector1->setObjectName(QStringLiteral("ObjectInspector1"));
    ObjectInspector1->SetAutoCalcSep(true);
    auto *pageLayout = new QVBoxLayout(ObjectsPage);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    pageLayout->addWidget(cb);
    pageLayout->addWidget(ObjectInspector1, 1);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    ESCBtn = new QPushButton(TranslateText(QStringLiteral("Abbrechen")), this);
    ESCBtn->setObjectName(QStringLiteral("ESCBtn"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(ESCBtn);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(PageControl, 1);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, [this] {
        m_result = TResult::Ok;
        close();
    });
    connect(ESCBtn, &QPushButton::clicked, this, [this] {
        m_result = TResult::Cancel;
        close();
    });
    // The combo rows follow m_objects one to one. The range check and the null check of the
    // guarded pointer skip rows whose object has been deleted since the list was built.
    connect(cb, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_objects.size()) && m_objects[static_cast<size_t>(index)])
            ObjectInspector1->ShowObject(m_objects[static_cast<size_t>(index)]);
    });
    // Deleted with the event loop's last round, after which FoSetup() returns nullptr.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
}

void TFoSetup::beginCustomization(QWidget *window)
{
    // Makes sure Width, Height, Left and Top are among the stored property names before any
    // snapshot or save.
    EnsureBaseProperties();
    m_window = window;
    m_designer = FormDesignerOf(window);
    // An existing designer is reused, and endCustomization deletes it in either case.
    if (!m_designer) m_designer = new TOrvUserFormDesigner(window);
    m_designer->SetActive(true);

    // The snapshot of the state before the customisation.
    const QString snapshot = FormsSnapshotFileName();
    if (!snapshot.isEmpty()) {
        TempIniFile.load(snapshot);
        // The false argument keeps the change marks set, so the save after OK still finds which
        // components changed.
        FormStorage.registerForm(window, TFormStorage::Mode::All, false);
        const QString section = FormSection(window);
        FormStorage.saveTo(TempIniFile, section);
        for (QTableView *grid : FormGrids(window)) {
            TempIniFile.setValue(section, grid->objectName(), GridState(grid));
            // Besides the header state, each column width goes under its own key, built from the
            // grid name, "_col", ZeroPad(c, 2) and "_width".
            for (int c = 0; c < grid->horizontalHeader()->count(); ++c)
                TempIniFile.setValue(section,
                                     grid->objectName() + QStringLiteral("_col") + ZeroPad(c, 2) + QStringLiteral("_width"),
                                     QString::number(grid->columnWidth(c)));
        }
        TempIniFile.save(snapshot);
        FormStorage.clear();
    }

    // Beside the customised window, on the screen.
    const QRect screen = UiScreenRect();
    const QRect frame = UiFrameGeometry(window);
    int left = frame.left() + frame.width() + 2;
    // If the window would run past the screen's right side, it is put against that side instead.
    // With a screen 1920 wide, a frame at left 1500 and 300 wide, and this window 366 wide, left
    // is first 1802; 1802 + 366 exceeds 1920, so left becomes 1920 − 366 − 2 = 1552.
    if (left + width() > screen.width()) left = screen.width() - width() - 2;
    // A frame whose top lies below the screen height is pulled up to 10 pixels above the bottom
    // edge.
    const int top = frame.top() > screen.height() ? screen.height() - 10 : frame.top();
    move(left, top);

    m_objects.clear();
    // The window is always row 0, so setting index 0 below matches the ShowObject(window) call.
    m_objects.emplace_back(window);
    for (QObject *component : FormComponents(window))
        if (!IsExcludedComponent(component) && ListedInObjects(component)) m_objects.emplace_back(component);
    {
        // Signals are blocked while the rows are rebuilt, so clearing and refilling do not call
        // ShowObject for each intermediate index.
        const QSignalBlocker quiet(cb);
        cb->clear();
        for (const QPointer<QObject> &o : m_objects)
            cb->addItem(o->objectName() + QStringLiteral("   (") + QLatin1String(o->metaObject()->className()) +
                        QLatin1Char(')'));
        cb->setCurrentIndex(0);
    }
    ObjectInspector1->SetPropertyFilter(CustomizeFilter());
    ObjectInspector1->ShowObject(window);
    PageControl->setTabVisible(1, false);
    // A modal window (the DUT choice) blocks every window but its own: as
    // its transient this one is usable. It ends when the window goes.
    window->installEventFilter(this);
    // UniqueConnection stops a second customisation of the same window from connecting cancel
    // twice.
    connect(window, &QObject::destroyed, this, &TFoSetup::cancel, Qt::UniqueConnection);
    // create() makes sure the native window handle exists, so its transient parent can be set
    // before show().
    create();
    if (window->window()->isModal() && window->window()->windowHandle())
        windowHandle()->setTransientParent(window->window()->windowHandle());
    show();
}

void TFoSetup::cancel()
{
    // cancel runs from several places (the destroyed signal, the event filter); once the window is
    // hidden, further calls do nothing.
    if (!isVisible()) return;
    m_result = TResult::Cancel;
    close();
}

bool TFoSetup::eventFilter(QObject *watched, QEvent *event)
{
    // A close, or a hide caused by the program, of the customised window ends the customisation.
    // It is queued so that it runs after the event has been handled. Spontaneous hides coming from
    // the window system are ignored.
    if (watched == m_window && (event->type() == QEvent::Close || (event->type() == QEvent::Hide && !event->spontaneous())))
        QMetaObject::invokeMethod(this, &TFoSetup::cancel, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void TFoSetup::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape closes without touching m_result, so endCustomization acts on the result of the
        // last button pressed.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFoSetup::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // The close goes on and endCustomization always follows it, so every way of closing ends the
    // customisation.
    endCustomization();
}

void TFoSetup::endCustomization()
{
    // The window may be gone already: its rows go all the same.
    if (!m_window && m_objects.empty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Saving happens only while the window still exists and the last result is Ok. Cancel and a
    // deleted window leave the file as it was.
    if (m_window && m_result == TResult::Ok) SaveFormSettings(m_window);
    if (m_designer) {
        m_designer->SetActive(false);
        delete m_designer;
    }
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, &QObject::destroyed, this, &TFoSetup::cancel);
    }
    // The transient link to a modal window is undone, so the next customisation starts unattached.
    if (windowHandle()) windowHandle()->setTransientParent(nullptr);
    m_window = nullptr;
    m_objects.clear();
    ObjectInspector1->ShowObject(nullptr);
    QApplication::restoreOverrideCursor();
}
