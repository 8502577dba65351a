/*
 * Drives a part's UPDI link to reset it, open NVM programming with a key, and read, erase or write
 * its memories. Each read or write first goes through enterNvmProgramming, which is quick when the
 * mode is already on; chip erase needs only its own key and a reset. Reads stream bytes through an
 * incrementing pointer, while writes hand data to the controller, store a command in its control
 * register and poll its status before going on. The protocol must be set before any link access.
 */
#include "avr/prog/programminginterface_updi.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocolconfigureupdi.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "avr/updiaccess.h"

namespace {
// Control and status registers (LDCS/STCS numbers) of the UPDI interface.
constexpr uint8_t kCtrlA = 0x02;
constexpr uint8_t kCtrlB = 0x03;
constexpr uint8_t kAsiKeyStatus = 0x07;
constexpr uint8_t kAsiResetRequest = 0x08;
constexpr uint8_t kAsiCtrlA = 0x09;
constexpr uint8_t kAsiSysStatus = 0x0B;

constexpr uint8_t kCtrlAAfterEntry = 0x05;
// CTRLB: UPDIDIS and CCDETDIS, the link off on exit.
constexpr uint8_t kCtrlBDisable = 0x0C;
constexpr uint8_t kAsiCtrlAClock = 0x01;
constexpr uint8_t kResetSignature = 0x59;
// These two are bits of the key status register, each polled after its key is sent; the three that
// follow are bits of the system status register.
constexpr uint8_t kKeyChipErase = 0x08;
constexpr uint8_t kKeyNvmProgramming = 0x10;
constexpr uint8_t kLockStatus = 0x01;
constexpr uint8_t kNvmProgramming = 0x08;
constexpr uint8_t kSystemReset = 0x20;

// NVM controller registers in the data space, and the commands of the first generation.
constexpr uint32_t kNvmCtrlA = 0x1000;
constexpr uint32_t kNvmStatus = 0x1002;
constexpr uint32_t kNvmDataL = 0x1006;
constexpr uint32_t kNvmAddrL = 0x1008;
constexpr uint32_t kNvmAddrH = 0x1009;
constexpr uint8_t kCommandWritePage = 0x01;
constexpr uint8_t kCommandEraseWritePage = 0x03;
constexpr uint8_t kCommandClearPageBuffer = 0x04;
constexpr uint8_t kCommandWriteFuse = 0x07;

// Pointer modes and data codes of the instruction layer.
constexpr uint8_t kPointerIncrement = 4;
constexpr uint8_t kPointerItself = 8;
constexpr uint8_t kByte = 0;
constexpr uint8_t kWord = 1;

constexpr int kNvmReadyBefore = 4;
constexpr int kNvmReadyAfter = 80;
constexpr int kStatusPolls = 40;
constexpr int kNvmModePolls = 500;
constexpr int kLockPolls = 1000;
// A repeat count is one less than the items sent, so a page transfer carries at most 32 words or
// bytes.
constexpr uint32_t kMaxPageRepeat = 31;
constexpr uint8_t kTargetUpdiPort = 6;

} // namespace

// A family name wins over flashAddress, whatever that holds: an ATtiny817 gives 0x8000 and an
// ATmega4809 gives 0x4000. Only other names use the address from the parameters.
uint32_t ProgrammingInterface_UPDI::flashBaseFor(const AvrMcuParameters &parameters)
{
    if (parameters.name.contains(QLatin1String("ATtiny"), Qt::CaseInsensitive))
        return 0x8000;
    if (parameters.name.contains(QLatin1String("ATmega"), Qt::CaseInsensitive))
        return 0x4000;
    // Neither family name: the pack's own flash address, else where the tiny parts map it.
    return parameters.flashAddress != 0 ? parameters.flashAddress : 0x8000;
}

// fromHex skips the space, so the string yields eight bytes, the last character of the text first.
const QByteArray ProgrammingInterface_UPDI::kNvmProgrammingKey
        = QByteArray::fromHex("20676f7250 4d564e"); // "NVMProg ", reversed
const QByteArray ProgrammingInterface_UPDI::kChipEraseKey
        = QByteArray::fromHex("6573617245 4d564e"); // "NVMErase", reversed

