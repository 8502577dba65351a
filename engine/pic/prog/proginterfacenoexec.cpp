#include "pic/prog/proginterfacenoexec.h"

#include "pic/pic32/ejtagaccess.h"
#include "base/firstfailure.h"
#include "base/memorybuffer.h"
#include "pic/common/picdelay.h"
#include "base/statustable.h"

#include <QDebug>
#include <QTime>
#include <QtEndian>

namespace {

constexpr uint32_t kOpPageErase = 4;
constexpr uint32_t kOpRowProgram = 3;

QString timeOfDay()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

ProgInterfaceNoExec::ProgInterfaceNoExec(PicDeviceInfo *deviceInfo, QObject *parent,
                                         EjtagAccess *ejtag)
    : ProgrammingInterfacePic32(deviceInfo, parent, ejtag)
{ }

int ProgInterfaceNoExec::run(std::initializer_list<uint32_t> words)
{
    for (const uint32_t word : words)
        m_ejtag->xferInstruction(word, false);
    return m_ejtag->queueTransfer();
}

int ProgInterfaceNoExec::runEach(std::initializer_list<uint32_t> words)
{
    FirstFailure first;
    for (const uint32_t word : words) {
        m_ejtag->xferInstruction(word, false);
        first(m_ejtag->queueTransfer());
    }
    return first.status();
}

int ProgInterfaceNoExec::setupOperation(uint32_t operation)
{
    return run({0x34054000u | operation, // ori a1, zero, 0x4000 | op
                0x34068000, // ori a2, zero, 0x8000
                0x34074000, // ori a3, zero, 0x4000
                0x3C11AA99, 0x36316655, // s1 = the first unlock word
                0x3C125566, 0x365299AA, // s2 = the second unlock word
                0x3C100000}); // lui s0, 0
}

int ProgInterfaceNoExec::selectNvmController()
{
    return run({0x3C04BF80, 0x3484F400}); // a0 = 0xBF80F400
}

int ProgInterfaceNoExec::setAddress(uint32_t address)
{
    return run({0x3C080000u | (address >> 16), // lui t0
                0x35080000u + (address & 0xFFFF), // ori t0
                0xAC880020}); // sw t0, 0x20(a0)
}

int ProgInterfaceNoExec::setSourceAddress()
{
    return run({0x3C10A000, 0x36100000, // s0 = 0xA0000000, RAM address 0 uncached
                0xAC900070}); // sw s0, 0x70(a0)
}

int ProgInterfaceNoExec::writeNvmControl()
{
    FirstFailure first;
    m_ejtag->xferInstruction(0xAC850000, false); // sw a1, 0(a0)
    first(m_ejtag->queueTransfer());
    PicDelay::waitMicroseconds(10);
    // The core loops until the low-voltage status bit clears.
    first(run({0x8C880000, // lw t0, 0(a0)
               0x31080800, // andi t0, t0, 0x800
               0x1500FFFD, // bnez t0, back to the load
               0}));
    return first.status();
}

int ProgInterfaceNoExec::startAndWait()
{
    FirstFailure first;
    // The two unlock words into the key register, then the write bit set.
    first(run({0xAC910010, 0xAC920010, 0xAC860008}));
    PicDelay::wait(1);
    // The core loops until the write bit clears.
    first(run({0x8C880000, // lw t0, 0(a0)
               0x01064024, // and t0, t0, a2
               0x1500FFFD, // bnez
               0}));
    PicDelay::waitMicroseconds(1);
    first(run({0xAC870004})); // sw a3, 4(a0): write enable cleared
    return first.status();
}

int ProgInterfaceNoExec::endOperation()
{
    return run({0x8C880000, 0x30082000, 0});
}

int ProgInterfaceNoExec::eraseRow(uint32_t address)
{
    FirstFailure first;
    first(setupOperation(kOpPageErase));
    first(selectNvmController());
    first(openBootFlash());
    first(setAddress(address));
    first(writeNvmControl());
    first(startAndWait());
    first(endOperation());
    return first.status();
}

int ProgInterfaceNoExec::programRow(uint32_t address)
{
    FirstFailure first;
    first(setupOperation(kOpRowProgram));
    first(selectNvmController());
    first(openBootFlash());
    first(setAddress(address));
    first(setSourceAddress());
    first(writeNvmControl());
    first(startAndWait());
    first(endOperation());
    return first.status();
}

int ProgInterfaceNoExec::writeBlock(const QList<uint32_t> &words, uint32_t address)
{
    FirstFailure first;
    first(run({0x3C10A000})); // s0 = 0xA0000000
    for (int i = 0; i < words.size(); ++i) {
        const uint32_t w = words.at(i);
        first(run({0x3C080000u | (w >> 16), 0x35080000u + (w & 0xFFFF),
                   0xAE080000u | uint32_t(4 * i)})); // sw t0, 4i(s0)
        if (first.status() != 0)
            return first.status();
    }
    first(programRow(address));
    return first.status();
}

int ProgInterfaceNoExec::writeConfig(MemoryBuffer *)
{
    return Status::NotImplemented;
}

bool ProgInterfaceNoExec::blankCheckSection(MemorySection *)
{
    return true;
}

QByteArray ProgInterfaceNoExec::readBlock(uint32_t address, uint32_t length)
{
    qDebug().noquote() << "Start read" << timeOfDay();
    m_ejtag->configure(5, 32, 4, 7, 0, 0);
    QByteArray bytes;
    while (uint32_t(bytes.size()) < length) {
        const uint32_t word = m_ejtag->readMemoryBlock(address);
        qDebug().noquote() << "Address[" + QString::number(address, 16)
                        + "] = " + QString::number(word, 16);
        char le[4];
        qToLittleEndian<quint32>(word, le);
        bytes.append(le, 4);
        address += 4;
        addProgress(4);
    }
    qDebug().noquote() << "End read" << timeOfDay();
    return bytes;
}

int ProgInterfaceNoExec::prepare()
{
    return 0;
}
