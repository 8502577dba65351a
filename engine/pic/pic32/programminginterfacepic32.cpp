/*
 * Runs the reset, TAP and command sequences that bring a PIC32 into EJTAG debug mode, erase it and
 * close the session, through the EjtagAccess in m_ejtag. enterProgrammingMode opens the port and
 * has to come before the other exchanges with the part. Talks with the part's own TAP run under
 * configureMtap, and waitMtapReady puts the default configuration back. Writes are cut into blocks
 * here, while moving a block is left to the derived class. Several methods turn a DapException
 * into a status; the plain forwards let it pass to the caller.
 */
#include "pic/pic32/programminginterfacepic32.h"

#include "pic/pic32/ejtagaccess.h"
#include "link/protocol/dapexception.h"
#include "link/protocol/targetprotocol.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "pic/common/picdelay.h"
#include "base/statustable.h"

#include <QDebug>
#include <QtEndian>

namespace {

// TAP instructions: the part's own TAP (MTAP), the EJTAG TAP, an MTAP command byte, an EJTAG boot.
constexpr uint8_t kSelectMtap = 4;
constexpr uint8_t kSelectEtap = 5;
constexpr uint8_t kMtapCommand = 7;
constexpr uint8_t kEjtagBoot = 12;

// MTAP command bytes.
constexpr uint32_t kStatus = 0x00;
constexpr uint32_t kAssertReset = 0xD1;
constexpr uint32_t kReleaseReset = 0xD0;
constexpr uint32_t kEraseChip = 0xFC;
constexpr uint32_t kFlashEnable = 0xFE;

constexpr uint8_t kShiftRead = 6;
constexpr uint8_t kSelectShiftRead = 14;

// Six mode bits 1, 1, 1, 1, 1, 0: the TAP to Run-Test/Idle.
constexpr uint32_t kModeBits = 0x1F;
constexpr uint8_t kModeCount = 6;

constexpr int kStatusPolls = 11;
constexpr int kPollMs = 10;
constexpr int kExitMs = 50;

constexpr uint32_t kPort4Wire = 4;
constexpr uint32_t kPort2Wire = 5;

} // namespace

ProgrammingInterfacePic32::ProgrammingInterfacePic32(PicDeviceInfo *deviceInfo, QObject *parent,
                                                     EjtagAccess *ejtag)
    : ProgrammingInterfacePic(deviceInfo, parent)
    , m_ejtag(ejtag)
{ }

void ProgrammingInterfacePic32::configureDefault()
{
    m_ejtag->configure(5, 32, 10, 7, 0, 0);
}

// Differs from configureDefault in the second and third values, 8 and 4 instead of 32 and 10. A
// method that calls this has to get back to configureDefault, directly or through waitMtapReady,
// before 32-bit exchanges go on.
void ProgrammingInterfacePic32::configureMtap()
{
    m_ejtag->configure(5, 8, 4, 7, 0, 0);
}

void ProgrammingInterfacePic32::configureProtocol()
{
    configureDefault();
}

QByteArray ProgrammingInterfacePic32::readWords(uint32_t)
{
    return {};
}

// The shift engine is configured once the port is open. No exception is caught here, so a
// DapException reaches the caller.
int ProgrammingInterfacePic32::enterProgrammingMode(uint8_t port)
{
    const int connected = m_ejtag->connect(port);
    if (connected != 0)
        return connected;
    configureProtocol();
    return 0;
}

int ProgrammingInterfacePic32::exitProgrammingMode()
{
    // The port is closed last, because the mode bits and the reset pulse still need it. Statuses
    // of the single calls are not looked at; an exception is what makes this fail.
    try {
        m_ejtag->setMode(kModeBits, kModeCount);
        PicDelay::wait(kExitMs);
        m_ejtag->setResetLine(1);
        PicDelay::wait(kExitMs);
        m_ejtag->setResetLine(0);
        m_ejtag->disconnect();
        PicDelay::wait(kExitMs);
    } catch (const DapException &) {
        return Status::TargetDisconnectFailed;
    }
    return 0;
}

void ProgrammingInterfacePic32::setProtocol(TargetProtocol *protocol)
{
    // Both holders get the same object, so that the port number read through either one agrees.
    m_protocol = protocol;
    m_ejtag->setProtocol(protocol);
}

QByteArray ProgrammingInterfacePic32::readRange(uint32_t address, uint32_t length)
{
    return readBlock(address, length);
}

