#pragma once

#include "base/brisktapcore_global.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

// Every program this code base starts, and every link it hands to the desktop's opener, starts
// through this class: the child gets this process's environment without the secrets only the
// engine reads, the MCU pack pass phrase first of all. No other code starts a program.
class BRISKTAP_CORE_EXPORT ChildProcess : public QProcess
{
public:
    // The desktop's program that opens a link in the user's browser or mail program.
    static constexpr char kUrlOpener[] = "xdg-open";

    explicit ChildProcess(QObject *parent = nullptr);

    // This process's environment less those secrets.
    static QProcessEnvironment childEnvironment();

    // Starts the program set with setProgram() and setArguments() on its own, with the
    // environment of childEnvironment(). Hides QProcess's static forms, which pass the whole
    // environment on.
    bool startDetached(qint64 *pid = nullptr);

    // Opens `url` (an absolute link) in the desktop's opener, detached. False when it is no such
    // link or the opener cannot be started.
    static bool openUrl(const QUrl &url);
};
