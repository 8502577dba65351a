/*
 * Turns debug port, access port and memory accesses into DAP_Transfer requests collected in
 * m_transfer, which flush() sends as one batch. In deferred mode requests wait for
 * setDeferred(false), a flush or a read that needs its value. Replies land in m_replyWords and are
 * taken from the front, so reads must be collected in the order they were queued. SELECT and CSW
 * writes are skipped while their cached value is unchanged; a failed batch empties the queue and
 * forgets both caches. Block transfers, line sequences and resets go to m_channel as commands of
 * their own.
 */
#include "arm/dap/dapaccess.h"

#include "link/transport/communication.h"
#include "link/protocol/dapexception.h"
#include "link/protocol/protocol_singlewiresequencecmsisdap.h"
#include "link/protocol/protocolconfigurejtag.h"
#include "link/protocol/protocolconfigureswd.h"
#include "link/protocol/protocoldelay.h"
#include "link/protocol/protocolreset.h"
#include "link/protocol/protocoltransferarm.h"
#include "link/protocol/protocoltransferblockcmsisdap.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "base/statustable.h"

#include <QStringList>
#include <QtEndian>

namespace {

// DAP_Transfer request bits: 0 APnDP, 1 RnW, 3:2 A[3:2].
constexpr uint8_t kRequestAp = 0x01;
constexpr uint8_t kRequestRead = 0x02;

uint8_t dpRequest(uint32_t reg, bool read)
{
    return uint8_t((reg & 0x0C) + (read ? kRequestRead : 0));
}

// A read of the register at 0xFC gives 0x0C + 1 + 2 = 0x0F; its bank, 0xF0, travels in SELECT
// instead.
uint8_t apRequest(uint32_t reg, bool read)
{
    return uint8_t((reg & 0x0C) + kRequestAp + (read ? kRequestRead : 0));
}

// ABORT: STKCMPCLR, STKERRCLR, WDERRCLR, ORUNERRCLR.
constexpr uint32_t kAbortAllSticky = 0x1E;
constexpr uint32_t kAbortStkErrClr = 0x04;
// JTAG-DP CTRL/STAT: STICKYERR, STICKYCMP, STICKYORUN are write-one-to-clear.
constexpr uint32_t kCtrlStatStickyAll = 0x32;
constexpr uint32_t kCtrlStatStickyErr = 0x20;
// A failed status of the access port's transfers, as a DAP response other than OK gives.
constexpr int kTransferFailed = ProtocolCommand::kStatusBadReply;
// CTRL/STAT bits a write requests rather than clears: power-up requests, debug reset request,
// MASKLANE.
constexpr uint32_t kCtrlStatRequestBits = 0x54000F00;

// Idle cycles, WAIT retries and value-match retries of every transfer.
constexpr uint16_t kWaitRetries = 50;
// The reset pulse: the line is held this many microseconds.
constexpr uint32_t kResetPulseUs = 60000;

// 56 high bits, then the JTAG-to-SWD select code 0xE79E, least significant bit first.
const QByteArray kJtagToSwd = QByteArray::fromHex("ffffffffffffff9ee7");
// A line reset (56 high bits), then 8 idle (low) cycles, after which the DP must be read.
const QByteArray kSwdLineReset = QByteArray::fromHex("ffffffffffffff00");
// 56 high bits, then the SWD-to-JTAG select code 0xE73C.
const QByteArray kSwdToJtag = QByteArray::fromHex("ffffffffffffff3ce7");
// 61 high bits (TAP reset through Test-Logic-Reset), then 3 low bits.
const QByteArray kTapReset = QByteArray::fromHex("ffffffffffffff1f");

bool isTransportFailure(int status)
{
    return status == Status::DeviceConnectFailed || status == Status::Timeout;
}

} // namespace

DapAccess::DapAccess()
    : m_channel(0)
    , m_transfer(QSharedPointer<ProtocolTransferArm>::create())
{ }

DapAccess::~DapAccess() = default;

void DapAccess::setCommunication(Communication *transport)
{
    m_channel.setCommunication(transport);
}

