/*
 * Gives each UI test a fresh settings file in its own temporary folder, gathers log output in one
 * process-wide list and lets a test act on a modal input dialog once it is shown. SetUp writes a
 * one-entry ini, loads it, routes the log sink to CaptureLog, clears old entries and resets the
 * message window. TearDown hides that window again and detaches the sink.
 */
#include "ui_fixture.h"

#include "orvlib_msg.h"

// A function-local static, so the list exists on first use and is shared by every test; SetUp
// clears it.
std::vector<TLogged> &LoggedEntries()
{
    static std::vector<TLogged> entries;
    return entries;
}

void CaptureLog(const QString &source, const QString &text)
{
    LoggedEntries().push_back({source, text});
}

void WhenDialogOpen(std::function<void(TFoEingabe *)> action)
{
    // The call returns at once, so the test can go on to open the dialog modally; the timer is
    // parented to qApp so it outlives this call, and it fires from inside the dialog's own event
    // loop.
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        TFoEingabe *dialog = CurrentInputDialog();
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before the action runs, so the action runs only once; deleteLater is used
        // because this code runs inside the timer's own slot.
        poll->stop();
        poll->deleteLater();
        action(dialog);
    });
    poll->start();
}

namespace {

QtMessageHandler g_previousHandler = nullptr;

// The offscreen platform cannot raise windows and says so on every message.
void QuietRaise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support raise()"))) return;
    if (g_previousHandler) g_previousHandler(type, context, message);
}

}  // namespace

void UiTest::SetUp()
{
    // Installed once per process: a second install would return QuietRaise as the previous
    // handler, and QuietRaise would then call itself.
    static const bool quiet = [] {
        g_previousHandler = qInstallMessageHandler(QuietRaise);
        return true;
    }();
    (void)quiet;
    ASSERT_TRUE(configDir.isValid());
    Configpath = configDir.path();
    {
        QFile ini(SettingsFileName());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[PROGRAMM]\r\nLanguage=1031\r\n\r\n");
    }
    // The ini was closed at the end of the block above, so its bytes are on disk before they are
    // loaded.
    LoadSettingsFromDisk();
    ProgramEnding = false;
    SetUiLogSink(&CaptureLog);
    LoggedEntries().clear();
    MsgInit();
    HideMsg();
}

void UiTest::TearDown()
{
    ProgramEnding = false;
    HideMsg();
    if (FoMsg()) FoMsg()->stopAutoHide();
    SetUiLogSink(nullptr);
}

void UiTest::setMsgSetting(const QString &key, int value)
{
    // MsgInit runs afterwards so the message window reads the value just written.
    IniWriteInteger(QStringLiteral("programm"), key, value);
    MsgInit();
}

QByteArray UiTest::settingsBytes() const
{
    QFile ini(SettingsFileName());
    // Gives an empty array when the file cannot be opened.
    return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
}
