#include "pic/prog/proginterfacewithexec.h"

#include "pic/pic32/ejtagaccess.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorymanager.h"
#include "base/memorysection.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTime>
#include <QtEndian>

namespace {

constexpr uint8_t kSelectEtap = 5;
constexpr uint8_t kShiftRead = 6;
constexpr uint8_t kSelectShiftRead = 14;
constexpr uint32_t kPrAcc = 0x40000;

constexpr uint32_t kLoaderAddress = 0xA0000800;
constexpr uint32_t kExecutiveAddress = 0xA0000900;
constexpr uint32_t kStartExecutive = 0xDEAD0000;

// The RAM loader the executive is downloaded through. It reads a destination address and a word
// count from the FASTDATA register, copies that many FASTDATA words to the destination, repeats,
// and jumps to 0xA0000900 when it reads the count 0xDEAD0000. Written for this engine from that
// behaviour; it stands in for the loader of the part maker's flash programming document, which
// any part that needs it exactly can have put here.
constexpr uint32_t kLoader[21] = {
        0x3C04FF20, //         lui   a0, 0xFF20          a0 = the FASTDATA register
        0x3C19DEAD, //         lui   t9, 0xDEAD          t9 = the start marker
        0x8C850000, // next:   lw    a1, 0(a0)           destination
        0x8C860000, //         lw    a2, 0(a0)           count
        0x10D90008, //         beq   a2, t9, start
        0x00000000, //         nop
        0x10C0FFFB, // copy:   beq   a2, zero, next
        0x00000000, //         nop
        0x8C870000, //         lw    a3, 0(a0)
        0xACA70000, //         sw    a3, 0(a1)
        0x24C6FFFF, //         addiu a2, a2, -1
        0x1000FFFA, //         b     copy
        0x24A50004, //         addiu a1, a1, 4       (delay slot)
        0x3C19A000, // start:  lui   t9, 0xA000
        0x37390900, //         ori   t9, t9, 0x0900
        0x03200008, //         jr    t9
        0x00000000, //         nop
        0x00000000, 0x00000000, 0x00000000, 0x00000000,
};

uint32_t opcodeOf(uint32_t response)
{
    return response >> 16;
}

QString timeOfDay()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

ProgInterfaceWithExec::ProgInterfaceWithExec(PicDeviceInfo *deviceInfo, QObject *parent,
                                             EjtagAccess *ejtag)
    : ProgrammingInterfacePic32(deviceInfo, parent, ejtag)
{ }

int ProgInterfaceWithExec::setAddress(uint32_t)
{
    return 0;
}

int ProgInterfaceWithExec::writeConfig(MemoryBuffer *)
{
    return 0;
}

int ProgInterfaceWithExec::sendExecCommand(uint32_t opcode, const QList<uint32_t> &words,
                                           uint32_t operand)
{
    m_ejtag->xferData(kSelectShiftRead, (opcode << 16) | (operand & 0xFFFF), EjtagAccess::kFastData,
                      false);
    m_ejtag->queueDelay(10);
    for (const uint32_t word : words)
        m_ejtag->xferData(kShiftRead, word, 0, false);
    return m_ejtag->queueTransfer();
}

std::optional<uint32_t> ProgInterfaceWithExec::readExecResponse()
{
    m_ejtag->sendCommand(kSelectEtap, false);
    bool pending = false;
    for (int poll = 0; poll < m_pollLimit && !pending; ++poll) {
        uint32_t control = 0;
        if (m_ejtag->xferData(kSelectShiftRead, EjtagAccess::kReadControl, EjtagAccess::kControl,
                              &control)
            != 0)
            return std::nullopt;
        pending = (control & kPrAcc) != 0;
        if (!pending)
            PicDelay::waitMicroseconds(100);
    }
    if (!pending) {
        qCDebug(coredllCategory, "The programming executive did not answer");
        return std::nullopt;
    }
    uint32_t response = 0;
    if (m_ejtag->xferData(kSelectShiftRead, 0, EjtagAccess::kData, &response) != 0)
        return std::nullopt;
    if (m_ejtag->xferData(kSelectShiftRead, EjtagAccess::kEndAccess, EjtagAccess::kControl, nullptr)
        != 0)
        return std::nullopt;
    return response;
}

bool ProgInterfaceWithExec::commandSucceeds(uint32_t opcode, const QList<uint32_t> &words,
                                            uint32_t operand)
{
    if (sendExecCommand(opcode, words, operand) != 0)
        return false;
    const std::optional<uint32_t> response = readExecResponse();
    return response && *response == (opcode << 16);
}

int ProgInterfaceWithExec::checkExecutive()
{
    sendExecCommand(Version, {}, 0);
    const std::optional<uint32_t> response = readExecResponse();
    return response && opcodeOf(*response) == Version ? 0 : int(Status::DebugCommunicationFailed);
}

int ProgInterfaceWithExec::downloadExecutive()
{
    QElapsedTimer clock;
    clock.start();
    int result = checkExecutive();
    if (result != 0) {
        // Nothing goes to the part before the image is known to be there.
        const QString path = m_deviceInfo->getProgrammingExecutivePath();
        QByteArray bytes;
        MemoryManager files;
        if (files.loadFile(path, bytes) != 0 || bytes.isEmpty()) {
            qCWarning(coreWarningCategory, "The programming executive \"%s\" cannot be read",
                      qPrintable(path));
            return Status::DebugCommunicationFailed;
        }
        const QList<uint32_t> words = bytesToWords32(bytes);
        // The bus matrix: RAM made executable for the loader and the executive.
        for (const uint32_t word :
             {0x3C04BF88u, 0x34842000u, 0x3C05001Fu, 0x34A50040u, 0xAC850000u, 0x34050800u,
              0xAC850010u, 0x8C850040u, 0xAC850020u, 0xAC850030u, 0x3C04A000u, 0x34840800u})
            m_ejtag->xferInstruction(word, false);
        // The loader stored word by word at 0xA0000800, then jumped to.
        for (const uint32_t w : kLoader) {
            m_ejtag->xferInstruction(0x3C060000u | (w >> 16), false); // lui a2
            m_ejtag->xferInstruction(0x34C60000u | (w & 0xFFFF), false); // ori a2
            m_ejtag->xferInstruction(0xAC860000, false); // sw a2, 0(a0)
            m_ejtag->xferInstruction(0x24840004, false); // addiu a0, a0, 4
        }
        m_ejtag->xferInstruction(0x3C190000u | (kLoaderAddress >> 16), false);
        m_ejtag->xferInstruction(0x37390000u | (kLoaderAddress & 0xFFFF), false);
        m_ejtag->xferInstruction(0x03200008, false); // jr t9
        m_ejtag->xferInstruction(0, false);
        m_ejtag->xferData(kSelectShiftRead, kExecutiveAddress, EjtagAccess::kFastData, false);
        m_ejtag->xferData(kShiftRead, uint32_t(words.size()), EjtagAccess::kFastData, true);
        m_ejtag->writeDataBlock(kShiftRead, words, 0);
        m_ejtag->xferData(kShiftRead, 0, EjtagAccess::kFastData, false);
        m_ejtag->xferData(kShiftRead, kStartExecutive, EjtagAccess::kFastData, true);
        result = checkExecutive();
    }
    qCDebug(debugAnalyzeCategory).noquote() << "Download executive: " << clock.elapsed();
    return result;
}

int ProgInterfaceWithExec::prepare()
{
    return downloadExecutive();
}

int ProgInterfaceWithExec::writeBlock(const QList<uint32_t> &words, uint32_t address)
{
    if (sendExecCommand(ProgramRow, QList<uint32_t>{address} + words, 0) != 0)
        return Status::WriteFailed;
    const std::optional<uint32_t> response = readExecResponse();
    if (response && *response == (uint32_t(ProgramRow) << 16))
        return 0;
    // A row the executive answered for with an error is one the part did not take.
    if (response && opcodeOf(*response) == ProgramRow) {
        LastProblem::set(QStringLiteral("the programming executive reported error %1 programming "
                                        "%2 bytes at 0x%3")
                                 .arg(*response & 0xFFFF)
                                 .arg(4 * words.size())
                                 .arg(QString::number(address, 16)
                                              .rightJustified(8, QLatin1Char('0'))
                                              .toUpper()));
    }
    return Status::WriteFailed;
}

int ProgInterfaceWithExec::eraseRow(uint32_t address)
{
    return commandSucceeds(ErasePages, {address}, 1) ? 0 : int(Status::SectorEraseFailed);
}

bool ProgInterfaceWithExec::blankCheck(uint32_t address, uint32_t size)
{
    return commandSucceeds(BlankCheck, {address, size}, 0);
}

bool ProgInterfaceWithExec::blankCheckSection(MemorySection *section)
{
    return blankCheck(section->getStartAddress(), section->getSize());
}

QByteArray ProgInterfaceWithExec::readBlock(uint32_t address, uint32_t length)
{
    QByteArray bytes;
    while (uint32_t(bytes.size()) < length) {
        const uint32_t chunk = qMin(kReadChunk, length - uint32_t(bytes.size()));
        const uint32_t count = (chunk + 3) / 4;
        if (blankCheck(address, chunk)) {
            bytes.append(QByteArray(int(chunk), char(0xFF)));
        } else {
            if (sendExecCommand(Read, {address}, count) != 0)
                break;
            const std::optional<uint32_t> response = readExecResponse();
            if (!response || opcodeOf(*response) != Read)
                break;
            const QByteArray words = m_ejtag->readDataBlock(count);
            if (uint32_t(words.size()) < 4 * count)
                break;
            bytes.append(words.left(int(chunk)));
        }
        addProgress(chunk);
        address += chunk;
    }
    qDebug().noquote() << "End read" << timeOfDay();
    return bytes;
}

bool ProgInterfaceWithExec::verifySection(MemoryBuffer *buffer)
{
    QByteArray data = buffer->getData();
    if (m_blockLength > 0 && data.size() % int(m_blockLength) != 0)
        data.append(QByteArray(int(m_blockLength) - data.size() % int(m_blockLength), char(0xFF)));
    const uint16_t crc = crc16(data);
    if (sendExecCommand(Crc, {buffer->getStartAddress(), uint32_t(data.size())}, 2) != 0)
        return false;
    const std::optional<uint32_t> response = readExecResponse();
    if (!response || *response != (uint32_t(Crc) << 16))
        return false;
    const std::optional<uint32_t> partCrc = readExecResponse();
    return partCrc && *partCrc == crc;
}

uint16_t ProgInterfaceWithExec::crc16(const QByteArray &bytes)
{
    uint16_t crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= uint16_t(uint8_t(byte) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}
