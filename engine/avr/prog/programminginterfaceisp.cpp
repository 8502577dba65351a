/*
 * Programs AVR parts over the ISP port by packing four-byte serial programming instructions into
 * probe transfers. Each operation builds a transfer, and most pass it to send(), which queues it
 * and picks the data bytes out of the answers. Entry succeeds only when the part echoes the
 * programming enable; a debugWIRE part that stays silent is first switched out of that mode and
 * tried again. Waits after page, EEPROM and some fuse writes are queued for the probe, while erase
 * and power switching pause the calling thread. Flash addresses count words, whereas lengths and
 * progress count bytes.
 */
#include "avr/prog/programminginterfaceisp.h"

#include "link/protocol/dapexception.h"
#include "link/commands/powercommands.h"
#include "link/protocol/protocolconfigure.h"
#include "link/protocol/protocolconfigureupdi.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"
#include "base/firstfailure.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/statustable.h"

#include <algorithm>

namespace {
// Extended-transfer requests on the ISP and debugWIRE ports.
constexpr uint8_t kSend = 12;
constexpr uint8_t kSendAndAnswer = 14;
constexpr uint8_t kWait = 29;
constexpr uint8_t kLineControl = 13;
constexpr uint8_t kLineByte = 4;

// The serial programming instructions' first bytes; the other three bytes travel in the value.
constexpr uint8_t kProgrammingEnable = 0xAC;
constexpr uint8_t kEnableEcho = 0x53;
constexpr uint8_t kChipErase = 0xAC;
constexpr uint8_t kChipEraseSecond = 0x80;
constexpr uint8_t kLoadExtendedAddress = 0x4D;
constexpr uint8_t kLoadPageHigh = 0x48;
constexpr uint8_t kLoadPageLow = 0x40;
constexpr uint8_t kReadFlashHigh = 0x28;
constexpr uint8_t kReadFlashLow = 0x20;
constexpr uint8_t kReadEeprom = 0xA0;
constexpr uint8_t kReadSignature = 0x30;
constexpr uint8_t kReadFuseLow = 0x50;
constexpr uint8_t kReadFuseHigh = 0x58;
constexpr uint8_t kReadFuseExtended = 0x50;
constexpr uint8_t kWritePage = 0x4C;
constexpr uint8_t kWriteEeprom = 0xC0;
constexpr uint8_t kWriteFuse = 0xAC;
// Indexed by the fuse's position in the image: low, high, extended. The two read tables below use
// the same order and must be kept in step with it.
constexpr uint8_t kWriteFuseSecond[ProgrammingInterfaceISP::kMaxFuses] = {0xA0, 0xA8, 0xA4};
// First and second byte belong together: 50 00 reads the low fuse, 58 08 the high one and 50 08
// the extended one. Low and extended share their first byte and differ only in the second.
constexpr uint8_t kReadFuseFirst[ProgrammingInterfaceISP::kMaxFuses]
        = {kReadFuseLow, kReadFuseHigh, kReadFuseExtended};
constexpr uint8_t kReadFuseSecond[ProgrammingInterfaceISP::kMaxFuses] = {0x00, 0x08, 0x08};

// Waits the probe carries out, in microseconds.
constexpr uint32_t kFuseWaitUs = 5000;
constexpr uint32_t kEepromByteWaitUs = 9000;
constexpr uint32_t kPageWaitUs = 4500;
constexpr uint32_t kDebugWireBreakWaitUs = 10000;
// Pauses of the calling thread, in milliseconds.
constexpr int kEraseMs = 50;
constexpr int kAfterLineControlMs = 100;
constexpr int kAfterDisableMs = 10;
constexpr int kPowerSwitchMs = 10;
constexpr int kPowerUpMs = 60;

constexpr uint32_t kLineControlStep = 2;
constexpr uint8_t kDisableDebugWire = 0x06;
// Reads are sent every 8192 addresses.
constexpr uint32_t kReadBatchMask = 0x1FFF;
constexpr int kDebugWireInterface = 4;
constexpr float kLowSupplyVolts = 3.3f;
constexpr float kHighSupplyVolts = 5.0f;

// Bytes 2, 3 and 4 of an instruction as the request value carries them.
uint32_t operand(uint8_t second, uint8_t third = 0, uint8_t fourth = 0)
{
    // The second instruction byte sits in the lowest bits: A0 00 62 becomes 0x006200A0. The top
    // eight bits stay zero.
    return uint32_t(second) | uint32_t(third) << 8 | uint32_t(fourth) << 16;
}

// Load extended address: 4D 00 E 00.
uint32_t extendedAddress(uint32_t address)
{
    // Only address bits 16 to 23 are carried: word address 0x12345 gives 1 as the third
    // instruction byte, which selects the second block of 64K words.
    return operand(0, uint8_t(address >> 16));
}
} // namespace

