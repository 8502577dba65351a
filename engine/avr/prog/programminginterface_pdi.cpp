/*
 * Reads, erases and writes a part's memories over PDI by driving its NVM controller through the
 * register and pointer operations of UpdiAccess. The protocol has to be set first;
 * enterProgrammingMode then opens the port and sends the entry request. Each memory operation
 * calls enableNvm itself, so none depends on another having run before. Reads select a command and
 * stream bytes from an incrementing pointer, while writes fill a page buffer or address a single
 * fuse and then poll until the controller is idle.
 */
#include "avr/prog/programminginterface_pdi.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocolconfigureupdi.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "avr/pdinvmcontroller.h"
#include "avr/updiaccess.h"

using namespace PdiNvmController;

namespace {
// PDI control registers.
constexpr uint8_t kStatus = 0x00;
constexpr uint8_t kReset = 0x01;
constexpr uint8_t kCtrl = 0x02;
constexpr uint8_t kNvmEnabled = 0x02;
// Leaves out only bits 1 and 2: a status of 0x02 passes, since 0x02 & 0xF9 is 0, while 0x12 is
// rejected for bit 4.
constexpr uint8_t kStatusErrors = 0xF9;
constexpr uint8_t kResetSignature = 0x59;
constexpr uint8_t kInReset = 0x01;
constexpr uint8_t kCtrlAfterEntry = 0xC1;

constexpr uint8_t kAddressCode = 12;
constexpr uint8_t kPointerThrough = 0;
constexpr uint8_t kPointerIncrement = 4;
constexpr uint8_t kPointerItself = 8;
constexpr uint8_t kByte = 0;
constexpr uint8_t kWord = 1;
constexpr int kResetPolls = 40;
constexpr int kNvmEnablePolls = 100;
constexpr int kNvmReadyBefore = 4;
constexpr int kNvmReadyAfter = 80;
constexpr int kChipErasePolls = 200;
// Repeat counts are one less than the number of items: 127 means 128 words, or 256 bytes, and 31
// means 32 EEPROM bytes.
constexpr uint32_t kMaxFlashRepeat = 127;
constexpr uint32_t kEepromRepeat = 31;
constexpr uint8_t kTargetPdiPort = 7;

} // namespace

const QByteArray ProgrammingInterface_PDI::kNvmKey = QByteArray::fromHex("ff88d8cd45ab8912");

ProgrammingInterface_PDI::ProgrammingInterface_PDI(QObject *parent, AvrMcuParameters *parameters)
    : ProgrammingInterfaceAvr(parent, parameters)
    , m_updi(std::make_unique<UpdiAccess>(nullptr, UpdiAccess::Pdi))
{ }

ProgrammingInterface_PDI::~ProgrammingInterface_PDI() = default;

void ProgrammingInterface_PDI::configureProtocol()
{
    ProtocolConfigureUpdi configuration(8, 8, 0, 0, 1, 2, 0, 1);
    m_protocol->configure(configuration);
}

// UpdiAccess is built with a null protocol, so this must run before any call that reaches the
// link, and both pointers have to change together.
void ProgrammingInterface_PDI::setProtocol(TargetProtocol *protocol)
{
    m_protocol = protocol;
    m_updi->setProtocol(protocol);
}

int ProgrammingInterface_PDI::setClock(uint32_t hertz)
{
    return m_protocol->swjClock(hertz);
}

// A failed voltage check or connect returns before the entry request is sent. After that the
// control store runs even if the entry failed, because it is evaluated as an argument of
// firstFailure.
int ProgrammingInterface_PDI::enterProgrammingMode(int protocol, int programmingType)
{
    Q_UNUSED(protocol);
    auto entry = makeProtocolTransfer1(0, 4);
    const int voltage = checkTargetVoltage();
    if (voltage != 0)
        return voltage;
    const int connected = m_protocol->connect(kTargetPdiPort);
    if (connected != 0)
        return connected;
    configureProtocol();
    entry->addRequest(UpdiAccess::kRequestEntry, 0, uint32_t(programmingType));
    const int status = m_protocol->enqueue(entry, true);
    return firstFailure(status, m_updi->storeControl(kCtrl, kCtrlAfterEntry, true));
}

int ProgrammingInterface_PDI::exitProgrammingMode()
{
    // A reset that throws fails the exit but still lets the probe port be closed.
    bool thrown = false;
    try {
        resetTarget();
    } catch (const DapException &) {
        thrown = true;
    }
    try {
        m_protocol->disconnect();
    } catch (const DapException &) {
        thrown = true;
    }
    sleep(kExitSettleMs);
    return thrown ? 1 : 0;
}