// Returns true on failure, unlike the int statuses here, where 0 is success. The caches are
// dropped first because a new session cannot know what SELECT and CSW hold.
bool DapAccess::connect(uint32_t clockHz, uint32_t port)
{
    m_cachedCsw = kInvalid;
    m_cachedSelect = kInvalid;
    m_cswDefault = kCswDefault;
    m_ctrlStatRequests = 0;
    flush();
    m_channel.setPort(port);
    if (m_channel.connect(uint8_t(port)) != 0)
        return true;
    m_channel.swjClock(clockHz);
    m_channel.transferConfigure(0, kWaitRetries, 0);
    return false;
}

int DapAccess::disconnect()
{
    flush();
    return m_channel.disconnect();
}

int DapAccess::resetDebugPort()
{
    if (port() == TargetProtocol::PortSwd) {
        m_channel.enqueue(QSharedPointer<ProtocolConfigureSwd>::create(0));
        // The debug port leaves its line-reset state only once DPIDR is read.
        const bool deferred = m_deferred;
        // While deferred, switchToSwd() only enqueues its sequence, so the configuration, the line
        // reset and the DPIDR read leave in the single execute() of the flush below.
        m_deferred = true;
        switchToSwd(true);
        uint32_t dpidr = 0;
        queue(dpRequest(kDpIdr, true));
        m_deferred = deferred;
        int status = flush();
        if (status == 0)
            status = takeWord(dpidr);
        qCDebug(coredllCategory).noquote()
                << QStringLiteral("IDCODE(0x) : %1").arg(dpidr, 0, 16);
        if (status != 0)
            return status;
        m_channel.writeAbort(kAbortAllSticky, 0);
        return 0;
    }
    if (port() == TargetProtocol::PortJtag) {
        m_channel.enqueue(QSharedPointer<ProtocolConfigureJtag>::create(m_irLengths));
        const bool deferred = m_deferred;
        m_deferred = true;
        switchToJtag(true);
        m_deferred = deferred;
        int status = m_channel.execute();
        if (status != 0) {
            // A probe that answered refused the chain; one that did not has the link's reason.
            if (!Status::isProbeLost(status) && status != Status::DeviceCommunicationFailed)
                LastProblem::set(jtagChainRefusal(status));
            return status;
        }
        const uint32_t idCode = m_channel.idCode(0);
        qCDebug(coredllCategory).noquote()
                << QStringLiteral("IDCODE(0x) : %1").arg(idCode, 0, 16);
        queue(dpRequest(kDpCtrlStat, false), kCtrlStatStickyAll);
        return flushUnlessDeferred();
    }
    return 0;
}

QString DapAccess::jtagChainRefusal(int status) const
{
    QStringList lengths;
    // The cast keeps a length above 127 from printing as negative where char is signed. Bytes 4
    // and 5 give "2 devices with IR lengths 4, 5".
    for (const char length : m_irLengths)
        lengths.append(QString::number(uint8_t(length)));
    return QStringLiteral("the probe refused the JTAG scan chain the part's pack gives: %1 "
                          "device%2 with IR lengths %3 (status %4)")
            .arg(m_irLengths.size())
            .arg(m_irLengths.size() == 1 ? QString() : QStringLiteral("s"))
            .arg(lengths.join(QStringLiteral(", ")))
            .arg(status);
}

int DapAccess::sequence(const QByteArray &bits)
{
    m_channel.enqueue(QSharedPointer<Protocol_SingleWireSequenceCmsisdap>::create(bits));
    return m_deferred ? 0 : m_channel.execute();
}

int DapAccess::switchToSwd(bool lineReset)
{
    return sequence(lineReset ? kJtagToSwd + kSwdLineReset : kJtagToSwd);
}

int DapAccess::switchToJtag(bool tapReset)
{
    return sequence(tapReset ? kSwdToJtag + kTapReset : kSwdToJtag);
}

// Unlike stickyClear(), this goes through the ordinary queue and may wait there in deferred mode.
// On JTAG, remembered power-up requests of 0x50000000 make the written value 0x50000020. A port
// other than SWD or JTAG gives 0 with nothing queued.
int DapAccess::clearStickyErrors()
{
    if (port() == TargetProtocol::PortSwd)
        queue(dpRequest(kDpAbort, false), kAbortStkErrClr);
    else if (port() == TargetProtocol::PortJtag)
        // The power-up requests are bits of the same register: writing them 0 would power the
        // debug domain down.
        queue(dpRequest(kDpCtrlStat, false), m_ctrlStatRequests | kCtrlStatStickyErr);
    else
        return 0;
    return flushUnlessDeferred();
}

