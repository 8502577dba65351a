#pragma once

// The server's one worker thread. Every executor of every port lives here, so every engine call
// of the program runs on this thread, one request at a time, in the order requests arrive.
// Created by the first processor; stopped at shut-down once every executor is gone.

#include <QObject>
#include <QThread>

class ProcessingThread : public QObject
{
    Q_OBJECT
public:
    // The process's worker thread, created (and started) on first use.
    static ProcessingThread *instance();
    // Lets the worker carry out everything queued for it (executors whose deletion was queued
    // are deleted), then quits the thread's event loop and waits for it without time limit. The
    // next instance() starts a new thread.
    static void release();

    // Waits until the worker has carried out everything queued for it so far (executors whose
    // deletion was queued are gone). For shut-down and tests.
    static void finishQueued();

    QThread *thread() const { return m_thread; }
    // A plain object living on the worker thread: the context of calls made to run there.
    QObject *worker() const { return m_worker; }

private:
    ProcessingThread();
    ~ProcessingThread() override;

    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr;
};
