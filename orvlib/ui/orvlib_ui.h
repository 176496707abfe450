// The user interface part of the maker's library: message window, input
// dialog, language selection, busy and info windows.
#pragma once

#include <QString>

// Connects the library to the environment; call once after the QApplication
// exists and before OrvInit:
//  - notices of the file utilities go to ShowNotice,
//  - OrvInit's language step creates the language selection, applies the
//    stored language and reads the message window's settings,
//  - the busy window is created,
//  - tool tips stay up for the "Hintdauer" setting (InstallHintDuration).
void InstallOrvUi();
void InstallHintDuration();

class QWidget;
class QDialog;
class QColor;
// Moves a window so that its frame is centred on the primary screen's work area.
void CenterOnScreen(QWidget *window);

// Runs a dialog opened from `opener` (a window or a control in it): in front
// of the opener's window, on top where that one stays on top, and the keyboard
// back to that window afterwards.
int ExecInFrontOf(QDialog *dialog, QWidget *opener);
// The colour chooser opened from a control, as ExecInFrontOf: a child of the
// control's window, so that it never takes the control's own colours. False
// when cancelled.
bool ChooseColor(QColor &color, QWidget *opener);

// Every message and dialog text goes to the log through this sink; tests
// replace it to see what was logged (nullptr: the log file).
using TUiLogSink = void (*)(const QString &source, const QString &text);
void SetUiLogSink(TUiLogSink sink);
