/*
 * Keeps one module-wide list of the window manager's client windows, which RefreshWindowList
 * rebuilds and every search and raise reads. Each entry takes its title, WM_CLASS class, mapping
 * state and _NET_WM_PID from KWindowInfo, and its executable's file name from the /proc exe link
 * of that process. FindProcessByExe and ActivateWindowByTitle refresh before searching.
 * StartOrActivateProgram leans on the refresh inside FindProcessByExe, so the following
 * RaiseMatching walks a fresh list without refreshing again.
 */
#include "orvlib_systools.h"

#include <KWindowInfo>
#include <KWindowSystem>
#include <KX11Extras>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace {

constexpr int kMaxText = 255;

QVector<TProcessInfo> &List()
{
    static QVector<TProcessInfo> list;
    return list;
}

QString ExecutableOf(quint32 pid)
{
    // Pid 0 means the window gave no _NET_WM_PID, so there is no /proc entry to read and the name
    // stays empty.
    if (pid == 0) return QString();
    // An unreadable or missing link gives an empty target, and the file name of that is empty too.
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    return QFileInfo(target).fileName().toUpper();
}

// Shows and raises one window; false when it is gone.
bool Raise(WId id, int showCommand)
{
    const KWindowInfo info(id, NET::WMState | NET::XAWMState);
    if (!info.valid(true)) return false;
    if (info.isMinimized()) KX11Extras::unminimizeWindow(id);
    if (showCommand == kShowMaximized) KWindowSystem::setState(id, NET::Max);
    KX11Extras::forceActiveWindow(id);
    KWindowSystem::raiseWindow(id);
    // The result is whether the id is still among the window manager's windows after raising.
    return KX11Extras::hasWId(id);
}

bool RaiseMatching(const QString &titlePart, int showCommand)
{
    const QString part = titlePart.toUpper();
    if (part.isEmpty()) return false;
    bool raised = false;
    // Every matching window is raised, but `raised` keeps only the result of the last one; it is
    // false when no title matched.
    for (const TProcessInfo &w : List())
        if (w.Caption.toUpper().contains(part)) raised = Raise(w.Handle, showCommand);
    return raised;
}

}  // namespace

void RefreshWindowList()
{
    QVector<TProcessInfo> &list = List();
    list.clear();
    if (!KWindowSystem::isPlatformX11()) return;
    for (WId id : KX11Extras::windows()) {
        const KWindowInfo info(id, NET::WMName | NET::WMPid | NET::XAWMState, NET::WM2WindowClass);
        TProcessInfo p;
        p.Handle = quint32(id);
        if (info.valid(true)) {
            p.Caption = info.name().left(kMaxText);
            p.ClassName = QString::fromLocal8Bit(info.windowClassClass()).left(kMaxText);
            p.Visible = info.mappingState() == NET::Visible;
            // A negative pid is clamped to 0 before the unsigned conversion so it cannot wrap into
            // a large number.
            p.ProcessId = quint32(std::max(0, info.pid()));
            p.ExeName = ExecutableOf(p.ProcessId);
        }
        list.push_back(p);
    }
}

const QVector<TProcessInfo> &WindowList()
{
    return List();
}

int FindProcessByExe(const QString &exePath)
{
    if (exePath.isEmpty()) return -1;
    RefreshWindowList();
    const QString name = QFileInfo(exePath).fileName().toUpper();
    if (name.isEmpty()) return -1;
    const QVector<TProcessInfo> &list = List();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).ExeName.contains(name)) return i;
    return -1;
}

bool ActivateWindowByTitle(const QString &titlePart, int showCommand)
{
    RefreshWindowList();
    return RaiseMatching(titlePart, showCommand);
}

bool StartOrActivateProgram(const QString &titlePart, const QString &exePath, int showCommand)
{
    if (exePath.isEmpty()) return false;
    // FindProcessByExe has just refreshed the list, so RaiseMatching searches current windows.
    if (FindProcessByExe(exePath) < 0) return StartProgram(exePath);
    return RaiseMatching(titlePart, showCommand);
}

bool StartProgram(const QString &exePath, const QStringList &arguments)
{
    const QFileInfo file(exePath);
    if (!file.isFile() || !file.isExecutable()) return false;
    return QProcess::startDetached(file.absoluteFilePath(), arguments);
}