ProgrammingInterface_UPDI::ProgrammingInterface_UPDI(QObject *parent, AvrMcuParameters *parameters)
    : ProgrammingInterfaceAvr(parent, parameters)
    , m_flashBase(flashBaseFor(*parameters))
    , m_updi(std::make_unique<UpdiAccess>(nullptr, UpdiAccess::Updi))
{ }

ProgrammingInterface_UPDI::~ProgrammingInterface_UPDI() = default;

void ProgrammingInterface_UPDI::configureProtocol()
{
    ProtocolConfigureUpdi configuration(8, 8, 0, 0, 1, 2, 0, 1);
    m_protocol->configure(configuration);
}

void ProgrammingInterface_UPDI::setProtocol(TargetProtocol *protocol)
{
    m_protocol = protocol;
    m_updi->setProtocol(protocol);
}

// Only remembers the rate; the probe keeps its clock until applyClock, which enterProgrammingMode
// calls after a successful entry request.
int ProgrammingInterface_UPDI::setClock(uint32_t hertz)
{
    m_clock = hertz;
    return 0;
}

int ProgrammingInterface_UPDI::enterProgrammingMode(int protocol, int programmingType)
{
    Q_UNUSED(protocol);
    auto entry = makeProtocolTransfer1(0, 4);
    const int voltage = checkTargetVoltage();
    if (voltage != 0)
        return voltage;
    const int connected = m_protocol->connect(kTargetUpdiPort);
    if (connected != 0)
        return connected;
    configureProtocol();
    entry->addRequest(UpdiAccess::kRequestEntry, 0, uint32_t(programmingType));
    const int status = m_protocol->enqueue(entry, true);
    if (status == 0)
        applyClock();
    return firstFailure(status, m_updi->storeControl(kCtrlA, kCtrlAAfterEntry, true));
}

// Goes back to the default rate first, so that the store to the part's clock register does not
// depend on the rate asked for. The probe moves to m_clock only if that store succeeded; otherwise
// it stays at the default. The acknowledge wait is set for exactly one rate and cleared for
// others, so none lingers from an earlier setting.
void ProgrammingInterface_UPDI::applyClock()
{
    m_protocol->swjClock(kDefaultClock);
    if (m_updi->storeControl(kAsiCtrlA, kAsiCtrlAClock, true) != 0)
        return;
    m_protocol->swjClock(m_clock);
    m_updi->setAckWait(m_clock == kSlowAcknowledgeClock ? kSlowAcknowledgeWait : 0);
}

int ProgrammingInterface_UPDI::exitProgrammingMode()
{
    // A step that throws fails the exit without skipping the steps after it: the probe port is
    // closed even when the reset or the link's switch-off could not be done.
    bool thrown = false;
    // Starts as failed, so a switch-off that throws cannot pass for success. The reset has to come
    // before the switch-off, which ends the link it travels over.
    int status = 1;
    try {
        resetTarget();
    } catch (const DapException &) {
        thrown = true;
    }
    try {
        status = m_updi->storeControl(kCtrlB, kCtrlBDisable, true);
    } catch (const DapException &) {
        thrown = true;
    }
    try {
        m_protocol->disconnect();
    } catch (const DapException &) {
        thrown = true;
    }
    sleep(kExitSettleMs);
    return thrown || status != 0 ? 1 : 0;
}

// Succeeds when the masked bits equal expected, which lets callers wait for a bit to set or to
// clear. A negative value is a failed read and uses up a try; unchecked, -1 & 0x20 would look like
// a set reset bit. There is no pause between tries, so the limit counts reads, not time.
bool ProgrammingInterface_UPDI::pollControl(uint8_t reg, uint8_t mask, uint8_t expected, int tries)
{
    for (int i = 0; i < tries; ++i) {
        const int value = m_updi->loadControl(reg, true);
        if (value >= 0 && (value & mask) == expected)
            return true;
    }
    return false;
}

// Both edges are confirmed: the reset bit must read set before the request is withdrawn, and clear
// before this returns 0. Callers can then poll for what the reset brought about.
int ProgrammingInterface_UPDI::resetTarget()
{
    if (m_updi->storeControl(kAsiResetRequest, kResetSignature, true) != 0)
        return 1;
    if (!pollControl(kAsiSysStatus, kSystemReset, kSystemReset, kStatusPolls))
        return 1;
    if (m_updi->storeControl(kAsiResetRequest, 0x00, true) != 0)
        return 1;
    if (!pollControl(kAsiSysStatus, kSystemReset, 0, kStatusPolls))
        return 1;
    return 0;
}

