/*
 * Turns buffers into write blocks and address ranges into read chunks, while the derived algorithm
 * supplies the probe steps behind setAddress, readWords, writeBlock and flushQueue. Blocks are
 * queued and run at flush points, so a failure may show up some blocks after its cause. The
 * section blank check builds on readRange, which can return fewer bytes than asked, so its callers
 * have to compare the size.
 */
#include "pic/common/programminginterfacepic8.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocolconfigureicsp.h"
#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorysection.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/entry/programmingentryinterface.h"
#include "base/statustable.h"

ProgrammingInterfacePic8::ProgrammingInterfacePic8(PicDeviceInfo *deviceInfo, QObject *parent)
    : ProgrammingInterfacePic(deviceInfo, parent)
{ }

ProgrammingInterfacePic8::~ProgrammingInterfacePic8() = default;

void ProgrammingInterfacePic8::configureProtocol()
{
    ProtocolConfigureIcsp configuration(6, 16, 4, 7, 0, 0);
    m_protocol->configure(configuration);
}

QByteArray ProgrammingInterfacePic8::readRange(uint32_t address, uint32_t length)
{
    // The address is set once and executed before the first chunk; the chunks after it rely on the
    // part moving on by what was read.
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
        // A block length in bytes becomes an address step: 64 bytes at a word width of 2 give 32.
        const uint32_t step = m_blockLength / wordWidth();
        uint32_t current = buffer->getStartAddress();
        uint32_t last = current;
        bool first = true;
        bool queued = false;
        uint32_t consumed = 0;
        while (!words.isEmpty() && status == 0) {
            const int before = int(words.size());
            const QList<uint16_t> block = nextWriteBlock(words);
            // Words taken off the list count as two bytes each, erased blocks included, so the
            // progress also covers what is skipped.
            consumed += uint32_t(before - words.size()) * 2;
            // Skipping an erased block leaves a gap that forces a new address. With a step of 32,
            // blocks at 0 and 64 around an erased one at 32 give 0 + 32 != 64.
            if (!isWordListEmpty(block)) {
                // A block must not go out at an address the part never took.
                if (first || last + step != current)
                    status = setAddress(current);
                if (status != 0)
                    break;
                first = false;
                status = writeBlock(block);
                queued = true;
                last = current;
                // An erased block at a flush address does not get here, so the queue then grows
                // until a later flush.
                if (current % kFlushAddresses == 0 || words.isEmpty()) {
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
    // After a failure, requests may still be queued; they must not go out with the next operation.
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

bool ProgrammingInterfacePic8::verifyEeprom(MemoryBuffer *buffer)
{
    const QByteArray &expected = buffer->getData();
    const QByteArray readBack = readBytes(buffer->getStartAddress(), uint32_t(expected.size()));
    return readBack.size() >= expected.size() && readBack.left(expected.size()) == expected;
}
