// brisktap-suite: one window per user; a second start hands its command line to the running
// window and ends. "--help" and "--version" answer without a window; without a display the
// program says so and ends.

#include "suitesingleapplication.h"
#include "suitestart.h"
#include "suitewindow.h"
#include "utilssingleinstance.h"

#include <QGuiApplication>

#include <memory>

namespace {
// How long a second start waits for the running instance to take its command line.
constexpr int kForwardTimeoutMs = 5000;
} // namespace

int main(int argc, char *argv[])
{
    int exitCode = 0;
    // Help, version and a command line in error are answered without a window.
    if (!SuiteStart::checkCommandLine(argc, argv, exitCode))
        return exitCode;
    if (!SuiteStart::displayConfigured(argc, argv))
        return 1;
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    {
        auto guard = std::make_unique<SuiteStart::DisplayFailureGuard>();
        SuiteSingleApplication application(argc, argv, true);
        guard.reset();
        UtilsSingleInstance *identity = UtilsSingleInstance::getInstance(nullptr);
        UtilsSingleInstance::setApplicationName(QStringLiteral("BRISKTAP Suite"));
        const QString commandLine = QCoreApplication::arguments().join(QLatin1Char(' '));

        if (application.isRunning()) {
            exitCode = application.sendMessage(commandLine, kForwardTimeoutMs) ? 0 : 1;
        } else {
            auto *window = new SuiteWindow(nullptr);
            QObject::connect(&application, SIGNAL(messageReceived(const QString &)), window,
                             SLOT(SlotSetToFocus(const QString &)));
            // Connected after the page choice, so a message first selects the page.
            application.setActivationWindow(window, true);
            window->installEventFilter(window);
            window->show();
            window->showStartPage(commandLine);
            exitCode = application.exec();
            delete window;
        }
        identity->deleteLater();
        // The deferred deletion runs while the application object still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return exitCode;
}
