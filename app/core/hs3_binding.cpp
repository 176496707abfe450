#include "hs3_binding.h"

#include <QDir>
#include <QLibrary>
#include <QStringList>

#include <exception>

#include "orvlib_logging.h"
#include "orvlib_translate.h"

THs3Binding::THs3Binding() = default;

THs3Binding::~THs3Binding()
{
    // QLibrary's destructor does not unload; release the handle object only.
}

void *THs3Binding::resolve(const char *name) const
{
    return m_library ? reinterpret_cast<void *>(m_library->resolve(name)) : nullptr;
}

bool THs3Binding::loadLibrary(bool simulation, const QString &programFolder, const TNotify &notify)
{
    const QString name = simulation ? QStringLiteral("hs3simu") : QStringLiteral("hs3");
    QString folder = programFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    // By name (the system's library search), then from the program's folder,
    // where this platform's stations keep it: a first miss is no news, so only
    // what was loaded, or why nothing was, is logged and shown.
    QStringList reasons;
    for (const QString &candidate : {name, folder + QLatin1Char('/') + name}) {
        auto lib = std::make_unique<QLibrary>(candidate);
        if (lib->load()) {
            m_fileName = lib->fileName();
            m_library = std::move(lib);
            Log(QStringLiteral("SysInfo"), QStringLiteral("Oszilloskop-Treiber geladen: ") + m_fileName);
            return true;
        }
        reasons << lib->errorString();
    }
    Log(QStringLiteral("SysInfo"), QStringLiteral("Oszilloskop-Treiber nicht geladen: ") + reasons.join(QStringLiteral("; ")));
    notify(TranslateText(QStringLiteral("HS3.DLL nicht gefunden")));
    notify(QDir::toNativeSeparators(folder + QLatin1Char('/')) +
           TranslateText(QStringLiteral("hs3.dll nicht gefunden")));
    return false;
}

int THs3Binding::bind(bool simulation, const QString &programFolder, const TNotify &notify)
{
    if (m_bindCalled) return scopeState();
    m_bindCalled = true;
    setState(kScopeNotLoaded);
    if (!loadLibrary(simulation, programFolder, notify)) return scopeState();

    try {
        InitInstrument = reinterpret_cast<Hs3InitInstrumentFn>(resolve("InitInstrument"));
        if (!InitInstrument) {
            notify(TranslateText(QStringLiteral("Einsprungadresse @InitInstrument nicht gefunden")));
            return scopeState();
        }
        if (InitInstrument(0) != HS3_OK) {
            setState(kScopeNotInitialised);
            return scopeState();
        }
        setState(kScopeInitialised);
        // Serial number and calibration date are shown later; missing ones read as 0.
        GetCalibrationDate = reinterpret_cast<Hs3GetCalibrationDateFn>(resolve("GetCalibrationDate"));
        GetSerialNumber = reinterpret_cast<Hs3GetSerialNumberFn>(resolve("GetSerialNumber"));
        uint32_t date = 0;
        int32_t serial = 0;
        if (GetCalibrationDate && GetCalibrationDate(&date) == HS3_OK) m_calDate = date;
        if (GetSerialNumber && GetSerialNumber(&serial) == HS3_OK) m_serial = serial;
    } catch (const std::exception &) {
        notify(TranslateText(QStringLiteral("Fehler beim Initialisieren des DLL's")));
        return scopeState();
    }

    // Every entry point must be there; a library lacking one is refused and the
    // state stays below kScopeBound, so the acquisition never calls into it.
    QStringList missing;
#define TK419_HS3_RESOLVE(name)                             \
    name = reinterpret_cast<Hs3##name##Fn>(resolve(#name)); \
    if (!name) missing << QStringLiteral(#name);
    HS3_ALL_ENTRY_POINTS(TK419_HS3_RESOLVE)
#undef TK419_HS3_RESOLVE
    if (!missing.isEmpty()) {
        Log(QStringLiteral("SysInfo"),
            m_fileName + QStringLiteral(": ") + missing.join(QStringLiteral(", ")));
        notify(TranslateText(QStringLiteral("Einsprungadresse @") + missing.first() +
                             QStringLiteral(" nicht gefunden")));
        return scopeState();
    }
    setState(kScopeBound);
    return scopeState();
}

void THs3Binding::exitInstrument()
{
    if (m_exited || scopeState() <= kScopeInitialised || !ExitInstrument) return;
    m_exited = true;
    ExitInstrument();
}