int DapAccess::stickyClear()
{
    // After a fault every later AP access faults until the sticky flags are cleared. The direct
    // abort command does it on SWD without a DAP_Transfer of its own.
    try {
        if (port() == TargetProtocol::PortSwd) {
            m_channel.writeAbort(kAbortAllSticky, 0);
            return 0;
        }
        if (port() == TargetProtocol::PortJtag) {
            // Sent by execute() rather than flush(), whose failure path would lead back into this
            // method. When afterFailedFlush() calls, m_transfer is a fresh one, so no other
            // request goes along.
            m_transfer->addRequest(dpRequest(kDpCtrlStat, false),
                                   m_ctrlStatRequests | kCtrlStatStickyAll);
            m_channel.enqueue(m_transfer);
            const int status = m_channel.execute();
            if (status != 0)
                m_transfer = QSharedPointer<ProtocolTransferArm>::create();
            m_transfer->getResponse();
            return status;
        }
    } catch (const DapException &) {
        return Status::Failed;
    }
    return 0;
}

int DapAccess::setResetLine(uint8_t level)
{
    qCDebug(coredllCategory).noquote() << (level ? "reset ON" : "reset OFF");
    m_channel.enqueue(QSharedPointer<ProtocolReset>::create(level));
    return m_deferred ? 0 : m_channel.execute();
}

// The two line changes and the delay form one batch: only the last setResetLine() executes, so the
// 60000 microseconds pass between them in the same run of commands. Requests still waiting in
// m_transfer are not part of it.
int DapAccess::pulseReset()
{
    const bool deferred = m_deferred;
    m_deferred = true;
    setResetLine(1);
    m_channel.enqueue(QSharedPointer<ProtocolDelay>::create(kResetPulseUs));
    m_deferred = false;
    const int status = setResetLine(0);
    m_deferred = deferred;
    return status;
}

// Sends nothing itself: AP 1 sets m_apSelect to 0x01000000, which the next bringSelect() finds
// different from the cached SELECT and queues. Each access port has its own CSW, so the cached one
// no longer applies.
void DapAccess::selectAp(uint8_t ap)
{
    m_apSelect = uint32_t(ap) << 24;
    m_cachedCsw = kInvalid;
}

void DapAccess::queue(uint8_t request, uint32_t value)
{
    m_transfer->addRequest(request, value);
}

int DapAccess::flushUnlessDeferred()
{
    return m_deferred ? 0 : flush();
}

bool DapAccess::ackHidesFaults() const
{
    // A JTAG-DP acknowledges a failed access as OK: only CTRL/STAT.STICKYERR tells.
    return port() == TargetProtocol::PortJtag;
}

// The last word is the CTRL/STAT read that ended the batch. It is removed so that callers find
// only their own words: after two reads 12 bytes arrive and 8 remain.
int DapAccess::takeStickyCheck(QByteArray &words)
{
    if (words.size() < 4)
        return Status::Failed;
    const uint32_t ctrlStat = qFromLittleEndian<uint32_t>(words.constData() + words.size() - 4);
    words.chop(4);
    return (ctrlStat & kCtrlStatStickyErr) ? kTransferFailed : 0;
}

// Sends the queue and replaces m_replyWords with the new replies; words not yet collected are lost
// at that point. With an empty queue it returns before touching them, which lets several Collect
// reads in a row each take the next word of one batch.
int DapAccess::flush()
{
    if (m_transfer->getRequestLength() == 0)
        return 0;
    const bool check = ackHidesFaults();
    if (check)
        queue(dpRequest(kDpCtrlStat, true));
    m_replyWords.clear();
    m_transfer->getResponse();
    m_channel.enqueue(m_transfer);
    int status = 0;
    try {
        status = m_channel.execute();
    } catch (const DapException &e) {
        afterFailedFlush(Status::Failed);
        throw DapException(QStringLiteral("Flush error!"),
                           e.isCodeZero() ? 0 : DapException::kFlushFailed);
    }
    // Taken even from a failed batch, and before afterFailedFlush() replaces m_transfer: words
    // read ahead of the failing request can still be collected.
    m_replyWords = m_transfer->getResponse();
    if (check && status == 0)
        status = takeStickyCheck(m_replyWords);
    m_lastFlushStatus = status;
    if (status != 0)
        afterFailedFlush(status);
    return status;
}

