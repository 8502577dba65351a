#pragma once

#include "base/brisktapcore_global.h"
#include "base/firstfailure.h"

#include <QObject>
#include <cstdint>
#include <functional>

class PicDeviceInfo;
class PowerCommands;
class TargetProtocol;

// Puts a PIC into programming mode over ICSP and takes it out again: the part-specific order of
// the target supply (power output 13), the programming voltage on MCLR (output 12), the reset
// line and, for the key entries, the 32-bit key clocked into the part. The variants
// (ProgEntryInterfaceLow*, *VddFirst*, *VppFirst*) each implement enter and exit; every wait
// goes through PicDelay.
//
// Statuses: 10 when the measured target supply lies outside the device's operating range (no
// output is touched then), 126 when the supply cannot be read, 11 for a Vpp-first entry on a
// target powered from outside; otherwise the first failing probe or power status of the
// sequence (every step still runs), 0 when all succeeded.
class BRISKTAP_CORE_EXPORT ProgrammingEntryInterface : public QObject
{
    Q_OBJECT
public:
    // The entry key: the text MCHP read as a big-endian word.
    static constexpr uint32_t kKeyWord = 0x4D434850;
    static constexpr uint8_t kVppOutput = 12;
    static constexpr uint8_t kSupplyOutput = 13;

    ProgrammingEntryInterface(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    // Sends the ICSP shift-engine configuration with these five values (and 0 as sixth).
    virtual void configureIcsp(uint8_t a, uint8_t b, uint16_t c, uint16_t d, uint8_t e);
    virtual int sendEntryKey();
    virtual int holdInReset();
    virtual int enter() = 0;
    virtual int exit() = 0;
    // Only the Vdd-first types 3 to 5 have these; every other entry answers 251.
    virtual int sendKeySequence();
    virtual int reenterProgrammingMode();

    void setProtocol(TargetProtocol *protocol) { m_protocol = protocol; }
    // Reads the target supply: 0 inside the device's range, 10 outside, 126 when the reading
    // fails (the previous reading is kept).
    int checkTargetVoltage();
    int setOutput(uint8_t output, bool on, float volts);
    // Vpp off, reset released and, on a probe-powered target, the supply on again.
    int exitSequence();

    bool isEntered() const { return m_entered; }
    bool isProbePowered() const { return m_externalSupply == 0; }
    float measuredVolts() const { return m_measuredVolts; }

protected:
    // The first steps of every enter: the voltage check, then holdInReset.
    int commonEntry();
    // On a probe-powered target: the supply on, then `settleMs` for it to settle.
    void powerUpProbeSupply(FirstFailure &first, int settleMs);
    // A release, a hold during which the key goes in, and the final release (30, 2 and 2 ms).
    void keyInsideResetPulse(FirstFailure &first, const std::function<int()> &sendKey);
    int resetLine(uint8_t level);
    int writePins(uint8_t a, uint8_t b, uint8_t c, uint32_t waitUs);
    int switchSupply(bool on);
    int switchVpp(bool on);
    // One extended transfer of width `width` carrying one request, executed at once.
    int sendWord(uint8_t width, uint8_t request, uint32_t value);
    int notAvailable(const char *operation);

    PowerCommands *m_power;
    PicDeviceInfo *m_deviceInfo;
    TargetProtocol *m_protocol = nullptr;
    float m_minimumVolts;
    float m_maximumVolts;
    float m_vppVolts;
    uint32_t m_externalSupply = 0;
    float m_measuredVolts = 0.0f;
    bool m_entered = false;
};
