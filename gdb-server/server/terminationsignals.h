#pragma once

// Turns SIGINT and SIGTERM into a normal end of the event loop, so that the shut-down runs (the
// run's settings file is deleted) however the server is stopped. The signal handler only writes
// the signal's number to a socket pair; the event loop reads it, writes one line to standard
// error naming the signal (for the first signal only) and quits the application.

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

private slots:
    void slotSignalled();

private:
    QSocketNotifier *m_notifier = nullptr;
    bool m_signalled = false;
};
