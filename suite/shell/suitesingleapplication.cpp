/*
 * Puts the single-instance link behind the application object: calls go straight to the link, and
 * messages it receives come out as this object's own signal, which can also bring the activation
 * window forward.
 */
#include "suitesingleapplication.h"

#include "suiteinstancelink.h"

#include <QWidget>

SuiteSingleApplication::SuiteSingleApplication(int &argc, char **argv, bool guiEnabled)
    : QApplication(argc, argv, guiEnabled)
    , link(new SuiteInstanceLink(this))
{
    connect(link, &SuiteInstanceLink::messageReceived, this,
            &SuiteSingleApplication::messageReceived);
}

SuiteSingleApplication::~SuiteSingleApplication() = default;

bool SuiteSingleApplication::isRunning()
{
    return link->isRunning();
}

bool SuiteSingleApplication::sendMessage(const QString &message, int timeoutMs)
{
    return link->sendMessage(message, timeoutMs);
}

void SuiteSingleApplication::setActivationWindow(QWidget *activation, bool activateOnMessage)
{
    window = activation;
    // Dropping the earlier connection first keeps repeated calls from activating the window
    // several times per message, and lets false switch it off.
    disconnect(this, &SuiteSingleApplication::messageReceived, this,
               &SuiteSingleApplication::activateWindow);
    if (activateOnMessage)
        connect(this, &SuiteSingleApplication::messageReceived, this,
                &SuiteSingleApplication::activateWindow);
}

void SuiteSingleApplication::activateWindow()
{
    if (!window)
        return;
    // Clearing just this bit leaves a maximized window maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
