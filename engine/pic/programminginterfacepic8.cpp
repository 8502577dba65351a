/*
 * Takes PIC8 parts in and out of program mode and reads, writes and checks their memory through a
 * queue of probe commands. Entering checks the command set, connects the probe, runs the entry
 * object and then configures ICSP; reads and writes rely on that having succeeded. Writes are
 * queued block by block and executed in batches. The blank checks and the EEPROM verify count a
 * short read as a failure. A DapException becomes a status in writeCode and exitProgrammingMode,
 * but passes through the other methods to the caller.
 */
#include "programminginterfacepic8.h"

#include "link/dapexception.h"
#include "link/protocolconfigureicsp.h"
#include "link/qforgedap.h"
#include "logging.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "memorysection.h"
#include "picdelay.h"
#include "picdeviceinfo.h"
#include "programmingentryinterface.h"
#include "statustable.h"

namespace {
// The probe's ICSP port; the PIC8 algorithms open it whatever port they are given.
constexpr uint8_t kIcspPort = 3;
constexpr int kAfterDisconnectMs = 50;
constexpr int kResetPulseMs = 100;
} // namespace

ProgrammingInterfacePic8::ProgrammingInterfacePic8(PicDeviceInfo *deviceInfo, QObject *parent)
    : ProgrammingInterfacePic(deviceInfo, parent)
{ }

ProgrammingInterfacePic8::~ProgrammingInterfacePic8()
{
    delete m_entry;
}

void ProgrammingInterfacePic8::setProgrammingEntry(ProgrammingEntryInterface *entry)
{
    // Setting the entry already held must change nothing: going on would delete it and keep a
    // dangling pointer.
    if (entry == m_entry)
        return;
    delete m_entry;
    m_entry = entry;
}

void ProgrammingInterfacePic8::configureProtocol()
{
    ProtocolConfigureIcsp configuration(6, 16, 4, 7, 0, 0);
    m_protocol->configure(configuration);
}

bool ProgrammingInterfacePic8::commandSetComplete() const
{
    const PicCommandSet *commands = m_deviceInfo->getCommandSet();
    for (const int number : requiredCommands()) {
        if (!commands->hasCommand(number)) {
            qCWarning(coreWarningCategory, "Command %d is missing from the command-set file %s",
                      number, qPrintable(commands->getFilePath()));
            return false;
        }
    }
    return true;
}

int ProgrammingInterfacePic8::enterProgrammingMode(uint8_t port)
{
    Q_UNUSED(port);
    if (!commandSetComplete())
        return Status::ProgrammingEntryFailed;
    if (!m_entry) {
        qCWarning(coreWarningCategory, "%s: no program-mode entry for this \"Programming Type\"",
                  qPrintable(m_deviceInfo->getMcuName()));
        return Status::ProgrammingEntryFailed;
    }
    // A malformed connect reply raises DapException, which reaches the caller's connect.
    const int connected = m_protocol->connect(kIcspPort);
    if (connected != 0)
        return connected;
    // The entry sequence talks over this protocol, so it has to be set before enter().
    m_entry->setProtocol(m_protocol);
    const int entered = m_entry->enter();
    if (entered != 0)
        return entered;
    // Comes after enter(), because an entry sequence may set an ICSP configuration of its own, as
    // ProgEntryInterfaceVddFirst_4 does.
    configureProtocol();
    return 0;
}

int ProgrammingInterfacePic8::exitProgrammingMode()
{
    try {
        if (m_entry)
            m_entry->exit();
        m_protocol->disconnect();
        PicDelay::wait(kAfterDisconnectMs);
    } catch (const DapException &) {
        return Status::TargetDisconnectFailed;
    }
    return 0;
}

QByteArray ProgrammingInterfacePic8::readRange(uint32_t address, uint32_t length)
{
    // Set once for the whole range: the loop passes no address on, so it relies on readWords
    // moving the part's address forward.
    setAddress(address);
    m_protocol->execute();
    QByteArray bytes;
    while (length > 0) {
        const uint32_t n = qMin(length, kReadChunk);
        const QByteArray chunk = readWords(n);
        bytes.append(chunk);
        addProgress(n);
        // A chunk that came back short ends the read: what follows would be read from the
        // wrong address.
        if (uint32_t(chunk.size()) < n)
            break;
        length -= n;
    }
    return bytes;
}

