#pragma once

#include "simavrinstructiondecoder.h"
#include "simavrlinktarget.h"
#include "simavrpdiocd.h"

#include <QHash>
#include <QList>

class SimAvrChip;

// The PDI side of a simulated ATxmega-like part (port 7): the UPDI instruction encodings without
// acknowledges and with 4-byte addresses, the PDI control registers (STATUS, RESET, CTRL), the
// NVM key, and the PDI address space with the part's NVM controller:
//   0x00800000 flash (application section, the boot section from the part's boot address),
//   0x008C0000 EEPROM, 0x008F0020 fuses, 0x01000000 + data address the data space with the NVM
//   controller's CMD, CTRLA and STATUS at 0x1CA, 0x1CB and 0x1CF.
// The NVM spaces and the NVM controller answer only while the NVM interface is enabled (NVMEN,
// after the NVM key); stores while it is not are ignored and logged, loads answer 0x00. What a
// store to flash or EEPROM does depends on the NVM command last written to CMD.
// The on-chip debug key opens the debug unit (SimAvrPdiOcd, STATUS bit 2), which reaches the NVM
// spaces and controller while it holds the core stopped; SP and SREG in the
// data space are the core's. Releasing a held reset restarts the core from word 0.
class SimAvrPdiFront : public SimAvrLinkTarget
{
public:
    static constexpr quint8 kStatus = 0x00;
    static constexpr quint8 kReset = 0x01;
    static constexpr quint8 kCtrl = 0x02;
    static constexpr quint8 kNvmEnabled = 0x02;
    static constexpr quint8 kOcdEnabled = 0x04;
    static constexpr quint8 kResetSignature = 0x59;
    static constexpr quint32 kDataSpace = 0x01000000;
    static constexpr quint32 kNvmCmd = kDataSpace + 0x1CA;
    static constexpr quint32 kNvmCtrlA = kDataSpace + 0x1CB;
    static constexpr quint32 kNvmStatus = kDataSpace + 0x1CF;
    static constexpr quint8 kNvmBusy = 0x80;

    explicit SimAvrPdiFront(SimAvrChip &chip);

    SimAvrInstructionDecoder &decoder() { return m_decoder; }
    const SimAvrPdiOcd &ocd() const { return m_ocd; }
    void enter();
    void leave();
    void followPower();

    bool isNvmEnabled() const { return m_nvmEnabled; }
    quint8 ctrl() const { return m_ctrl; }
    QList<QByteArray> keys() const { return m_keys; }
    void setRefuseKeys(bool refuse) { m_refuseKeys = refuse; }
    // STATUS shows these bits (of 0xF9) once a key has been given.
    void setStatusErrorBits(quint8 bits) { m_errorBits = bits; }
    // RESET never reads back as held.
    void setHideReset(bool hide) { m_hideReset = hide; }

    bool linkUp() const override;
    quint8 loadControl(quint8 reg) override;
    void storeControl(quint8 reg, quint8 value) override;
    bool load(quint32 address, quint8 &value) override;
    bool store(quint32 address, quint8 value) override;
    void key(const QByteArray &bytes) override;
    QByteArray systemInformation() const override;

private:
    enum class Space { None, Flash, Eeprom, Fuses, NvmController };
    Space spaceOf(quint32 address) const;
    bool nvmReachable() const;
    bool storeFlash(quint32 offset, quint8 value);
    bool storeEeprom(quint32 offset, quint8 value);
    bool refuse(const QString &operation, quint32 address, const QString &why);

    SimAvrChip &m_chip;
    SimAvrInstructionDecoder m_decoder;
    SimAvrPdiOcd m_ocd;
    bool m_entered = false;
    int m_powerCycles = 0;
    bool m_nvmEnabled = false;
    bool m_resetHeld = false;
    bool m_keyGiven = false;
    quint8 m_ctrl = 0;
    quint8 m_nvmCommand = 0;
    bool m_refuseKeys = false;
    quint8 m_errorBits = 0;
    bool m_hideReset = false;
    QList<QByteArray> m_keys;
    QHash<quint32, quint8> m_ram;
};
