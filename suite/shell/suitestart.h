#pragma once

// What the suite settles before its application object exists: the command line's help, version
// and errors, which are answered without a window, and whether a display can be opened at all.
namespace SuiteStart {

// Parses the command line as a command-line program does: "--help" prints the usage and
// "--version" the version to standard output (exit status 0), an unknown option or a missing
// value prints the error and the usage to standard error (exit status 2). Answers true when the
// suite should start; otherwise `exitCode` is the program's exit status.
bool checkCommandLine(int argc, char **argv, int &exitCode);

// False, after one line on standard error, when the windowing system in use has no display to
// open (neither DISPLAY nor WAYLAND_DISPLAY set and no other platform chosen).
bool displayConfigured(int argc, char **argv);

// Catches the windowing system's failure while the application object is created (a display
// that cannot be opened): one line on standard error and exit status 1 instead of Qt's
// platform plug-in text. Other messages of that time are passed on once the object exists.
class DisplayFailureGuard
{
public:
    DisplayFailureGuard();
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard &) = delete;
    DisplayFailureGuard &operator=(const DisplayFailureGuard &) = delete;
};

} // namespace SuiteStart