ProgrammingInterfaceISP::ProgrammingInterfaceISP(QObject *parent, AvrMcuParameters *parameters)
    : ProgrammingInterfaceAvr(parent, parameters)
{ }

ProgrammingInterfaceISP::~ProgrammingInterfaceISP() = default;

// Needs a protocol object already set. It runs after each connect to the ISP port, and again after
// the debugWIRE exit, because that exit configures the port differently.
void ProgrammingInterfaceISP::configureProtocol()
{
    ProtocolConfigure configuration(8, 32, 0, 0);
    m_protocol->configure(configuration);
}

// Queues the transfer and, when out is given, appends one data byte per answered instruction.
// Nothing is cleared here, so a caller can collect several batches in the same array.
int ProgrammingInterfaceISP::send(const QSharedPointer<ProtocolTransfer1> &transfer,
                                  QByteArray *out)
{
    const int status = m_protocol->enqueue(transfer, true);
    const QByteArray answers = transfer->getResponse();
    if (out) {
        // Answers come in groups of four bytes with the data byte at index 2: eight answer bytes
        // yield those at 2 and 6. A group cut off before its third byte adds nothing.
        for (int at = 2; at < answers.size(); at += 4)
            out->append(answers.at(at));
    }
    return status;
}

// Reports two separate things: the status of the transfer, and through echoed whether the part
// answered. It reads the response itself instead of using send() because the echo sits at index 1,
// one before the place where data bytes are found.
int ProgrammingInterfaceISP::programmingEnable(bool *echoed)
{
    auto transfer = makeProtocolTransfer1(0, 4);
    transfer->addRequest(kSendAndAnswer, kProgrammingEnable, operand(kEnableEcho));
    const int status = m_protocol->enqueue(transfer, true);
    const QByteArray answer = transfer->getResponse();
    *echoed = answer.size() >= 2 && uint8_t(answer.at(1)) == kEnableEcho;
    return status;
}

int ProgrammingInterfaceISP::enterProgrammingMode(int protocol, int programmingType)
{
    Q_UNUSED(programmingType);
    m_protocol->connect(uint8_t(protocol));
    configureProtocol();
    bool echoed = false;
    // The returned status is not used at this point; the echo alone decides whether the part is in
    // programming mode.
    programmingEnable(&echoed);
    if (echoed)
        return Status::Success;
    // Only parts with the debugWIRE interface get a second attempt. For the others a missing echo
    // ends the entry with a failure.
    if (m_parameters->interfaceType != kDebugWireInterface) {
        qCWarning(coredllCategory, "The part did not answer the programming enable");
        return Status::TargetConnectFailed;
    }
    return leaveDebugWire(protocol, &echoed);
}

// A part in debugWIRE mode ignores the ISP lines: a break and the command byte 0x06 on the
// debugWIRE line turn debugWIRE off until the next power-off, and the entry is tried again.
int ProgrammingInterfaceISP::leaveDebugWire(int protocol, bool *echoed)
{
    int status = m_protocol->disconnect();
    // From here on each step is an argument of firstFailure(), so it runs even when an earlier one
    // returned a failure. That way the sequence still gets back to the ISP port, unless a step
    // throws.
    status = firstFailure(status, m_protocol->connect(kDebugWirePort));
    ProtocolConfigureUpdi line(8, 8, 0, 0, 0, 0, 1, 40000);
    m_protocol->configure(line);
    auto breakTransfer = makeProtocolTransfer1(0, 4);
    // The wait is queued ahead of the line control request in the same transfer, so the probe does
    // the timing between them without a round trip to the host.
    breakTransfer->addRequest(kWait, 0, kDebugWireBreakWaitUs);
    breakTransfer->addRequest(kLineControl, 0, kLineControlStep);
    status = firstFailure(status, send(breakTransfer));
    sleep(kAfterLineControlMs);
    auto disable = makeProtocolTransfer1(0, 4);
    disable->addRequest(kLineByte, 0, kDisableDebugWire);
    status = firstFailure(status, send(disable));
    sleep(kAfterDisableMs);
    status = firstFailure(status, m_protocol->disconnect());
    status = firstFailure(status, m_protocol->connect(uint8_t(protocol)));
    // The port was set up for the debugWIRE line above, so the ISP configuration must be restored
    // before the programming enable is sent again.
    configureProtocol();
    status = firstFailure(status, programmingEnable(echoed));
    if (!*echoed) {
        qCWarning(coredllCategory,
                  "The part did not answer the programming enable after the "
                  "debugWIRE exit");
        return Status::TargetConnectFailed;
    }
    // The part has answered, but a failure status from an earlier step is still passed on, so an
    // echo alone does not make the result 0.
    return status;
}