// Requests reset, waits for the reset bit to read back, then releases it. The release is written
// even when the bit never showed, so the request is not left standing. A negative load is a failed
// read; without the sign test, -1 would have the bit set and pass for success.
int ProgrammingInterface_PDI::resetTarget()
{
    int status = m_updi->storeControl(kReset, kResetSignature, true);
    bool inReset = false;
    for (int i = 0; i < kResetPolls && !inReset; ++i) {
        const int value = m_updi->loadControl(kReset, true);
        inReset = value >= 0 && (value & kInReset);
    }
    if (!inReset)
        status = kResetFailed;
    return firstFailure(status, m_updi->storeControl(kReset, 0x00, true));
}

// Requests reset, sends the key and waits for the enabled bit. The reset request still stands on
// return; resetTarget is what withdraws it. A failed reset or key store is reported only at the
// end, once the status register has shown the interface enabled.
int ProgrammingInterface_PDI::enableNvm()
{
    const int held = m_updi->storeControl(kReset, kResetSignature, true);
    QByteArray key = kNvmKey;
    const int keyed = m_updi->key(false, key, true);
    const int status = m_updi->loadControl(kStatus, true);
    if (status < 0 || (status & kStatusErrors))
        return 1;
    bool enabled = status & kNvmEnabled;
    for (int i = 0; i < kNvmEnablePolls && !enabled; ++i) {
        const int value = m_updi->loadControl(kStatus, true);
        enabled = value >= 0 && (value & kNvmEnabled);
    }
    // An interface that never reports enabled takes no NVM access: stores would vanish unseen.
    if (!enabled)
        return 1;
    return firstFailure(held, keyed);
}

bool ProgrammingInterface_PDI::waitNvmReady(uint32_t tries)
{
    for (uint32_t i = 0; i < tries; ++i) {
        const QByteArray raw = m_updi->loadDirect(kNvmStatus, kByte, kAddressCode, true);
        // No byte back says nothing about the controller: counted as busy.
        if (!raw.isEmpty() && !(uint8_t(raw.at(0)) & kNvmBusy))
            return true;
    }
    return false;
}

// With execute false the store is only queued and goes out with a later executing call, so its own
// result says nothing about the part.
int ProgrammingInterface_PDI::storeByte(uint32_t address, uint8_t value, bool execute)
{
    return m_updi->storeDirect(address, QByteArray(1, char(value)), kAddressCode, kByte, execute);
}

int ProgrammingInterface_PDI::setPointer(uint32_t address, bool execute)
{
    return m_updi->store(kPointerItself, address, kAddressCode, {}, kByte, execute);
}

int ProgrammingInterface_PDI::eraseChip()
{
    // The NVM interface must be on, or the command would be dropped without a word.
    if (enableNvm() != 0)
        return 1;
    // The command must be in place before execution is triggered; the || stops at a failed command
    // store, so an older command is not started instead.
    if (storeByte(kNvmCommand, ChipErase) != 0 || storeByte(kNvmCtrlA, kNvmExecute) != 0)
        return 1;
    return waitNvmReady(kChipErasePolls) ? 0 : 1;
}

int ProgrammingInterface_PDI::readSignature(MemoryBuffer *buffer)
{
    if (enableNvm() != 0)
        return 1;
    QByteArray signature;
    const int status = m_updi->readBurst(kSignatureBase, kAddressCode, 3, signature);
    if (status != 0)
        return status;
    if (signature.size() < 3)
        return 1;
    buffer->setData(signature.left(3));
    return 0;
}

