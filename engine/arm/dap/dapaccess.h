#pragma once

#include "base/brisktapcore_global.h"
#include "link/protocol/targetprotocol.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <cstdint>
#include <functional>

class Communication;
class ProtocolTransferArm;

// How a register or memory read is carried out.
enum class DapAccessMode {
    // Queued; its word is collected later by a Collect read.
    Queue = 1,
    // Queued, sent and its word taken.
    ReadNow = 2,
    // Sends what is queued and takes the next word of earlier queued reads.
    Collect = 3,
};

// The ARM Debug Access Port (ADIv5) over the probe's CMSIS-DAP commands: the SWD or JTAG port,
// debug-port and access-port registers, memory through the MEM-AP (CSW, TAR, DRW), 32-bit blocks
// and the reset line. Single register transfers of many calls are collected in one DAP_Transfer
// so that a sequence of accesses costs one exchange.
//
// Every access reports a status (0 success, the flush's status otherwise: 255 for a DAP response
// other than OK, the transport's 33 or 254); a read hands its word out only on success. On JTAG,
// whose debug port acknowledges a failed access as OK, every batch ends with a read of CTRL/STAT
// and a set STICKYERR fails it. After a DAP fault the sticky error flags are cleared, so the next
// access does not fault in its turn.
// The direct commands (connect, clock, abort, ID code) raise DapException.
//
// Used by one thread at a time under the engine's target mutex; no locks of its own.
class BRISKTAP_CORE_EXPORT DapAccess
{
public:
    // DP registers (A[3:2] as an address).
    static constexpr uint8_t kDpAbort = 0x0;
    static constexpr uint8_t kDpIdr = 0x0;
    static constexpr uint8_t kDpCtrlStat = 0x4;
    static constexpr uint8_t kDpSelect = 0x8;
    static constexpr uint8_t kDpRdBuff = 0xC;
    // MEM-AP registers.
    static constexpr uint32_t kApCsw = 0x00;
    static constexpr uint32_t kApTar = 0x04;
    static constexpr uint32_t kApDrw = 0x0C;
    static constexpr uint32_t kApIdr = 0xFC;
    // CSW: 32-bit-aligned debug accesses with single address increment; the size (bits 1:0) is
    // ORed in per access.
    static constexpr uint32_t kCswDefault = 0x23000050;
    static constexpr uint32_t kInvalid = 0xFFFFFFFF;
    // DAP_TransferBlock carries a 16-bit word count.
    static constexpr uint32_t kMaxBlockWords = 0xFFFF;

    DapAccess();
    ~DapAccess();
    DapAccess(const DapAccess &) = delete;
    DapAccess &operator=(const DapAccess &) = delete;

    void setCommunication(Communication *transport);
    TargetProtocol &channel() { return m_channel; }
    uint32_t port() const { return m_channel.getPort(); }

    // Opens the probe's port (1 SWD, 2 JTAG), sets the clock and the transfer retries. Result:
    // true when the probe did not hand out the port.
    bool connect(uint32_t clockHz, uint32_t port);
    // Sends what is queued and closes the probe's port.
    int disconnect();
    // Switches the wire to the port's protocol, identifies the debug port and clears the sticky
    // errors. Result: the status of the identification read.
    int resetDebugPort();
    int switchToSwd(bool lineReset);
    int switchToJtag(bool tapReset);
    int clearStickyErrors();
    int setResetLine(uint8_t level);
    // Reset line on, 60 ms, off, in one batch.
    int pulseReset();

    void selectAp(uint8_t ap);
    uint8_t currentAp() const { return uint8_t(m_apSelect >> 24); }