int ProgrammingInterfaceISP::exitProgrammingMode()
{
    // A probe error that would otherwise travel as DapException becomes a plain failure status, so
    // leaving programming mode does not throw it at the caller.
    try {
        return m_protocol->disconnect();
    } catch (const DapException &) {
        return Status::Failed;
    }
}

int ProgrammingInterfaceISP::setClock(uint32_t hertz)
{
    return m_protocol->swjClock(hertz);
}

// Reads flash by words or EEPROM by bytes into out, starting from an empty array. Instructions are
// collected and sent in batches; when a batch fails, the remaining ones are skipped and out keeps
// what had arrived so far.
int ProgrammingInterfaceISP::readMemory(uint32_t address, uint32_t length, bool flash,
                                        QByteArray &out)
{
    out.clear();
    // One address covers two bytes of flash but one of EEPROM, so taken moves by the step while
    // address moves by one. A flash read of 6 bytes from word 0x100 covers words 0x100 to 0x102.
    const uint32_t step = flash ? 2 : 1;
    auto transfer = makeProtocolTransfer1(0, 4);
    bool pending = false;
    int status = Status::Success;
    for (uint32_t taken = 0; taken < length; taken += step, ++address) {
        // The read instruction carries just 16 address bits, so the upper bits are loaded whenever
        // the loop meets a multiple of 0x10000, address 0 included.
        if ((address & 0xFFFF) == 0)
            transfer->addRequest(kSend, kLoadExtendedAddress, extendedAddress(address));
        const uint32_t where = operand(uint8_t(address >> 8), uint8_t(address));
        if (flash) {
            // Low byte before high byte: the answers are appended in request order, and this gives
            // the byte order of the image.
            transfer->addRequest(kSendAndAnswer, kReadFlashLow, where);
            transfer->addRequest(kSendAndAnswer, kReadFlashHigh, where);
        } else {
            transfer->addRequest(kSendAndAnswer, kReadEeprom, where);
        }
        pending = true;
        // Batches end at multiples of 8192 addresses, not after a fixed count. A read starting at
        // 0x1F00 sends its first 256 addresses alone, then full batches; a full flash batch brings
        // 16384 bytes.
        if (((address + 1) & kReadBatchMask) == 0) {
            status = send(transfer, &out);
            pending = false;
            transfer = makeProtocolTransfer1(0, 4);
            if (status != Status::Success)
                return status;
        }
        addProgress(int(step));
    }
    // Sends what is left after the last full batch. When the read ended exactly on a batch
    // boundary, or the length is 0, no empty transfer goes out.
    if (pending)
        status = send(transfer, &out);
    // A program memory read of an odd length reads its last word whole: only the bytes asked
    // for are handed back.
    if (uint32_t(out.size()) > length)
        out.truncate(int(length));
    return status;
}

int ProgrammingInterfaceISP::readFlash(MemoryBuffer *buffer)
{
    QByteArray bytes;
    const int status = readMemory(buffer->getStartAddress(), uint32_t(buffer->getData().size()),
                                  true, bytes);
    // Done on failure too, so a read that broke off leaves the buffer shorter than it was. Callers
    // must look at the status before relying on its size.
    buffer->setData(bytes);
    return status;
}

int ProgrammingInterfaceISP::readEeprom(MemoryBuffer *buffer)
{
    QByteArray bytes;
    const int status = readMemory(buffer->getStartAddress(), uint32_t(buffer->getData().size()),
                                  false, bytes);
    buffer->setData(bytes);
    return status;
}

int ProgrammingInterfaceISP::readFuses(MemoryBuffer *buffer)
{
    const int n = int(buffer->getData().size());
    // The fuse tables have kMaxFuses entries, so this check also keeps the index below in range.
    if (n > kMaxFuses) {
        qCWarning(coredllCategory, "%d fuse bytes asked; ISP reads at most %d", n, kMaxFuses);
        return Status::ReadFailed;
    }
    auto transfer = makeProtocolTransfer1(0, 4);
    // At least one request is sent: with an empty buffer the low fuse is still read, and its
    // answer is put into the buffer.
    for (int i = 0; i < std::max(n, 1); ++i)
        transfer->addRequest(kSendAndAnswer, kReadFuseFirst[i], operand(kReadFuseSecond[i]));
    QByteArray fuses;
    const int status = send(transfer, &fuses);
    buffer->setData(fuses);
    addProgress(n);
    return status;
}

