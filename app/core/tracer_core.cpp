/*
 * Runs the tracer's acquisition thread over the scope, sample ring, curve store and limit curve
 * held here, and relays its results to the window side. What the thread reports reaches that side
 * through post(), which queues each call to this object's thread. The remaining methods pass
 * settings, ranges, test method and device status into the measure state and curve store, and
 * shutdown stops the thread before the buffers are freed.
 */
#include "tracer_core.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "orvlib_ini.h"
#include "orvlib_logging.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

namespace {
// Rest between steps while nothing can arrive, so the thread does not spin.
constexpr std::chrono::microseconds kRestUnbound{20000};
constexpr std::chrono::microseconds kRestWaiting{200};
}  // namespace

TracerCore::TracerCore(QObject *parent)
    : QObject(parent),
      m_acq(m_scope, m_ring, m_curves),
      m_thread([this] { m_acq.setup(); }, [this] { return runStep(); },
               [this](const QString &what, int count) {
                   m_stepErrors.fetch_add(1);
                   // The first one after each start is shown; the step keeps running.
                   if (count == 1)
                       postError(TranslateText(QStringLiteral("Fehler im Messablauf")) +
                                 QStringLiteral(": ") + what);
               })
{
    // The acquisition's errors and curve notes are posted as well, not shown from the acquisition
    // thread.
    m_acq.setReporters([this](const QString &text) { postError(text); },
                       [this](TCurveNote note) { postNote(note); });
}

TracerCore::~TracerCore()
{
    m_thread.terminateAndWait();
}

std::chrono::microseconds TracerCore::runStep()
{
    // The returned pause is how long the thread rests before its next step. After a record it is
    // zero, so a burst of records is taken without delay.
    switch (m_acq.step()) {
        case TAcquisition::TStep::Unbound:
            return kRestUnbound;
        case TAcquisition::TStep::Waiting:
            return kRestWaiting;
        case TAcquisition::TStep::Record:
            noticeRecord();
            break;
    }
    return std::chrono::microseconds(0);
}

// One notice is on its way at most: records published before it is delivered
// are seen by whoever acts on it (the ring publishes before this runs).
void TracerCore::noticeRecord()
{
    // Returns when a notice is already queued, so a fast producer queues at most one call however
    // many records it publishes.
    if (m_recordNoticePosted.exchange(true)) return;
    post([this] {
        // The flag is cleared before the signal, in the receiving thread, so a record published
        // while the slot runs queues a fresh notice instead of going unnoticed.
        m_recordNoticePosted.store(false);
        Q_EMIT recordsPublished();
    });
}

