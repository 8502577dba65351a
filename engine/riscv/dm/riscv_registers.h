#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <QString>
#include <cstdint>

class Qforgedap;
class RiscV_Dtm;

// Register numbers as callers give them: x0-x31, the PC, f0-f31; any other number is an abstract
// register number already (CSRs such as 0x7A0 tselect, 0x7B1 dpc; 0x1002 sp).
enum RiscVRegisterNumber : uint32_t {
    RiscVRegisterX0 = 0,
    RiscVRegisterPc = 32,
    RiscVRegisterF0 = 33,
    RiscVRegisterF31 = 64,
};

// The hart's registers: reads through the probe's register commands (which run the abstract
// command inside the probe), writes through the debug module's access-register command.
// Also checks what an abstract command left in abstractcs, for the memory accesses as well.
class BRISKTAP_CORE_EXPORT RiscV_Registers
{
public:
    // Abstract register numbers.
    static constexpr uint32_t kAbstractGprBase = 0x1000;
    static constexpr uint32_t kAbstractFprBase = 0x1020;
    static constexpr uint32_t kAbstractDpc = 0x7B1;
    static constexpr uint32_t kAbstractTselect = 0x7A0;
    static constexpr uint32_t kAbstractTdata1 = 0x7A1;

    // abstractcs: cmderr in bits 10:8 (write 1s to clear), busy in bit 12.
    static constexpr int kCmdErrShift = 8;
    static constexpr uint32_t kCmdErrMask = 0x7u << kCmdErrShift;
    static constexpr uint32_t kBusy = 1u << 12;

    // Access register command: cmdtype 0, aarsize in bits 22:20, transfer 17, write 16.
    static constexpr uint32_t kAarSize32 = 2;
    static constexpr int kAarSizeShift = 20;
    static constexpr uint32_t kTransfer = 1u << 17;
    static constexpr uint32_t kWrite = 1u << 16;

    RiscV_Registers(Qforgedap *channel, RiscV_Dtm *dtm);

    // Result: the probe's status (non-zero while the hart runs, for instance).
    int read(uint16_t number, uint32_t *value);
    int write(uint32_t number, uint32_t value);
    // Appends the probe's register set (x0 first), as far as its reply reaches.
    int readAll(QList<uint32_t> &values);
    // Runs the access-register command for the number and checks its outcome. Result: 0 or 1.
    int access(uint32_t number, bool write);
    int registerWidth() const;

    // Reads abstractcs after an abstract command: busy, or a cmderr (then cleared), fails with
    // 1; the notes name the caller by its signature.
    int checkAbstractCommand(const QString &signature);

    static uint32_t abstractNumber(uint32_t number);
    static QString cmdErrName(uint32_t cmdErr);

private:
    Qforgedap *m_channel;
    RiscV_Dtm *m_dtm;
    uint32_t m_aarSize = kAarSize32;
};