    int readDp(uint8_t reg, DapAccessMode mode, uint32_t &value);
    int writeDp(uint32_t reg, uint32_t value);
    int readAp(uint32_t reg, DapAccessMode mode, uint32_t &value);
    int writeAp(uint32_t reg, uint32_t value);
    // 8-, 16- or 32-bit access of the current MEM-AP; narrow values travel on their byte lanes.
    int readMem(uint32_t address, uint32_t bits, DapAccessMode mode, uint32_t &value);
    int writeMem(uint32_t address, uint32_t value, uint8_t bits);
    // 32-bit words with address auto-increment; the caller keeps a block inside one TAR
    // auto-increment boundary. The read copies the words that arrived into `buffer` (little
    // endian).
    int readBlock(uint32_t address, uint32_t words, uint8_t *buffer);
    int writeBlock(uint32_t address, const uint32_t *words, uint32_t count);
    // The same over any number of TAR auto-increment pages of `page` bytes (at most
    // kMaxBlockWords words each; 0: one page): per page one DAP_Transfer with TAR (and SELECT and
    // CSW when they change) and one DAP_TransferBlock, all in one batch, so that the next page's
    // packets go out while the replies of the previous ones come back. Result: 0, or the status of
    // the first failure; words after a failed transfer may have been moved or not.
    int readBlocks(uint32_t address, uint32_t words, uint8_t *buffer, uint32_t page);
    int writeBlocks(uint32_t address, const uint32_t *words, uint32_t count, uint32_t page);

    // Sends the queued transfers. Result: 0 when nothing was queued.
    int flush();
    // Turning deferral off sends what is queued. Result: that flush's status.
    int setDeferred(bool deferred);
    bool isDeferred() const { return m_deferred; }

    void setClock(uint32_t hertz);
    void setIrLengths(const QByteArray &lengths) { m_irLengths = lengths; }

    // The probe's own core-register commands. Result: the probe's status.
    int readCoreRegisterFast(uint8_t reg, uint32_t &value);
    int readAllCoreRegistersFast(QList<uint32_t> &values);
    // One request and its whole reply. Result: the exchange's status.
    int exchange(const QByteArray &request, QByteArray &reply);
    // The caller's request as it is; at most replyLength reply bytes are copied, the rest of the
    // caller's buffer is zeroed. Result: the exchange's status.
    int rawTransfer(const uint8_t *request, uint8_t *reply, uint16_t requestLength,
                    uint16_t replyLength);

private:
    // Sends unless deferred.
    int flushUnlessDeferred();
    void queue(uint8_t request, uint32_t value = 0);
    int bringSelect(uint32_t value);
    int bringCsw(uint32_t value);
    // The next word of the last flush's reply; the flush's failure when it did not arrive.
    int takeWord(uint32_t &value);
    int finishRead(DapAccessMode mode, uint32_t &value);
    // One page of a block transfer: where it starts and its DAP_TransferBlock.
    struct BlockPage
    {
        uint32_t address;
        QSharedPointer<ProtocolCommand> block;
    };
    // Splits `words` words from `address` on at the pages of `page` bytes (0: one piece) and
    // calls `add` (address, first word, words) per piece. Result: false when a piece would
    // exceed kMaxBlockWords.
    static bool forEachPage(uint32_t address, uint32_t words, uint32_t page,
                            const std::function<void(uint32_t, uint32_t, uint32_t)> &add);
    int runBlocks(const QList<BlockPage> &pages);
    void afterFailedFlush(int status);
    bool ackHidesFaults() const;
    // Takes the CTRL/STAT word a batch ended with off `words`. Result: a transfer failure when
    // STICKYERR is set.
    static int takeStickyCheck(QByteArray &words);
    int stickyClear();
    int sequence(const QByteArray &bits);
    // Why the connect failed when the probe answered the scan chain's configuration with
    // `status`: the chain the pack gives.
    QString jtagChainRefusal(int status) const;

    TargetProtocol m_channel;
    QSharedPointer<ProtocolTransferArm> m_transfer;
    QByteArray m_replyWords;
    int m_lastFlushStatus = 0;
    bool m_deferred = false;
    uint32_t m_cswDefault = kCswDefault;
    uint32_t m_cachedCsw = kInvalid;
    uint32_t m_cachedSelect = kInvalid;
    uint32_t m_apSelect = 0;
    // CTRL/STAT request bits last written (power-up requests, lanes), kept by a JTAG sticky clear.
    uint32_t m_ctrlStatRequests = 0;
    QByteArray m_irLengths;
};