void TracerCore::post(std::function<void()> call)
{
    // Queued even when called from the owning thread, so the call always runs later from that
    // thread's event loop.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TracerCore::postError(const QString &text)
{
    post([this, text] {
        // m_messages is checked when the call runs, not when it is posted, so an error posted
        // before a message sink is set is dropped.
        if (m_messages) m_messages->showError(text, false);
    });
}

void TracerCore::postNote(TCurveNote note)
{
    const QString text =
        note == TCurveNote::TempToR ? QStringLiteral("Temp -> R") : QStringLiteral("Temp -> D");
    post([this, text] {
        if (m_messages) m_messages->addInfo(TranslateText(text));
    });
}

// ---------------------------------------------------------------- first activation

void TracerCore::loadSettings()
{
    TAdcSetup adc;
    LoadTracerSettings(m_settings, adc);
    m_acq.setAdcSetup(adc);
    // The scan priority is only stored here; applyScanPriority passes it to the thread.
    m_scanPriority = ScanPriorityFromText(adc.ScanPrioritaet);
    applySettingsToAcquisition();
}

void TracerCore::applySettingsToAcquisition()
{
    const int methode = m_settings.MaxwertMethode;
    const double zeitpunkt = m_settings.MaxwertZeitpunkt;
    const bool simulation = m_settings.Simulation;
    m_acq.updateMeasureState([&](TMeasureState &m) {
        m.MaxwertMethode = methode;
        m.MaxwertZeitpunkt = zeitpunkt;
        m.Simulation = simulation;
    });
}

void TracerCore::allocate()
{
    m_ring.allocate();
    m_curves.allocate();
    m_limit.allocate();
}

int TracerCore::bindScope(const QString &programFolder)
{
    const QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    return m_scope.bind(m_settings.Simulation, folder, [this](const QString &text) {
        if (m_messages) m_messages->showHint(text);
    });
}

QString TracerCore::scopeInfoText() const
{
    // The calibration date reads day.month.year with unpadded numbers, so day 7 reads "7", not
    // "07".
    return QStringLiteral("HS3 sn: ") + QString::number(m_scope.serialNumber()) +
           QStringLiteral(" Cal.date: ") + QString::number(m_scope.calibrationDay()) + QLatin1Char('.') +
           QString::number(m_scope.calibrationMonth()) + QLatin1Char('.') +
           QString::number(m_scope.calibrationYear());
}

void TracerCore::reportScopeState()
{
    QString text;
    switch (m_scope.scopeState()) {
        case kScopeNotLoaded:
            text = QStringLiteral("SCOPE nicht gefunden");
            break;
        case kScopeNotInitialised:
            text = QStringLiteral("SCOPE nicht initialisiert");
            break;
        case kScopeInitialised:
            text = QStringLiteral("SCOPE nicht bereit");
            break;
        default:
            return;
    }
    if (m_messages) m_messages->showError(TranslateText(text), true);
}

void TracerCore::applyScanPriority()
{
    m_thread.setPriority(m_scanPriority);
}

// ---------------------------------------------------------------- ranges

TRangeChoice TracerCore::selectStromBereich(double limitUa)
{
    const TRangeChoice choice = SelectRange(m_settings.Strombereiche, limitUa);
    // When no range fits, the measure state and the display format stay as they were.
    if (!choice.ok) return choice;
    m_currentFormat = CurrentDisplayFormat(choice.value);
    const int decimals = m_currentFormat.decimals;
    m_acq.updateMeasureState([&](TMeasureState &m) {
        m.StromBereich = choice.value;
        m.YUnit = QStringLiteral("uA");
        m.StromDezimalen = decimals;
    });
    return choice;
}

TRangeChoice TracerCore::selectSpannungsBereich(double limitV)
{
    const TRangeChoice choice = SelectRange(m_settings.Spannungsbereiche, limitV);
    if (!choice.ok) return choice;
    m_acq.updateMeasureState([&](TMeasureState &m) {
        m.SpannungsBereich = choice.value;
        m.XUnit = QStringLiteral("V");
    });
    return choice;
}

// ---------------------------------------------------------------- test method

void TracerCore::setPruefmethodeIndex(int index)
{
    m_pruefmethodeIndex = index;
    m_acq.updateMeasureState([index](TMeasureState &m) { m.PruefmethodeIndex = index; });
}

void TracerCore::setDauer(double seconds)
{
    m_dauer = seconds;
    m_acq.updateMeasureState([seconds](TMeasureState &m) { m.Dauer = seconds; });
}

int TracerCore::recordTimeFor() const
{
    return RecordTimeFor(m_pruefmethodeIndex, m_dauer, m_acq.adcSetup().SampleTime_Ms);
}

bool TracerCore::restartIfRecordTimeChanged()
{
    // Restarts unless the time for the current method and duration equals recordTimeMs() and the
    // thread is running. A stopped thread is always started again, and true tells the caller that
    // a restart happened.
    if (recordTimeFor() == recordTimeMs() && m_thread.running()) return false;
    m_thread.stop();
    m_thread.start();
    return true;
}

QString TracerCore::shortRecordNote() const
{
    return ShortRecordNote(m_pruefmethodeIndex, m_frequenzIndex, m_settings.Frequenzwerte, recordTimeMs());
}

// ---------------------------------------------------------------- curves

TracerCore::TNewCurveAction TracerCore::statusChanged(int status)
{
    // Only statuses 1 and 2 count as an active device, and 4 to 9 as an ended test; 3 and 10 are
    // neither.
    const bool deviceActive = status == 1 || status == 2;
    const bool testEnded = status >= 4 && status <= 9;
    TNewCurveAction action;
    // At rest: within the noise of the ranges in force.
    const TMeasureState m = m_acq.measureState();
    // The rest band is kRestShareOfRange of each range in force, so it widens with the chosen
    // voltage and current ranges.
    const TRestBand rest{kRestShareOfRange * m.SpannungsBereich, kRestShareOfRange * m.StromBereich};
    const TCurveStore::TStatusChange change = m_curves.statusChanged(
        deviceActive, m_pruefmethodeIndex, m_settings.LetztesBildLoeschen, m_frequenzIndex, rest, testEnded);
    if (change.newCurve && m_messages) m_messages->addInfo(TranslateText(QStringLiteral("Neue Kennlinie")));
    if (change.droppedLast) {
        action.redrawCurves = true;
        int latest = m_ring.latestSample();
        // Shows the record before the newest: latest 3 gives 2, latest 0 stays 0, and -1 shows
        // none. When take() fails because that slot is being filled, sampleToShow keeps its
        // default but the curves are still redrawn.
        if (latest > 0) --latest;
        if (latest >= 0 && m_ring.take(latest)) action.sampleToShow = latest;
    }
    return action;
}

bool TracerCore::deviceResults(int status, const QString &statustext)
{
    // Statuses 4 to 10 store the device's result text for the current method. Status 11 clears
    // every curve and is the only status that returns true.
    if (status >= 4 && status <= 10) {
        m_curves.storeResult(m_pruefmethodeIndex, statustext);
        return false;
    }
    if (status == 11) {
        m_curves.clearAll();
        return true;
    }
    return false;
}

void TracerCore::rebuildLimitCurve(double ulim, double ilim)
{
    m_limitsChanged = false;
    BuildLimitCurve(m_limit, ulim, ilim);
}

// ---------------------------------------------------------------- shutdown

void TracerCore::abandonAcquisition()
{
    m_thread.abandon();
}

void TracerCore::shutdown()
{
    // The thread ends before any buffer is released, since the ring may be released only while no
    // thread writes. The instrument is left last.
    m_thread.terminateAndWait();
    m_settings.Strombereiche.clear();
    m_settings.Spannungsbereiche.clear();
    m_settings.Frequenzen.clear();
    m_settings.Frequenzwerte.clear();
    m_settings.Pruefmethoden.clear();
    m_ring.release();
    m_curves.release();
    m_limit.release();
    m_scope.exitInstrument();
}
