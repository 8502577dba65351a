#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Probe-wide state behind the debug-adapter commands.
struct SimAdapterState
{
    // Link that holds the target-interface lock: 0 nobody, kHeldElsewhere a link of another host.
    static constexpr int kHeldElsewhere = -1;
    int lockHolder = 0;
    // Link whose connect (0x02) holds the target interface: 0 nobody. The probe serves one port
    // at a time, so while one link has a port connected every other link's connect is refused.
    int portHolder = 0;
    // Connect commands answer mode 0 ("port in use") while set.
    bool portBusy = false;

    // What DAP_Info (0x00) reports of the probe.
    QByteArray serial;
    QByteArray firmwareVersion;
    int packetSize = 0;
    int packetsInFlight = 0;

    quint8 resetLevel = 1;
    quint8 pins = 0x03;
    quint8 pinsExtra = 0;
    quint32 pinsWriteValue = 0;
    quint32 swjClockHz = 0;
    quint8 transferIdleCycles = 0;
    quint16 transferWaitRetries = 0;
    quint16 transferMatchRetries = 0;
    quint8 abortIndex = 0;
    quint32 abortValue = 0;
    quint32 jtagIdCode = 0;
    QByteArray jtagIrLengths;
    quint32 swoBaud = 0;
    QByteArray swoData;
    // Raw command bytes of the last sequences (0x12, 0x14) and configurations (0x13), in order.
    QList<QByteArray> sequences;
    QList<QByteArray> configurations;
    quint64 delayTotalUs = 0;
    // Volts the power module puts on the target now (its supply model), for target models that
    // are powered from it.
    float targetSupplyVolts = 0.0f;
};