// Selects the MTAP itself, so callers need not have it selected. It catches nothing: eraseChip and
// enterEjtagMode each turn a DapException into their own status.
int ProgrammingInterfacePic32::waitMtapReady()
{
    m_ejtag->setMode(kModeBits, kModeCount);
    m_ejtag->sendCommand(kSelectMtap, true);
    m_ejtag->setMode(kModeBits, kModeCount);
    configureMtap();
    bool ready = false;
    uint32_t status = 0;
    // The wait comes before the read, so a part that stays busy costs at least 11 * 10 = 110 ms.
    for (int poll = 0; poll < kStatusPolls && !ready; ++poll) {
        PicDelay::wait(kPollMs);
        status = m_ejtag->xferData(kSelectShiftRead, kStatus, kMtapCommand, true);
        // The mask 12 keeps bits 2 and 3: 0x88 gives 8 and is ready, 0x8C gives 12 and is still
        // busy, 0x80 gives 0 and is not ready.
        ready = (status & 12) == 8;
    }
    // Restored before the result is judged, so that a timeout also leaves the default
    // configuration behind.
    configureDefault();
    if (!ready)
        return Status::TargetCommunicationFailed;
    qDebug().noquote() << "MCHP Status = " + QString::number(status, 16);
    return 0;
}