int ProgrammingInterfaceISP::readSignature(MemoryBuffer *buffer)
{
    auto transfer = makeProtocolTransfer1(0, 4);
    // The third instruction byte selects signature byte 0, 1 or 2. Three are requested whatever
    // the buffer's size, and their answers replace its contents.
    for (uint8_t i = 0; i < 3; ++i)
        transfer->addRequest(kSendAndAnswer, kReadSignature, operand(0, i));
    QByteArray signature;
    const int status = send(transfer, &signature);
    buffer->setData(signature);
    return status;
}

int ProgrammingInterfaceISP::eraseChip()
{
    auto transfer = makeProtocolTransfer1(0, 4);
    transfer->addRequest(kSendAndAnswer, kChipErase, operand(kChipEraseSecond));
    const int status = send(transfer);
    // The part needs time to finish erasing before it takes another instruction. The pause is made
    // on the calling thread and also follows a failure status.
    sleep(kEraseMs);
    return status;
}

int ProgrammingInterfaceISP::writeFuses(MemoryBuffer *buffer)
{
    const QByteArray &fuses = buffer->getData();
    const int n = int(fuses.size());
    if (n > kMaxFuses) {
        qCWarning(coredllCategory, "%d fuse bytes to write; ISP writes at most %d", n, kMaxFuses);
        return Status::ReadFailed;
    }
    auto transfer = makeProtocolTransfer1(0, 4);
    for (int i = 0; i < n; ++i) {
        // The value travels as the fourth instruction byte: a low fuse of 0x62 goes out as AC A0
        // 00 62. All fuses share one transfer, in the order low, high, extended.
        transfer->addRequest(kSend, kWriteFuse,
                             operand(kWriteFuseSecond[i], 0, uint8_t(fuses.at(i))));
        // The low and high fuse cells take their programming time on the probe's clock.
        if (i < 2)
            transfer->addRequest(kWait, 0, kFuseWaitUs);
    }
    // An empty image counts as written, and no transfer is sent for it.
    const int status = n ? send(transfer) : int(Status::Success);
    addProgress(n);
    return status;
}

int ProgrammingInterfaceISP::writeFlash(MemoryBuffer *buffer)
{
    const uint32_t pageSize = m_parameters->flashPageSize;
    uint32_t word = buffer->getStartAddress();
    // The page loop loads whole words: a page of fewer than two bytes, or of an odd number,
    // would never advance through the image.
    if (pageSize < 2 || pageSize % 2 != 0 || word % pageSize != 0) {
        qCWarning(coredllCategory, "Flash page size %u does not fit the start 0x%X", pageSize,
                  word);
        return Status::WriteFailed;
    }
    const QByteArray &data = buffer->getData();
    const int n = int(data.size());
    int status = Status::Success;
    int offset = 0;
    // Supplies the next image byte, or 0xFF past the end. The offset moves on in both cases, so it
    // advances by whole pages: 130 bytes with a page size of 128 make two pages, the second with 2
    // data bytes and 126 of fill.
    auto next
            = [&]() { return offset < n ? uint8_t(data.at(offset++)) : (++offset, uint8_t(0xFF)); };
    while (offset < n) {
        auto transfer = makeProtocolTransfer1(0, 4);
        // Tested only at the start of a page, which is enough as long as each 64K-word boundary is
        // also a page start. A change to the page stepping must keep that true.
        if ((word & 0xFFFF) == 0)
            transfer->addRequest(kSend, kLoadExtendedAddress, extendedAddress(word));
        uint32_t lastWord = word;
        uint8_t lastByte = 0xFF;
        for (uint32_t w = 0; w < pageSize / 2; ++w, ++word) {
            const uint8_t low = next();
            const uint8_t high = next();
            // The part's page buffer takes the low byte of a word before the high byte, so these
            // two requests must stay in this order.
            transfer->addRequest(kSend, kLoadPageLow,
                                 operand(uint8_t(word >> 8), uint8_t(word), low));
            transfer->addRequest(kSend, kLoadPageHigh,
                                 operand(uint8_t(word >> 8), uint8_t(word), high));
            lastWord = word;
            lastByte = high;
        }
        // After the loop word already points at the next page, so the write uses the last address
        // loaded. With 128-byte pages from word 0, that is word 63, while word is 64.
        transfer->addRequest(kSend, kWritePage,
                             operand(uint8_t(lastWord >> 8), uint8_t(lastWord), lastByte));
        transfer->addRequest(kWait, 0, kPageWaitUs);
        // A failed page does not end the loop: later pages are still sent, and the failure is kept
        // for the result.
        status = firstFailure(status, send(transfer));
        addProgress(int(pageSize));
    }
    return status;
}

