// The last word to the GM528 when the program cannot end in order: a crash, or
// an exit from inside a library (Qt's X11 layer ends the process when the
// display goes away). The open serial line's descriptor is kept where a signal
// handler can reach it, and "R;" is written to it with write(2) alone.
#pragma once

// The line that carries the device's commands; -1 when none is open. The port
// sets it after opening and clears it before closing.
void SetEmergencyStopLine(int fd);
void ClearEmergencyStopLine(int fd);

// Installs the crash handler (SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL: write
// "R;", then the signal takes its default course) and an exit handler that
// writes "R;" while a line is still open. Once per process; later calls do nothing.
void InstallEmergencyStop();
