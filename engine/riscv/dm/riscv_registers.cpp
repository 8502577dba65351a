/*
 * Translates the host's register numbers to abstract ones and moves single register values to and
 * from the hart. Reads are handed to the probe's own commands, while a write goes over DMI as
 * Data0, then Command, then a check of abstractcs. That check is public because other abstract
 * commands need the same busy and cmderr handling.
 */
#include "riscv/dm/riscv_registers.h"

#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "riscv/dm/riscv_debugmodule.h"
#include "riscv/dm/riscv_dtm.h"
#include "base/statustable.h"

RiscV_Registers::RiscV_Registers(Qforgedap *channel, RiscV_Dtm *dtm)
    : m_channel(channel)
    , m_dtm(dtm)
{ }

uint32_t RiscV_Registers::abstractNumber(uint32_t number)
{
    // The tests run in ascending order, so 5 becomes 0x1005, 32 becomes 0x7B1 and 33 becomes
    // 0x1020. Numbers above 64 pass through, so translating an already abstract number again
    // changes nothing.
    if (number < RiscVRegisterPc)
        return kAbstractGprBase + number;
    if (number == RiscVRegisterPc)
        return kAbstractDpc;
    if (number <= RiscVRegisterF31)
        return kAbstractFprBase + number - RiscVRegisterF0;
    return number;
}

QString RiscV_Registers::cmdErrName(uint32_t cmdErr)
{
    // The mask keeps the index within the eight entries whatever the caller passes.
    static const char *const names[] = {"none",        "busy",     "not supported", "exception",
                                        "halt/resume", "reserved", "reserved",      "other"};
    return QString::fromLatin1(names[cmdErr & 0x7]);
}

int RiscV_Registers::read(uint16_t number, uint32_t *value)
{
    return m_channel->vendorCommand80(abstractNumber(number), *value);
}

int RiscV_Registers::write(uint32_t number, uint32_t value)
{
    // Data0 has to hold the value before access() issues the command, because the command copies
    // it into the register.
    const int status = m_dtm->dmiWrite(RiscV_DebugModule::Data0, value, true);
    if (status != 0)
        return status;
    return access(number, true);
}

int RiscV_Registers::readAll(QList<uint32_t> &values)
{
    // x0 to x31, then the pc.
    constexpr int kRegisterSetSize = RiscVRegisterPc + 1;
    QList<uint32_t> set;
    const int status = m_channel->vendorCommand81(set);
    if (status != Status::Success)
        return status;
    // The probe's reply may end before the set does (it is bounded by one packet): the
    // registers it did not carry are read one at a time, so the caller gets the whole set.
    set = set.mid(0, kRegisterSetSize);
    for (int number = int(set.size()); number < kRegisterSetSize; ++number) {
        uint32_t value = 0;
        const int readStatus = read(uint16_t(number), &value);
        if (readStatus != Status::Success)
            return readStatus;
        set << value;
    }
    // The caller's list grows only once the set is complete; a failed read leaves it as it was.
    values << set;
    return Status::Success;
}

int RiscV_Registers::access(uint32_t number, bool write)
{
    // Writing x5 with aarsize 2 gives 0x200000 + 0x20000 + 0x10000 + 0x1005 = 0x231005.
    const uint32_t command = m_aarSize << kAarSizeShift | kTransfer | (write ? kWrite : 0)
            | (abstractNumber(number) & 0xFFFF);
    if (m_dtm->dmiWrite(RiscV_DebugModule::Command, command, true) != 0)
        return Status::Failed;
    return checkAbstractCommand(QLatin1String(Q_FUNC_INFO));
}

int RiscV_Registers::registerWidth() const
{
    return m_aarSize == 3 ? 64 : 32;
}

int RiscV_Registers::checkAbstractCommand(const QString &signature)
{
    uint32_t abstractcs = 0;
    if (m_dtm->dmiRead(RiscV_DebugModule::AbstractCs, abstractcs) != 0)
        return Status::Failed;
    if (abstractcs & kBusy) {
        qCDebug(coredllCategory).noquote()
                << signature << "An abstract command is currently being executed.";
        return Status::Failed;
    }
    const uint32_t cmdErr = (abstractcs & kCmdErrMask) >> kCmdErrShift;
    if (cmdErr != 0) {
        qCDebug(coredllCategory).noquote()
                << signature << QStringLiteral("Abstract command error: ") + cmdErrName(cmdErr);
        // cmderr is sticky, and the debug module starts no further abstract command until it is
        // cleared.
        m_dtm->dmiWrite(RiscV_DebugModule::AbstractCs, kCmdErrMask, true);
        return Status::Failed;
    }
    return 0;
}