void DapAccess::afterFailedFlush(int status)
{
    // The error text belongs to the old command, so it is logged before m_transfer is replaced.
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("DAP transfer failed with %1: %2")
                       .arg(status)
                       .arg(m_transfer->errorString());
    // What the stopped batch did not send is dropped with the command; what the target holds in
    // SELECT and CSW is no longer known.
    m_transfer = QSharedPointer<ProtocolTransferArm>::create();
    m_cachedCsw = kInvalid;
    m_cachedSelect = kInvalid;
    if (!isTransportFailure(status))
        stickyClear();
}

// Only the change from deferred to direct sends anything. Its result is the status of that batch,
// which is where a failure of writes queued meanwhile shows, as those calls returned 0.
int DapAccess::setDeferred(bool deferred)
{
    const bool was = m_deferred;
    m_deferred = deferred;
    return (was && !deferred) ? flush() : 0;
}

int DapAccess::takeWord(uint32_t &value)
{
    // A missing word is put down to the last batch's failure; if that batch reported success, the
    // short reply itself is the error. The value stays unchanged.
    if (m_replyWords.size() < 4)
        return m_lastFlushStatus != 0 ? m_lastFlushStatus : int(Status::Failed);
    value = qFromLittleEndian<uint32_t>(m_replyWords.constData());
    m_replyWords.remove(0, 4);
    return 0;
}

int DapAccess::finishRead(DapAccessMode mode, uint32_t &value)
{
    if (mode == DapAccessMode::Queue)
        return flushUnlessDeferred();
    // A ReadNow issued while other reads are still queued would receive the oldest word, so those
    // must be collected first.
    const int sent = flush();
    uint32_t word = 0;
    const int status = takeWord(word);
    if (status != 0)
        return status;
    // ReadNow reports a failed batch even if a word arrived; Collect accepts the word, since the
    // failure may belong to a later request.
    if (sent != 0 && mode == DapAccessMode::ReadNow)
        return sent;
    value = word;
    return flushUnlessDeferred();
}

int DapAccess::bringSelect(uint32_t value)
{
    if (value == m_cachedSelect)
        return 0;
    // Updated when the write is queued, not when it is sent, so later accesses of the same batch
    // can rely on it; a failed batch invalidates it. The write stays in the queue to travel with
    // the access that needs it.
    m_cachedSelect = value;
    queue(dpRequest(kDpSelect, false), value);
    return 0;
}

int DapAccess::bringCsw(uint32_t value)
{
    if (value == m_cachedCsw)
        return 0;
    m_cachedCsw = value;
    queue(apRequest(kApCsw, false), value);
    return 0;
}

int DapAccess::readDp(uint8_t reg, DapAccessMode mode, uint32_t &value)
{
    if (mode != DapAccessMode::Collect)
        queue(dpRequest(reg, true));
    return finishRead(mode, value);
}

int DapAccess::writeDp(uint32_t reg, uint32_t value)
{
    if ((reg & 0x0C) == kDpSelect) {
        // Only the bank bits 7:4 come from the caller; the access port field is the one from
        // selectAp(). With access port 0, 0x010000F0 becomes 0x000000F0.
        value = (value & 0xF0) | m_apSelect;
        if (value == m_cachedSelect)
            return 0;
        m_cachedSelect = value;
    }
    // Remembered for the sticky clears on JTAG, which must write these bits back. 0x50000F32 is
    // kept as 0x50000F00, without the write-one-to-clear bits.
    if ((reg & 0x0C) == kDpCtrlStat)
        m_ctrlStatRequests = value & kCtrlStatRequestBits;
    queue(dpRequest(reg, false), value);
    return flushUnlessDeferred();
}

int DapAccess::readAp(uint32_t reg, DapAccessMode mode, uint32_t &value)
{
    if (mode != DapAccessMode::Collect) {
        bringSelect((reg & 0xF0) | m_apSelect);
        queue(apRequest(reg, true));
    }
    return finishRead(mode, value);
}

