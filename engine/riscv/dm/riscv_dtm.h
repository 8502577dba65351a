#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <cstdint>

class ProtocolTransfer1;
class Qforgedap;

// The JTAG debug transport in front of a RISC-V debug module: it turns debug-module register
// accesses (DMI) into JTAG scans that the probe's shift engine carries out, one extended-transfer
// unit of request kind 14 per scan (instruction register, then the data register shifted and
// captured).
//
// DMI scan, LSB first: op in bits 1:0, data in 33:2, the register address from bit 34. A capture
// holds the status of the previous operation in bits 1:0 and the data of the last read.
// Writes collect in one pending transfer until a write asks for a flush; reads go at once and do
// not send pending writes, so callers flush before they read.
class BRISKTAP_CORE_EXPORT RiscV_Dtm
{
public:
    // JTAG instructions of the debug transport; its instruction register is 5 bits long.
    enum Instruction : uint8_t {
        InstructionDtmcs = 0x10,
        InstructionDmi = 0x11,
    };
    static constexpr uint8_t kInstructionLength = 5;
    static constexpr uint8_t kDtmcsLength = 32;

    enum DmiOperation : uint8_t {
        DmiNop = 0,
        DmiRead = 1,
        DmiWrite = 2,
    };
    // Status of the previous operation in a capture: 2 failed, 3 busy (sticky until dmireset).
    static constexpr uint8_t kDmiStatusFailed = 2;
    static constexpr uint8_t kDmiStatusBusy = 3;

    // Extended-transfer request kind: instruction scan, then a data scan that is captured.
    static constexpr uint8_t kRequestScan = 14;

    // dtmcs: abits in bits 9:4; writing dmireset (bit 16) clears a sticky DMI status.
    static constexpr int kAbitsShift = 4;
    static constexpr uint32_t kAbitsMask = 0x3F;
    static constexpr uint32_t kDtmcsDmiReset = 1u << 16;
    // The debug module's registers reach up to 0x40 (haltsum0), which needs 7 address bits; a
    // scan of more than 8 bytes (above 30 bits) does not fit the 64-bit scan encoding.
    static constexpr uint32_t kMinAbits = 7;
    static constexpr uint32_t kMaxAbits = 30;
    // Bits of a DMI scan besides the address: op (2) and data (32).
    static constexpr uint32_t kDmiFixedBits = 34;

    // The TAP goes to Test-Logic-Reset after this many clocks with TMS high (bytes of 0xFF).
    static constexpr int kTapResetBytes = 20;

    explicit RiscV_Dtm(Qforgedap *channel);
    ~RiscV_Dtm();
    RiscV_Dtm(const RiscV_Dtm &) = delete;
    RiscV_Dtm &operator=(const RiscV_Dtm &) = delete;

    // Opens and closes the probe's RISC-V JTAG port; the probe's refusals raise DapException.
    int connect();
    int disconnect();
    // Drives the target's reset line (asserted: held in reset). Result: the command's status.
    int setReset(bool asserted);
    // TAP reset, 32-bit scans, IDCODE, dtmcs, then scans of abits + 34 bits. Result: 0, the
    // failing step's status, or 1 for an address width this transport cannot serve.
    int initialize();

    int dmiRead(uint32_t address, uint32_t &value);
    // Reads one register count times in one transfer and appends the values. Result: 0, the
    // transfer's status, or 1 when a capture reports a failed or busy operation or values are
    // missing (nothing is appended then).
    int dmiReadBlock(uint32_t address, uint32_t count, QList<uint32_t> &values);
    // Adds a write to the pending transfer; with flush the pending transfer is sent. Result: 0
    // without flush; with it the transfer's status, or 1 when a capture reports a failed or busy
    // operation.
    int dmiWrite(uint32_t address, uint32_t data, bool flush);

    uint32_t idCode() const { return m_idCode; }
    uint32_t dtmcs() const { return m_dtmcs; }
    // Bytes of one DMI scan; 0 until initialize() has read dtmcs.
    uint8_t scanLength() const { return m_scanLength; }

    // One DMI scan of scanLength bytes: op | data << 2, then (address << 2) | (data >> 30).
    static QByteArray dmiScan(uint8_t op, uint32_t data, uint32_t address, int scanLength);
    static uint32_t capturedData(const char *scan);
    static uint8_t capturedStatus(const char *scan) { return uint8_t(scan[0]) & 0x3; }

private:
    int scanDtmcs(uint32_t value, uint32_t *captured);
    // A failed or busy status fails the access, after clearing it in the
    // transport so that the next access starts clean.
    int checkCaptures(const QByteArray &captures);
    void startPendingWrites();

    Qforgedap *m_channel;
    uint32_t m_idCode = 0;
    uint32_t m_dtmcs = 0;
    uint8_t m_scanLength = 0;
    QSharedPointer<ProtocolTransfer1> m_pendingWrites;
};