int ProgrammingInterfacePic32::eraseChip()
{
    try {
        configureMtap();
        m_ejtag->setMode(kModeBits, kModeCount);
        m_ejtag->sendCommand(kSelectMtap, true);
        m_ejtag->xferData(kSelectShiftRead, kEraseChip, kMtapCommand, true);
        PicDelay::wait(kPollMs);
        // The erase goes on in the part after the command is sent, so the status decides when it
        // is over. The poll also restores the default configuration that this method replaced.
        return waitMtapReady();
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

int ProgrammingInterfacePic32::enterEjtagMode(TargetProtocol *protocol, bool extraReset)
{
    // Without a protocol object the port is 0: neither reset sequence runs, and the later steps
    // take the branch for ports other than four-wire.
    const uint32_t port = protocol ? protocol->getPort() : 0;
    try {
        if (port == kPort2Wire) {
            // The line is held, let go for 1 ms and held again; the key is sent during that second
            // hold, and the release follows it.
            m_ejtag->setResetLine(1);
            PicDelay::wait(10);
            m_ejtag->setResetLine(0);
            PicDelay::wait(1);
            m_ejtag->setResetLine(1);
            PicDelay::wait(1);
            m_ejtag->sendEntrySequence();
            PicDelay::wait(1);
            m_ejtag->setResetLine(0);
            PicDelay::wait(1);
            if (extraReset) {
                m_ejtag->setResetLine(1);
                PicDelay::wait(10);
                m_ejtag->setResetLine(0);
                PicDelay::wait(10);
            }
        } else if (port == kPort4Wire) {
            // The line stays held until the boot instruction has been sent below, since EJTAGBOOT
            // decides what the core does when it comes out of reset.
            m_ejtag->setResetLine(1);
        }
        const int status = waitMtapReady();
        if (status != 0)
            return status;
        // With two wires the part is held in reset by an MTAP command instead of the line. The
        // release command below follows the boot instruction for the same reason as on four wires.
        if (port == kPort2Wire) {
            configureMtap();
            m_ejtag->xferData(kShiftRead, kAssertReset, kMtapCommand, true);
        }
        m_ejtag->sendCommand(kSelectEtap, true);
        m_ejtag->setMode(kModeBits, kModeCount);
        m_ejtag->sendCommand(kEjtagBoot, true);
        if (port != kPort4Wire) {
            m_ejtag->sendCommand(kSelectMtap, true);
            m_ejtag->xferData(kSelectShiftRead, kReleaseReset, kMtapCommand, true);
            m_ejtag->xferData(kShiftRead, kFlashEnable, kMtapCommand, true);
            // The MTAP was selected for the two commands above, so the EJTAG TAP has to be
            // selected again for the processor accesses that follow.
            m_ejtag->sendCommand(kSelectEtap, true);
            m_ejtag->setMode(kModeBits, kModeCount);
            configureDefault();
        } else {
            m_ejtag->setResetLine(0);
        }
    } catch (const DapException &) {
        return Status::TargetCommunicationFailed;
    }
    return 0;
}

// Five bytes 01 02 03 04 05 become 0x04030201 and 0xFFFFFF05; an empty array gives an empty list.
QList<uint32_t> ProgrammingInterfacePic32::bytesToWords32(const QByteArray &bytes)
{
    QList<uint32_t> words;
    words.reserve(bytes.size() / 4 + 1);
    for (int i = 0; i < bytes.size(); i += 4) {
        QByteArray word = bytes.mid(i, 4);
        // A last partial word keeps its bytes; the rest reads as erased.
        word.append(QByteArray(4 - word.size(), char(0xFF)));
        words.append(qFromLittleEndian<quint32>(word.constData()));
    }
    return words;
}

int ProgrammingInterfacePic32::writeCode(MemoryBuffer *buffer)
{
    const uint32_t blockBytes = m_blockLength;
    // A block length of 0 would keep the loop below from advancing, and one below 4 holds no whole
    // word.
    if (blockBytes < 4) {
        qCWarning(coreWarningCategory, "writeCode: the MCU information gives no \"%s\"",
                  "Write Buffer Size");
        return Status::WriteFailed;
    }
    try {
        const QByteArray &data = buffer->getData();
        uint32_t address = buffer->getStartAddress();
        // Stays 0 when the buffer is empty, so writing nothing succeeds.
        int status = 0;
        for (int offset = 0; offset < data.size(); offset += int(blockBytes)) {
            QList<uint32_t> words = bytesToWords32(data.mid(offset, int(blockBytes)));
            // writeBlock gets a full block each time: with 128-byte blocks, 130 bytes of data
            // leave 2 for the second block, which become one word and 31 erased ones.
            while (uint32_t(words.size()) < blockBytes / 4)
                words.append(0xFFFFFFFF);
            status = writeBlock(words, address);
            if (status != 0) {
                addProgress(100);
                return status;
            }
            addProgress(blockBytes);
            address += blockBytes;
        }
        return status;
    } catch (const DapException &) {
        return Status::WriteFailed;
    }
}

int ProgrammingInterfacePic32::bulkErase()
{
    return 0;
}

int ProgrammingInterfacePic32::eraseSection(uint32_t)
{
    return 0;
}

int ProgrammingInterfacePic32::readEeprom(MemoryBuffer *buffer)
{
    // The size the buffer already has sets how much is read, so the caller must size it first.
    buffer->setData(readBytes(buffer->getStartAddress(), uint32_t(buffer->getData().size())));
    return 0;
}

QByteArray ProgrammingInterfacePic32::readBytes(uint32_t address, uint32_t length)
{
    return readRange(address, length);
}

int ProgrammingInterfacePic32::writeEeprom(const QByteArray &data)
{
    addProgress(uint32_t(data.size()));
    return 0;
}

int ProgrammingInterfacePic32::writeBuffer(MemoryBuffer *, bool)
{
    return 0;
}

uint32_t ProgrammingInterfacePic32::readDeviceId()
{
    return m_ejtag->readIdCode();
}

int ProgrammingInterfacePic32::writeUserId(MemoryBuffer *buffer)
{
    // Takes the same block path as code, so a short user ID is padded with erased words to a whole
    // write block.
    return writeCode(buffer);
}

bool ProgrammingInterfacePic32::blankCheckEeprom(uint32_t)
{
    return true;
}

// A pulse of the reset line, which holds the part in reset on either port; the part runs after
// it.
int ProgrammingInterfacePic32::resetTarget(uint8_t)
{
    try {
        const int held = m_ejtag->setResetLine(1);
        PicDelay::wait(kExitMs);
        // The line is released even when the first call reports a failure, and the two statuses
        // are judged together afterwards.
        const int released = m_ejtag->setResetLine(0);
        PicDelay::wait(kExitMs);
        return held == 0 && released == 0 ? 0 : int(Status::TargetResetFailed);
    } catch (const DapException &) {
        return Status::TargetResetFailed;
    }
}

int ProgrammingInterfacePic32::writeWords(MemoryBuffer *)
{
    return 0;
}

bool ProgrammingInterfacePic32::verifyEeprom(MemoryBuffer *)
{
    return true;
}

int ProgrammingInterfacePic32::setClock(uint32_t clock)
{
    return m_ejtag->setClock(clock);
}

int ProgrammingInterfacePic32::lockTargetInterface(uint8_t lock)
{
    return m_ejtag->lockTargetInterface(lock);
}

// Asks the protocol held by the EJTAG access, not m_protocol; 0 when none is set.
uint32_t ProgrammingInterfacePic32::getEjtagProtocol() const
{
    TargetProtocol *protocol = m_ejtag->getProtocol();
    return protocol ? protocol->getPort() : 0;
}
