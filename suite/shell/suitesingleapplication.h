#pragma once

#include <QApplication>
#include <QPointer>

class QWidget;
class SuiteInstanceLink;

// The suite's application object: a QApplication that knows whether another instance of the
// suite runs for this user, forwards a command line to it, and brings its window to the front
// when a forwarded command line arrives.
class SuiteSingleApplication : public QApplication
{
    Q_OBJECT

public:
    SuiteSingleApplication(int &argc, char **argv, bool guiEnabled = true);
    ~SuiteSingleApplication() override;

    bool isRunning();
    bool sendMessage(const QString &message, int timeoutMs);
    void setActivationWindow(QWidget *window, bool activateOnMessage = true);
    QWidget *activationWindow() const { return window; }

signals:
    void messageReceived(const QString &message);

public slots:
    // Leaves the minimized state, raises and activates the activation window.
    void activateWindow();

private:
    SuiteInstanceLink *link;
    QPointer<QWidget> window;
};