// Two quick reads spare the key and reset when the mode is already on. Otherwise the order
// matters: the key must be accepted before the reset, since the part acts on it when it comes out
// of reset. The mode bit can lag behind that, hence the much longer last poll.
int ProgrammingInterface_UPDI::enterNvmProgramming()
{
    if (pollControl(kAsiSysStatus, kNvmProgramming, kNvmProgramming, 2))
        return 0;
    QByteArray key = kNvmProgrammingKey;
    if (m_updi->key(false, key, true) != 0)
        return 1;
    if (!pollControl(kAsiKeyStatus, kKeyNvmProgramming, kKeyNvmProgramming, kStatusPolls))
        return 1;
    if (resetTarget() != 0)
        return 1;
    return pollControl(kAsiSysStatus, kNvmProgramming, kNvmProgramming, kNvmModePolls) ? 0 : 1;
}

// The whole status byte has to be zero, so any other flag the controller raises also counts as not
// ready and ends in false once the tries run out.
bool ProgrammingInterface_UPDI::waitNvmReady(uint32_t tries)
{
    for (uint32_t i = 0; i < tries; ++i) {
        const QByteArray raw = m_updi->loadDirect(kNvmStatus, kByte, m_addressCode, true);
        // A read that brought nothing says nothing about the controller: not ready.
        if (!raw.isEmpty() && raw.at(0) == 0)
            return true;
    }
    return false;
}

// The key only arms the erase and the reset starts it; the lock bit reading clear marks the end.
// NVM programming mode is not entered, so a later read or write has to enter it itself, which each
// of them does.
int ProgrammingInterface_UPDI::eraseChip()
{
    QByteArray key = kChipEraseKey;
    if (m_updi->key(false, key, true) != 0)
        return 1;
    if (!pollControl(kAsiKeyStatus, kKeyChipErase, kKeyChipErase, kStatusPolls))
        return 1;
    if (resetTarget() != 0)
        return 1;
    return pollControl(kAsiSysStatus, kLockStatus, 0, kLockPolls) ? 0 : 1;
}

int ProgrammingInterface_UPDI::readSignature(MemoryBuffer *buffer)
{
    if (enterNvmProgramming() != 0)
        return 1;
    QByteArray signature;
    const int status = m_updi->readBurst(m_signatureBase, m_addressCode, 3, signature);
    if (status != 0)
        return status;
    if (signature.size() < 3)
        return 1;
    buffer->setData(signature.left(3));
    return 0;
}

// The pointer is set at the start of each block, and that store is executed alone so that a
// failure ends the read before any byte comes from a wrong address. Bursts then follow on from one
// another. On failure the bytes gathered so far are returned, so a short result is the only sign
// of it.
QByteArray ProgrammingInterface_UPDI::readMemory(uint32_t address, uint32_t length)
{
    QByteArray result;
    if (enterNvmProgramming() != 0)
        return result;
    while (uint32_t(result.size()) < length) {
        const uint32_t block = qMin<uint32_t>(length - uint32_t(result.size()), kReadBlock);
        if (m_updi->store(kPointerItself, address + uint32_t(result.size()), m_addressCode, {},
                          kByte, true)
            != 0)
            return result;
        for (uint32_t done = 0; done < block;) {
            const uint32_t n = qMin<uint32_t>(block - done, kReadBurst);
            m_updi->repeat(n - 1);
            const QByteArray bytes
                    = UpdiAccess::receivedBytes(m_updi->load(kPointerIncrement, kByte, true));
            // A short burst leaves the pointer somewhere unknown: nothing after it is trusted.
            if (uint32_t(bytes.size()) != n) {
                result.append(bytes.left(int(qMin<uint32_t>(uint32_t(bytes.size()), n))));
                return result;
            }
            result.append(bytes);
            addProgress(int(n));
            done += n;
        }
    }
    return result;
}

int ProgrammingInterface_UPDI::readFlash(MemoryBuffer *buffer)
{
    return takeRead(buffer, readMemory(m_flashBase, uint32_t(buffer->getData().size())),
                    m_flashBase);
}

int ProgrammingInterface_UPDI::readEeprom(MemoryBuffer *buffer)
{
    return takeRead(buffer, readMemory(m_eepromBase, uint32_t(buffer->getData().size())),
                    m_eepromBase);
}

