// orvlib_systools: the desktop's top-level windows with the program behind
// each, and bringing another program's window to the front or starting it.
// X11 through KWindowSystem (the list of the window manager's client
// windows); executables from /proc. Without X11 or a window manager the list
// is empty and every search reports "not found". Window thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

struct TProcessInfo {
    QString ExeName;    // file name of the process's executable, upper case; empty when not readable
    QString Caption;    // window title, at most 255 characters
    bool Visible = false;
    quint32 Handle = 0;  // X11 window id
    QString ClassName;  // WM_CLASS class, at most 255 characters
    quint32 ThreadId = 0;  // no per-window creating thread on this platform: always 0
    quint32 ProcessId = 0;  // _NET_WM_PID; 0 when the window does not tell
};

// Show commands; the program passes the maximised one.
constexpr int kShowNormal = 1;
constexpr int kShowMaximized = 3;

// Rebuilds the list in the window manager's order.
void RefreshWindowList();
// The list of the last refresh.
const QVector<TProcessInfo> &WindowList();

// Index of the first window whose executable contains the file name of
// exePath (any case), after a refresh; -1 for none or an empty path.
int FindProcessByExe(const QString &exePath);
// Shows (maximised for kShowMaximized) and raises every window whose title
// contains titlePart in any case. False when no title matched.
bool ActivateWindowByTitle(const QString &titlePart, int showCommand);
// Raises the program's windows when it runs, otherwise starts it.
bool StartOrActivateProgram(const QString &titlePart, const QString &exePath, int showCommand);
// Starts a program detached with its arguments, never through a shell.
bool StartProgram(const QString &exePath, const QStringList &arguments = {});