int ProgrammingInterfacePic8::writeCode(MemoryBuffer *buffer)
{
    if (!hasSizes(true, false, "writeCode"))
        return Status::WriteFailed;
    int status = 0;
    try {
        QList<uint16_t> words = bytesToWords(buffer->getData());
        // The distance between two blocks in addresses, not bytes: a block length of 64 with a
        // word width of 2 gives 32.
        const uint32_t step = m_blockLength / wordWidth();
        uint32_t current = buffer->getStartAddress();
        uint32_t last = current;
        bool first = true;
        bool queued = false;
        uint32_t consumed = 0;
        while (!words.isEmpty() && status == 0) {
            const int before = int(words.size());
            const QList<uint16_t> block = nextWriteBlock(words);
            // nextWriteBlock takes its words off the list, so the drop in length times 2 is the
            // byte count. Skipped blocks count too, which keeps the progress in line with the
            // whole buffer.
            consumed += uint32_t(before - words.size()) * 2;
            // An erased block needs no programming. It is skipped, but current still moves past
            // it.
            if (!isWordListEmpty(block)) {
                // A block must not go out at an address the part never took.
                if (first || last + step != current)
                    status = setAddress(current);
                if (status != 0)
                    break;
                first = false;
                status = writeBlock(block);
                queued = true;
                // Remembers where the part's address stands. With a step of 32, a block at 32
                // followed by one at 64 needs no new address; if 64 is skipped, the block at 96
                // finds 32 + 32 = 64 and sets its own.
                last = current;
                // Only a block that is written can trigger this. From address 0 with a step of 32
                // and no erased blocks, the first block is flushed alone and the next 128, up to
                // 0x1000, go out together.
                if (current % kFlushAddresses == 0 || words.isEmpty()) {
                    // An error from writeBlock is kept, and the queue is not run after it.
                    status = status != 0 ? status : flushQueue();
                    queued = false;
                    addProgress(consumed);
                    consumed = 0;
                }
            }
            current += step;
        }
        // The last blocks were erased words: what was queued before them still goes out.
        if (status == 0 && queued) {
            status = flushQueue();
            addProgress(consumed);
        }
    } catch (const DapException &) {
        status = Status::WriteFailed;
    }
    // After a failure, commands may still be queued; they must not run with the next operation.
    m_protocol->clearQueue();
    return status;
}

bool ProgrammingInterfacePic8::blankCheckSection(MemorySection *section)
{
    const QByteArray data = readRange(section->getStartAddress(), section->getSize());
    if (uint32_t(data.size()) < section->getSize())
        return false;
    const QList<uint16_t> words = bytesToWords(data);
    return isWordListEmpty(words);
}

bool ProgrammingInterfacePic8::blankCheckEeprom(uint32_t size)
{
    const MemorySection *data = m_deviceInfo->getMemoryDescriptor()->getSector(DATA);
    // A part without a data sector, or a size of 0, has nothing to check and counts as blank.
    if (!data || size == 0)
        return true;
    const QByteArray bytes = readBytes(data->getStartAddress(), size);
    if (uint32_t(bytes.size()) < size)
        return false;
    const uint32_t empty = m_deviceInfo->getMemoryDescriptor()->getEmptyWordEeprom();
    for (uint32_t i = 0; i < size; ++i) {
        // The empty word is compared bytewise, lowest byte first, and repeats every 4 bytes:
        // 0x0000FFFF would expect FF FF 00 00.
        if (uint8_t(bytes.at(int(i))) != uint8_t((empty >> (8 * (i % 4))) & 0xFF)) {
            qCDebug(coredllCategory).noquote()
                    << "First non empty EEPROM location is" << QString::number(i, 16);
            return false;
        }
    }
    return true;
}

bool ProgrammingInterfacePic8::verifyEeprom(MemoryBuffer *buffer)
{
    const QByteArray &expected = buffer->getData();
    const QByteArray readBack = readBytes(buffer->getStartAddress(), uint32_t(expected.size()));
    return readBack.size() >= expected.size() && readBack.left(expected.size()) == expected;
}

int ProgrammingInterfacePic8::resetTarget(uint8_t unused)
{
    Q_UNUSED(unused);
    // The reset line is driven through Qforgedap, so another protocol, or none, fails here.
    auto *dap = qobject_cast<Qforgedap *>(m_protocol);
    if (!dap)
        return Status::TargetResetFailed;
    dap->resetTarget(1);
    PicDelay::wait(kResetPulseMs);
    const int status = dap->resetTarget(0);
    // Gives the part time after the release before the caller goes on.
    PicDelay::wait(kResetPulseMs);
    return status;
}
