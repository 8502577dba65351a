#pragma once

#include "simavrinstructiondecoder.h"
#include "simavrlinktarget.h"

#include <QHash>
#include <QList>

class SimAvrChip;

// The UPDI side of a simulated AVR part (port 6): the access and system interface (ASI) with its
// keys, reset request and status, the system information block, and the data space with the NVM
// controller of the part's generation (0: page buffer and write-page commands; 2: commands that
// make data-space writes program the flash or EEPROM directly).
//
// Data-space access needs the link up (an entry, and the part powered), an unlocked part, and
// for every write to the NVM controller, flash, EEPROM or fuses the NVM programming mode, which
// the NVM programming key followed by a reset pulse enters. A chip-erase key followed by a reset
// pulse erases the chip and clears the lock.
class SimAvrUpdiFront : public SimAvrLinkTarget
{
public:
    // Control and status registers (LDCS/STCS numbers).
    static constexpr quint8 kStatusA = 0x00;
    static constexpr quint8 kCtrlA = 0x02;
    static constexpr quint8 kCtrlB = 0x03;
    static constexpr quint8 kAsiKeyStatus = 0x07;
    static constexpr quint8 kAsiResetRequest = 0x08;
    static constexpr quint8 kAsiCtrlA = 0x09;
    static constexpr quint8 kAsiSysStatus = 0x0B;
    // On-chip debug: control (0x01 stop, 0x02 resume) and status (bit 0 stopped).
    static constexpr quint8 kOcdControl = 0x04;
    static constexpr quint8 kOcdStatus = 0x05;
    // ASI_KEY_STATUS bits.
    static constexpr quint8 kKeyOcd = 0x02;
    static constexpr quint8 kKeyChipErase = 0x08;
    static constexpr quint8 kKeyNvmProgramming = 0x10;
    // ASI_SYS_STATUS bits.
    static constexpr quint8 kLockStatus = 0x01;
    static constexpr quint8 kNvmProgramming = 0x08;
    static constexpr quint8 kSystemReset = 0x20;
    static constexpr quint8 kResetSignature = 0x59;
    // CTRLB: UPDIDIS switches the link off until the next entry.
    static constexpr quint8 kUpdiDisable = 0x04;
    // NVM controller registers in the data space.
    static constexpr quint32 kNvmCtrlA = 0x1000;
    static constexpr quint32 kNvmStatus = 0x1002;
    static constexpr quint32 kNvmDataL = 0x1006;
    static constexpr quint32 kNvmAddrL = 0x1008;
    static constexpr quint32 kNvmEnd = 0x1010;
    // On-chip debug registers in the data space, there once the OCD key is accepted:
    // comparator i at 0x0F80 + 4i (address bits 0-7, bits 8-14; OCD version 0 takes bit 0 of
    // the low byte as its enable), the resume mode (2 run, 4 step), the control (bits 0/1
    // comparator enables from version 1 on, bit 5 the break flag), the word executed first on
    // resume, and two registers of this model: the raw PC (PC word + 1, + 2 on version 0) and
    // a window on r0..r31.
    static constexpr quint32 kComparators = 0x0F80;
    static constexpr quint32 kResumeMode = 0x0F88;
    static constexpr quint32 kOcdFlags = 0x0F89;
    static constexpr quint32 kFirstWord = 0x0F90;
    static constexpr quint32 kRawPc = 0x0F94;
    static constexpr quint32 kRegisterWindow = 0x0FA0;
    static constexpr quint32 kStackPointer = 0x003D;
    static constexpr quint32 kStatusRegister = 0x003F;
    static constexpr quint8 kBreakFlag = 0x20;
    static constexpr quint8 kResumeStep = 0x04;

    explicit SimAvrUpdiFront(SimAvrChip &chip);

    SimAvrInstructionDecoder &decoder() { return m_decoder; }

    // The probe's programming entry (request 13): regular, or with the 12 V pulse that brings the
    // link up even when a fuse has made the pin a general I/O.
    void enter(bool highVoltage);
    // Checks the chip's power; a chip that lost it forgets its keys and programming mode.
    void followPower();

    bool isNvmProgramming() const { return m_nvmProgramming; }
    // The OCD version digit of the system information block (1 when it holds no digit).
    int ocdVersion() const;
    quint8 ctrlA() const { return m_ctrlA; }
    quint8 asiCtrlA() const { return m_asiCtrlA; }
    QList<QByteArray> keys() const { return m_keys; }
    // Keys are heard and logged but never accepted.
    void setRefuseKeys(bool refuse) { m_refuseKeys = refuse; }

    bool linkUp() const override;
    quint8 loadControl(quint8 reg) override;
    void storeControl(quint8 reg, quint8 value) override;
    bool load(quint32 address, quint8 &value) override;
    bool store(quint32 address, quint8 value) override;
    void key(const QByteArray &bytes) override;
    QByteArray systemInformation() const override;

private:
    void releaseReset();
    void dropSession();
    bool storeNvmRegister(quint32 address, quint8 value);
    void runVersion0Command(quint8 command);
    bool storeMemory(int memory, quint32 offset, quint8 value);
    bool ocdActive() const { return m_keyStatus & kKeyOcd; }
    bool loadOcd(quint32 address, quint8 &value);
    bool storeOcd(quint32 address, quint8 value);
    void updateComparators();
    void resume();

    SimAvrChip &m_chip;
    SimAvrInstructionDecoder m_decoder;
    bool m_entered = false;
    bool m_highVoltageEntry = false;
    int m_powerCycles = 0;
    quint8 m_ctrlA = 0;
    quint8 m_asiCtrlA = 0;
    quint8 m_keyStatus = 0;
    bool m_resetHeld = false;
    bool m_nvmProgramming = false;
    bool m_refuseKeys = false;
    QList<QByteArray> m_keys;
    // NVM controller.
    quint8 m_nvmCommand = 0;
    quint16 m_nvmData = 0;
    quint32 m_nvmAddress = 0;
    int m_lastBuffered = 0; // the memory of the last page-buffer load (0 flash, 1 EEPROM)
    QHash<quint32, quint8> m_ram;
    // On-chip debug.
    QByteArray m_comparatorBytes = QByteArray(8, 0);
    quint8 m_resumeMode = 0;
    quint8 m_ocdFlags = 0;
    quint16 m_firstWord = 0;
    bool m_firstWordSet = false;
};