// The pointer is set once per block and advances by itself between bursts. For 40000 bytes, the
// first block of 32768 takes 203 bursts of 161 and one of 85; the pointer is then set to address +
// 32768 for the remaining 7232. Callers see a failure only as a result shorter than asked.
QByteArray ProgrammingInterface_PDI::readNvm(uint32_t address, uint32_t length, uint8_t readCommand)
{
    QByteArray result;
    if (enableNvm() != 0)
        return result;
    storeByte(kNvmCommand, readCommand);
    while (uint32_t(result.size()) < length) {
        const uint32_t block = qMin<uint32_t>(length - uint32_t(result.size()), kReadBlock);
        // The pointer travels with the first burst of the block.
        setPointer(address + uint32_t(result.size()), false);
        for (uint32_t done = 0; done < block;) {
            const uint32_t n = qMin<uint32_t>(block - done, kReadBurst);
            m_updi->repeat(n - 1);
            const QByteArray bytes
                    = UpdiAccess::receivedBytes(m_updi->load(kPointerIncrement, kByte, true));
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

int ProgrammingInterface_PDI::readFlash(MemoryBuffer *buffer)
{
    return takeRead(buffer, readNvm(kFlashBase, uint32_t(buffer->getData().size()), ReadNvm),
                    kFlashBase);
}

int ProgrammingInterface_PDI::readEeprom(MemoryBuffer *buffer)
{
    return takeRead(buffer, readNvm(kEepromBase, uint32_t(buffer->getData().size()), ReadEeprom),
                    kEepromBase);
}

int ProgrammingInterface_PDI::readFuses(MemoryBuffer *buffer)
{
    return takeRead(buffer, readNvm(kFuseBase, uint32_t(buffer->getData().size()), ReadFuse),
                    kFuseBase);
}

int ProgrammingInterface_PDI::writeFuses(MemoryBuffer *buffer)
{
    if (enableNvm() != 0)
        return 1;
    if (!waitNvmReady(kNvmReadyBefore))
        return 1;
    const QByteArray &data = buffer->getData();
    if (data.isEmpty())
        return 0;
    // The unused mask marks the bytes no fuse stands behind, as for UPDI.
    for (int i : writableFuses(*buffer)) {
        // The command is selected anew for each fuse, then one byte is stored through the pointer:
        // index 2 goes to 0x8F0022. The wait below keeps the next command from reaching a busy
        // controller.
        if (storeByte(kNvmCommand, WriteFuse) != 0 || setPointer(kFuseBase + uint32_t(i), true) != 0
            || m_updi->store(kPointerThrough, 0, kAddressCode, data.mid(i, 1), kByte, true) != 0)
            return 1;
        if (!waitNvmReady(kNvmReadyAfter))
            return 1;
    }
    return 0;
}

int ProgrammingInterface_PDI::writeFlash(MemoryBuffer *buffer)
{
    return writePages(buffer, 0);
}

int ProgrammingInterface_PDI::writeEeprom(MemoryBuffer *buffer)
{
    return writePages(buffer, 1);
}

int ProgrammingInterface_PDI::writePages(MemoryBuffer *buffer, uint32_t eeprom)
{
    const uint32_t base = eeprom ? kEepromBase : kFlashBase;
    const uint8_t loadCommand = eeprom ? LoadEepromBuffer : LoadFlashBuffer;
    // Changes to WriteBootPage once a page reaches the boot address and stays so for the rest of
    // the buffer. The address compared includes kFlashBase, so bootAddress has to include it too.
    uint8_t writeCommand = eeprom ? WriteEepromPage : WriteApplicationPage;
    // A flash page size of 256 gives 256 / 2 - 1 = 127, so 128 words per pass. At 512 the result
    // of 255 is capped to 127, and a pass still covers 256 bytes.
    const uint32_t repeat = eeprom
            ? kEepromRepeat
            : qMin<uint32_t>(m_parameters->flashPageSize / 2 - 1, kMaxFlashRepeat);
    const int pageLength = int((repeat + 1) * (eeprom ? 1 : 2));
    if (enableNvm() != 0)
        return 1;
    if (!waitNvmReady(kNvmReadyBefore))
        return 1;
    const QByteArray &data = buffer->getData();
    if (data.isEmpty())
        return 0;
    for (int offset = 0; offset < data.size(); offset += pageLength) {
        const uint32_t address = base + uint32_t(offset);
        // The repeat count is fixed for full pages, so a short last one is filled up: with
        // 256-byte pages, 300 bytes leave 44 for the second page plus 212 of 0xFF.
        const QByteArray page
                = data.mid(offset, pageLength).leftJustified(pageLength, char(0xFF), true);
        storeByte(kNvmCommand, loadCommand, false);
        setPointer(address, false);
        m_updi->repeat(repeat);
        const int loaded = m_updi->store(kPointerIncrement, 0, kAddressCode, page,
                                         eeprom ? kByte : kWord, true);
        // From the first page at or above the boot address on, pages go to the boot section.
        if (!eeprom && writeCommand == WriteApplicationPage && address >= m_parameters->bootAddress)
            writeCommand = WriteBootPage;
        storeByte(kNvmCommand, writeCommand, false);
        // Loading moved the pointer past the page, so it is set back: the single store that
        // follows must hit the page to be written.
        setPointer(address, false);
        const int written
                = m_updi->store(kPointerThrough, 0, kAddressCode, QByteArray(1, 0x01), kByte, true);
        if (loaded != 0 || written != 0)
            return 1;
        if (!waitNvmReady(kNvmReadyAfter))
            return 1;
        addProgress(pageLength);
    }
    return 0;
}
