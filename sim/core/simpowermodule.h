#pragma once

#include "simfirboardreading.h"
#include "simpowerboards.h"
#include "simpowerlistener.h"
#include "simprobesettings.h"

#include <QByteArray>
#include <QMap>

#include <memory>

// The probe's power module behind control group 5. Output 13 (the target supply) starts on at
// 3.3 V, and the supply reading (22) follows it unless the settings fix the reading. Inner requests
// (code 00 len16 0000 payload) are answered with (code status len16 0000 payload).
class SimPowerModule
{
public:
    struct State
    {
        QMap<quint32, float> thresholds;
        QMap<quint32, quint32> outputs;
        QMap<quint32, float> voltages;
        quint16 batteryOption = 0;
        quint32 eraseFirst = 0;
        quint32 eraseSectors = 0;
        QByteArray flash;
        int saveCount = 0;
        // Readings requests (7) received, answered or not.
        int readingCount = 0;
        // The module type the readings follow (group 2 of the feature list; -1 none).
        int moduleType = -1;
        float vppVolts = 0.0f;
        float jumperVolts = 3.3f;
        int bootloaderActivations = 0;
        int resetCount = 0;
        // The target supply: an external supply when present, else output 13 at its voltage.
        bool externalSupply = false;
        float externalVolts = 0.0f;
        // The Firboard's measured values and its target current range (the last of outputs 14,
        // high, and 15, low, switched on).
        SimFirboardReading::Measured firboard;
        // Type 1 builds its reading from the state once a test has set the measured values;
        // until then it answers the fixed readings.
        bool firboardModelled = false;
        bool highRange = false;
        // Bootloader blocks written since the last erase.
        int blocksWritten = 0;
    };

    // Faults of the module's bootloader a test can inject.
    struct BootloaderFaults
    {
        bool refuseActivation = false;
        // Block k (counted from 0 after an erase) is refused, or stored with one bit flipped.
        int failWriteBlock = -1;
        int corruptBlock = -1;
    };

    explicit SimPowerModule(const SimProbeSettings &settings);

    // Returns the inner reply, or an empty array when the inner request is malformed (the
    // control packet then fails with status 1).
    QByteArray handleInnerRequest(const QByteArray &inner);
    // False (nothing done) when the test refuses the activation.
    bool activateBootloader();
    void setBootloaderFaults(const BootloaderFaults &faults) { m_faults = faults; }
    void setFirboard(const SimFirboardReading::Measured &measured)
    {
        m_state.firboard = measured;
        m_state.firboardModelled = true;
    }
    void reset();
    QByteArray events() const { return m_events; }

    State state() const { return m_state; }
    // Volts on the target supply: the external supply's when present, else output 13's while it
    // is on, else 0.
    float targetSupplyVolts() const;
    void setExternalSupply(bool present, float volts);
    // Added to the probe's own supply in its reading, as a real measurement is off by a little.
    void setReadingError(float volts) { m_readingError = volts; }
    void setReadings(const QByteArray &readings) { m_readings = readings; }
    // Board readings: a module type with a short reading (SimPowerBoards) answers request 7
    // with its board's bytes built from the state; any other type with the fixed readings.
    void setModuleType(int moduleType) { m_state.moduleType = moduleType; }
    // Bytes written over the built board reading at offset (a test's override of one field).
    void setReadingOverride(int offset, const QByteArray &bytes) { m_overrides[offset] = bytes; }
    void clearReadingOverrides() { m_overrides.clear(); }
    void setVppVolts(float volts) { m_state.vppVolts = volts; }
    void setJumperVolts(float volts) { m_state.jumperVolts = volts; }
    // Every inner request with this code is answered with this status (and no effect) until
    // cleared; a negative status clears it.
    void setForcedStatus(quint8 code, int status);
    // The target that sees the outputs and answers the supply reading (none: the reading from
    // the settings).
    void setListener(std::shared_ptr<SimPowerListener> listener) { m_listener = std::move(listener); }

    static constexpr int kInnerHeaderSize = 6;
    static constexpr int kSectorSize = 1024;

private:
    quint8 handle(quint8 code, const QByteArray &payload, QByteArray &replyPayload);
    QByteArray supplyReading() const;
    quint8 boardReading(const QByteArray &payload, QByteArray &replyPayload);

    State m_state;
    QByteArray m_readings;
    QByteArray m_info;
    QByteArray m_events;
    QByteArray m_vccReading;
    float m_readingError = 0.0f;
    quint32 m_bootloaderInfo;
    quint32 m_flashBase;
    std::shared_ptr<SimPowerListener> m_listener;
    QMap<int, QByteArray> m_overrides;
    QMap<quint8, quint8> m_forcedStatus;
    BootloaderFaults m_faults;
};