int ProgrammingInterface_UPDI::readFuses(MemoryBuffer *buffer)
{
    return takeRead(buffer, readMemory(m_fuseBase, uint32_t(buffer->getData().size())), m_fuseBase);
}

int ProgrammingInterface_UPDI::storeByte(uint32_t address, uint8_t value)
{
    return m_updi->storeDirect(address, QByteArray(1, char(value)), m_addressCode, kByte, true);
}

int ProgrammingInterface_UPDI::writeFuses(MemoryBuffer *buffer)
{
    // A CONFIG-only write comes without an earlier step that entered NVM programming.
    if (enterNvmProgramming() != 0)
        return 1;
    if (!waitNvmReady(kNvmReadyBefore))
        return 1;
    if (buffer->getData().isEmpty())
        return 0;
    const QByteArray &data = buffer->getData();
    for (int i : writableFuses(*buffer)) {
        // With a fuse base of 0x1280, index 5 gives 0x1285: 0x85 goes to the low register and 0x12
        // to the high one. The high byte comes from the base alone, so the fuses must not cross a
        // 256-byte boundary. The command goes last because it starts the write with whatever
        // address and data are loaded.
        const uint32_t address = m_fuseBase + uint32_t(i);
        if (storeByte(kNvmAddrL, uint8_t(address & 0xFF)) != 0
            || storeByte(kNvmAddrH, uint8_t((m_fuseBase >> 8) & 0xFF)) != 0
            || storeByte(kNvmDataL, uint8_t(data.at(i))) != 0
            || storeByte(kNvmCtrlA, kCommandWriteFuse) != 0)
            return 1;
        if (!waitNvmReady(kNvmReadyAfter))
            return 1;
    }
    return 0;
}

int ProgrammingInterface_UPDI::writeFlash(MemoryBuffer *buffer)
{
    return writeMemory(buffer, 0);
}

int ProgrammingInterface_UPDI::writeEeprom(MemoryBuffer *buffer)
{
    return writeMemory(buffer, 1);
}

int ProgrammingInterface_UPDI::writeMemory(MemoryBuffer *buffer, uint32_t eeprom)
{
    const uint32_t base = eeprom ? m_eepromBase : m_flashBase;
    // A page size of 64 gives 31, so a pass writes 64 flash bytes or 32 EEPROM bytes. At 128 the
    // result of 63 is capped to 31, and the flash pass stays at 64.
    const uint32_t repeat = qMin<uint32_t>(m_parameters->flashPageSize / 2 - 1, kMaxPageRepeat);
    const int pageLength = int((repeat + 1) * (eeprom ? 1 : 2));
    // EEPROM pages are erased as they are written: a plain page write only clears bits.
    const uint8_t writeCommand = eeprom ? kCommandEraseWritePage : kCommandWritePage;
    if (enterNvmProgramming() != 0)
        return 1;
    if (!waitNvmReady(kNvmReadyBefore))
        return 1;
    const QByteArray &data = buffer->getData();
    if (data.isEmpty())
        return 1;
    for (int offset = 0; offset < data.size(); offset += pageLength) {
        // Drops what an earlier load may have left in the page buffer, so that only this pass's
        // bytes are written.
        if (storeByte(kNvmCtrlA, kCommandClearPageBuffer) != 0)
            return 1;
        if (!waitNvmReady(kNvmReadyBefore))
            return 1;
        // The repeat count expects a full page, so a short last one is filled with 0xFF. In flash
        // that leaves the extra bits as they were; in EEPROM the fill is written over the bytes
        // there.
        const QByteArray page
                = data.mid(offset, pageLength).leftJustified(pageLength, char(0xFF), true);
        // Pointer, repeat and data are only queued here and go out with the executing command
        // store below. Their order is fixed: the repeat applies to the instruction right after it,
        // which has to be the data store.
        m_updi->store(kPointerItself, base + uint32_t(offset), m_addressCode, {}, kByte, false);
        m_updi->repeat(repeat);
        m_updi->store(kPointerIncrement, 0, m_addressCode, page, eeprom ? kByte : kWord, false);
        if (storeByte(kNvmCtrlA, writeCommand) != 0)
            return 1;
        if (!waitNvmReady(kNvmReadyAfter))
            return 1;
        addProgress(pageLength);
    }
    return 0;
}
