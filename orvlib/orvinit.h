// OrvInit: start-up of the environment before the first window exists.
#pragma once

#include <QString>
#include <QStringList>

// Runs the start-up steps in their order. `programFile` is the program's full
// file name, `arguments` the command-line arguments after it. Returns false when
// the program has to end (the message has been shown already).
bool OrvInit(const QString &programFile, const QStringList &arguments);

// Reads the PATH, PROGRAMM and String_Constants settings (part of OrvInit).
// Returns false when a folder could not be created (the program ends).
bool PathInit();

// Step 14: creates the language selection and applies the stored language. The
// user interface library installs it; without it the language is only read.
using TLanguageStartHook = void (*)(int lcid);
void SetLanguageStartHook(TLanguageStartHook hook);

// The screen's work area, the default of "Screen_Width_Max"/"Screen_Height_Max";
// the program sets it before OrvInit (headless: 0 x 0).
void SetScreenWorkArea(int width, int height);

// Where the single-instance lock named after AppName lives.
QString InstanceLockFileName();

// The application folder: the working directory at start; from a root folder
// the folder of the program file (the running executable when `programFile` is
// a bare name found through PATH).
QString ApplicationFolder(const QString &programFile);

// Releases the single-instance lock (program end).
void OrvDone();