int DapAccess::writeAp(uint32_t reg, uint32_t value)
{
    bringSelect((reg & 0xF0) | m_apSelect);
    if ((reg & 0xFC) == kApCsw) {
        if (value == m_cachedCsw)
            return 0;
        m_cachedCsw = value;
    }
    queue(apRequest(reg, false), value);
    return flushUnlessDeferred();
}

namespace {

uint32_t sizeField(uint32_t bits)
{
    // The CSW Size values for byte, halfword and word. They are ORed into m_cswDefault, so its
    // Size field must be 0.
    return bits == 8 ? 0 : bits == 16 ? 1 : 2;
}

// Byte lanes: an 8-bit access uses lane (address & 3), a 16-bit one lanes (address & 2).
int laneShift(uint32_t address, uint32_t bits)
{
    if (bits == 8)
        return int(address & 3) * 8;
    if (bits == 16)
        return int(address & 2) * 8;
    return 0;
}

} // namespace

int DapAccess::readMem(uint32_t address, uint32_t bits, DapAccessMode mode, uint32_t &value)
{
    if (mode != DapAccessMode::Collect) {
        // CSW, TAR and DRW are in bank 0, so SELECT is brought to the bare access port value
        // first. TAR is written for every access, so none depends on where auto-increment left it.
        bringSelect(m_apSelect);
        bringCsw(m_cswDefault | sizeField(bits));
        queue(apRequest(kApTar, false), address);
        queue(apRequest(kApDrw, true));
    }
    uint32_t word = 0;
    const int status = finishRead(mode, word);
    if (status != 0 || mode == DapAccessMode::Queue)
        return status;
    // The lane comes from this call's address and bits, so a Collect must repeat those of its
    // Queue call. A halfword at 0x20000002 in the word 0xBE004770 gives 0xBE00.
    value = bits == 32 ? word
                       : (word >> laneShift(address, bits)) & (bits == 8 ? 0xFFu : 0xFFFFu);
    return 0;
}

int DapAccess::writeMem(uint32_t address, uint32_t value, uint8_t bits)
{
    bringSelect(m_apSelect);
    bringCsw(m_cswDefault | sizeField(bits));
    queue(apRequest(kApTar, false), address);
    // The value moves to its byte lane: 0xBE00 for a halfword at 0x20000002 goes to DRW as
    // 0xBE000000.
    queue(apRequest(kApDrw, false), value << laneShift(address, bits));
    return flushUnlessDeferred();
}

bool DapAccess::forEachPage(uint32_t address, uint32_t words, uint32_t page,
                            const std::function<void(uint32_t, uint32_t, uint32_t)> &add)
{
    uint32_t first = 0;
    while (first < words) {
        // TAR auto-increment wraps at a page end, so a block must stop there. From 0x200003F8 with
        // page 1024, 4 words split into 2 words there and 2 at 0x20000400. Page 0 means no split.
        const uint32_t room = page == 0 ? words - first : (page - address % page) / 4;
        // At least one word keeps the loop moving when fewer than 4 bytes are left before the
        // boundary.
        const uint32_t count = qMin(words - first, qMax<uint32_t>(room, 1));
        if (count > kMaxBlockWords)
            return false;
        add(address, first, count);
        address += count * 4;
        first += count;
    }
    return true;
}

// Two pages become the batch m_transfer with the first TAR, block 1, a new transfer with the
// second TAR, block 2. TAR must reach the target just before its block, and a transfer already
// enqueued cannot take the next page's requests, so each page starts another one.
int DapAccess::runBlocks(const QList<BlockPage> &pages)
{
    // Reads queued before the blocks travel with the first page; their words are collected as
    // after a flush.
    m_replyWords.clear();
    m_transfer->getResponse();
    const QSharedPointer<ProtocolTransferArm> first = m_transfer;
    for (const BlockPage &page : pages) {
        bringSelect(m_apSelect);
        bringCsw(m_cswDefault | 2);
        queue(apRequest(kApTar, false), page.address);
        m_channel.enqueue(m_transfer);
        m_channel.enqueue(page.block);
        m_transfer = QSharedPointer<ProtocolTransferArm>::create();
    }
    m_transfer = first;
    // A JTAG-DP acknowledges a failed access as OK: the batch ends with a CTRL/STAT read, whose
    // STICKYERR tells of a failure on any page.
    QSharedPointer<ProtocolTransferArm> check;
    if (ackHidesFaults()) {
        check = QSharedPointer<ProtocolTransferArm>::create();
        check->addRequest(dpRequest(kDpCtrlStat, true), 0);
        m_channel.enqueue(check);
    }
    int status = 0;
    try {
        status = m_channel.execute();
    } catch (const DapException &) {
        afterFailedFlush(Status::Failed);
        throw DapException(QStringLiteral("Transfer block error!"), DapException::kCommandFailed);
    }
    m_replyWords = first->getResponse();
    if (check && status == 0) {
        QByteArray words = check->getResponse();
        status = takeStickyCheck(words);
    }
    m_lastFlushStatus = status;
    if (status != 0)
        afterFailedFlush(status);
    return status;
}

