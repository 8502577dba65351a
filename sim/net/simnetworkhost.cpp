/*
 * Creates, starts and deletes probes on one I/O thread through blocking queued calls. Callers must
 * therefore be on another thread, or the call would wait for itself.
 */
#include "simnetworkhost.h"

#include "simnetworkprobe.h"

SimNetworkHost::SimNetworkHost()
{
    m_thread.setObjectName(QStringLiteral("sim-network"));
    m_thread.start();
}

SimNetworkHost::~SimNetworkHost()
{
    // Each probe is deleted on the thread its sockets and timers belong to, which needs the event
    // loop still running; quit() comes after.
    for (SimNetworkProbe *probe : std::as_const(m_probes))
        QMetaObject::invokeMethod(
                probe, [probe] { delete probe; }, Qt::BlockingQueuedConnection);
    m_probes.clear();
    m_thread.quit();
    m_thread.wait();
}

SimNetworkProbe *SimNetworkHost::startProbe(const SimProbeSettings &settings,
                                            const SimEndpoint &endpoint, QString *error)
{
    auto *probe = new SimNetworkProbe(settings, endpoint);
    probe->moveToThread(&m_thread);
    bool started = false;
    QString startError;
    QMetaObject::invokeMethod(
            probe, [&] { started = probe->start(&startError); }, Qt::BlockingQueuedConnection);
    if (!started) {
        QMetaObject::invokeMethod(
                probe, [probe] { delete probe; }, Qt::BlockingQueuedConnection);
        if (error)
            *error = startError;
        return nullptr;
    }
    m_probes.append(probe);
    return probe;
}

void SimNetworkHost::stopProbe(SimNetworkProbe *probe)
{
    // A pointer the host does not hold is ignored, so stopping a probe twice deletes it once.
    if (!m_probes.removeOne(probe))
        return;
    QMetaObject::invokeMethod(
            probe, [probe] { delete probe; }, Qt::BlockingQueuedConnection);
}
