#pragma once

#include "base/brisktapcore_global.h"

#include <QObject>
#include <QPointer>

class HalvaneInterface;
class QTimer;

// The engine's device monitor: a timer in the thread that starts it (no thread of its own,
// whatever the name says) that asks the engine to poll the selected probe's link state, which
// the engine answers with its paired-status signals. The poll does not wait for a procedure that
// holds the probe; it skips that round.
class BRISKTAP_CORE_EXPORT DevicePairedThread : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 5000;

    explicit DevicePairedThread(HalvaneInterface *engine, int intervalMs = kPollIntervalMs);
    ~DevicePairedThread() override;

    void start();
    void stop();
    bool isActive() const;

public slots:
    void slotPaired();

private:
    HalvaneInterface *m_engine;
    // Guards against a poll after the engine is gone (a deleteLater still pending elsewhere).
    QPointer<QObject> m_engineObject;
    QTimer *m_timer;
    int m_intervalMs;
};