// Page 0 sends a single block, so the caller must keep the range inside one TAR auto-increment
// page.
int DapAccess::readBlock(uint32_t address, uint32_t words, uint8_t *buffer)
{
    return readBlocks(address, words, buffer, 0);
}

int DapAccess::writeBlock(uint32_t address, const uint32_t *words, uint32_t count)
{
    return writeBlocks(address, words, count, 0);
}

int DapAccess::readBlocks(uint32_t address, uint32_t words, uint8_t *buffer, uint32_t page)
{
    if (words == 0)
        return 0;
    QList<BlockPage> pages;
    QList<uint32_t> firstWords;
    const bool fits
            = forEachPage(address, words, page, [&](uint32_t at, uint32_t first, uint32_t count) {
                  auto block = QSharedPointer<ProtocolTransferBlockCmsisdap>::create();
                  block->setRead(apRequest(kApDrw, true), uint16_t(count));
                  pages.append({at, block});
                  firstWords << first;
              });
    // The pages are only collected so far, so a block over kMaxBlockWords is refused before
    // anything is sent.
    if (!fits)
        return Status::Failed;
    int status = runBlocks(pages);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // A page ends where the next begins: for 4 words with firstWords 0 and 2, each page has 8
        // bytes and the second goes to buffer + 8.
        const uint32_t end = i + 1 < firstWords.size() ? firstWords.at(i + 1) : words;
        const size_t bytes = size_t(end - firstWords.at(i)) * 4;
        const QByteArray data = pages.at(i).block->getResponse();
        // What arrived is copied even after a failure, so the buffer may be partly filled.
        memcpy(buffer + size_t(firstWords.at(i)) * 4, data.constData(),
               qMin(size_t(data.size()), bytes));
        if (status == 0 && size_t(data.size()) < bytes)
            status = Status::Failed;
    }
    return status;
}

int DapAccess::writeBlocks(uint32_t address, const uint32_t *words, uint32_t count, uint32_t page)
{
    if (count == 0)
        return 0;
    QList<BlockPage> pages;
    const bool fits
            = forEachPage(address, count, page, [&](uint32_t at, uint32_t first, uint32_t n) {
                  auto block = QSharedPointer<ProtocolTransferBlockCmsisdap>::create();
                  block->setWrite(apRequest(kApDrw, false),
                                  QList<uint32_t>(words + first, words + first + n));
                  pages.append({at, block});
              });
    return fits ? runBlocks(pages) : int(Status::Failed);
}

void DapAccess::setClock(uint32_t hertz)
{
    // Requests queued so far still run at the old clock.
    flush();
    m_channel.swjClock(hertz);
}

// The vendor commands bypass m_transfer: queued requests are neither sent first nor dropped.
int DapAccess::readCoreRegisterFast(uint8_t reg, uint32_t &value)
{
    return m_channel.vendorCommand80(reg, value);
}

int DapAccess::readAllCoreRegistersFast(QList<uint32_t> &values)
{
    return m_channel.vendorCommand81(values);
}

int DapAccess::exchange(const QByteArray &request, QByteArray &reply)
{
    reply.clear();
    Communication *transport = m_channel.getCommunication();
    if (!transport)
        return Status::DeviceConnectFailed;
    return transport->transfer(request, reply);
}

// Goes straight to the channel, so a caller that depends on queued requests must flush() first.
int DapAccess::rawTransfer(const uint8_t *request, uint8_t *reply, uint16_t requestLength,
                           uint16_t replyLength)
{
    return m_channel.rawTransfer(request, reply, requestLength, replyLength);
}