int ProgrammingInterfaceISP::writeEeprom(MemoryBuffer *buffer)
{
    const QByteArray &data = buffer->getData();
    // An empty image passes this test as well. Nothing is sent in either case, so the EEPROM keeps
    // its contents, and progress does not advance.
    if (std::all_of(data.begin(), data.end(), [](char b) { return uint8_t(b) == 0xFF; })) {
        qCDebug(coredllCategory, "The EEPROM image is blank (all 0xFF) and is not written");
        return Status::Success;
    }
    uint32_t address = buffer->getStartAddress();
    int status = Status::Success;
    // Each byte gets its own transfer with its own wait, so the cell has time to program before
    // the next write instruction. Once an image is not blank, its 0xFF bytes are written like the
    // others.
    for (char byte : data) {
        auto transfer = makeProtocolTransfer1(0, 4);
        if ((address & 0xFFFF) == 0)
            transfer->addRequest(kSend, kLoadExtendedAddress, extendedAddress(address));
        transfer->addRequest(kSend, kWriteEeprom,
                             operand(uint8_t(address >> 8), uint8_t(address), uint8_t(byte)));
        transfer->addRequest(kWait, 0, kEepromByteWaitUs);
        status = firstFailure(status, send(transfer));
        addProgress(1);
        ++address;
    }
    return status;
}

int ProgrammingInterfaceISP::resetTarget()
{
    return pulseResetLine();
}

// Switches the probe's target supply off and, when that took the part's power, on again at the
// voltage it had (3.3 V, or 5.0 V for a part that needs more, when that is not known; never
// above the part's maximum). A part with its own supply must be power-cycled by hand: 65.
int ProgrammingInterfaceISP::powerCycleTarget()
{
    float before = 0.0f;
    // The earlier voltage counts as known only when it lies in the part's range, since it may be
    // used below as the voltage to restore.
    const bool known = readTargetVolts(&before) && before >= m_parameters->voltageMin
            && before <= m_parameters->voltageMax;
    sleep(kPowerSwitchMs);
    const int off = m_powerCommands->switchPower(kTargetSupply, 0);
    sleep(kPowerSwitchMs);
    float volts = 0.0f;
    if (!readTargetVolts(&volts)) {
        qCWarning(coredllCategory,
                  "The target voltage could not be read after switching the "
                  "supply off; the supply stays off");
        return Status::PowerVccReadingsFailed;
    }
    // A reading below the minimum shows that the probe was powering the part. For a part rated 1.8
    // V to 5.5 V, 0.1 V leads to a restart here, while 3.3 V means another supply holds it up and
    // the user must switch it.
    if (m_parameters->voltageMin > volts) {
        // This closes the connection before power returns, so programming mode has to be entered
        // again afterwards.
        const int disconnected = m_protocol->disconnect();
        sleep(kPowerSwitchMs);
        // The voltage set on the supply comes back, not the reading: a reading carries the
        // measurement error, which would add up over repeated cycles.
        const std::optional<float> set = m_powerCommands->voltageSet(kTargetSupply);
        const bool setFits = set && *set >= m_parameters->voltageMin
                && *set <= m_parameters->voltageMax;
        // Preference runs from the set voltage to the earlier reading and then to a default. With
        // neither known, a part with a minimum of 1.8 V gets 3.3 V, and one with 4.5 V gets 5.0 V.
        float supply = setFits ? *set
                : known        ? before
                               : (kLowSupplyVolts >= m_parameters->voltageMin ? kLowSupplyVolts
                                                                              : kHighSupplyVolts);
        // This matters only for the defaults, as the other two choices were already checked
        // against the range: a part limited to 3.0 V gets 3.0 V instead of 3.3 V.
        supply = std::min(supply, m_parameters->voltageMax);
        // The voltage is set while the supply is still off, so the part starts at the chosen
        // level.
        const int applied = m_powerCommands->setVoltage(kTargetSupply, supply);
        const int on = m_powerCommands->switchPower(kTargetSupply, 1);
        sleep(kPowerUpMs);
        // The four statuses are combined in the order of the steps, after all of them have run.
        return firstFailure(off, firstFailure(disconnected, firstFailure(applied, on)));
    }
    if (m_parameters->voltageMax > volts)
        return Status::PowerCycleNeeded;
    LastProblem::set(LastProblem::targetVoltageOutside(volts, m_parameters->voltageMin,
                                                       m_parameters->voltageMax));
    return Status::WrongTargetVoltage;
}
