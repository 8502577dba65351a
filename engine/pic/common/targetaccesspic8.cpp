/*
 * Connects to, identifies and disconnects 8-bit PIC parts, and serves as the base of the 16-bit
 * form. The options handed to setConnectionOptions() decide the program-mode entry object, which
 * rebuildEntry() passes to the programming interface. connectTarget() records in m_debugConnection
 * which way the part is entered, and disconnectTarget() leaves by that same way. Derived forms
 * change the algorithm through the creator function, and the executive download and device ID read
 * through virtual methods.
 */
#include "pic/common/targetaccesspic8.h"

#include "base/mcuinfo.h"

#include "pic/debug/debuginterfacepic8.h"
#include "link/protocol/dapexception.h"
#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorysection.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/common/picprogrammingfactories.h"
#include "pic/common/programminginterfacepic8.h"
#include "base/progressupdater.h"
#include "base/statustable.h"
#include "base/targetoptionsconnectionpic.h"

#include <QFile>
#include <QtEndian>

namespace {
constexpr int kDebugConnectMode = 2;
const QString kProgrammingType = QStringLiteral("Programming Type");
const QString kDebugValue = QStringLiteral("Debug");
} // namespace

namespace {
ProgrammingInterfacePic *createPic8(PicDeviceInfo *device, QObject *owner)
{
    return createProgrammingInterfacePic8(device, owner);
}
} // namespace

TargetAccessPIC8::TargetAccessPIC8(const QString &mcuName, QObject *parent)
    : TargetAccessPIC8(mcuName, createPic8, parent)
{ }

// The creator is a function pointer because a virtual call made in this constructor would not
// reach an override in a derived class.
TargetAccessPIC8::TargetAccessPIC8(const QString &mcuName, InterfaceCreator create,
                                   QObject *parent)
    : TargetAccessPIC(mcuName, TargetProtocol::PortIcsp, parent)
{
    setProgrammingInterface(create(m_device.get(), this));
    setDebugInterface(new DebugInterfacePic8(mcuName, m_device.get()));
}

// Options of another class cast to null, which makes rebuildEntry() remove the entry.
void TargetAccessPIC8::setConnectionOptions(TargetOptionsConnection *options)
{
    // Without this, a change in the old options object would still mark the entry as outdated.
    if (m_options)
        disconnect(m_options, nullptr, this, nullptr);
    m_options = qobject_cast<TargetOptionsConnectionPic *>(options);
    if (m_options) {
        // A direct connection runs the lambda on the thread that emits the signal, so it touches
        // nothing but the atomic flag.
        connect(
                m_options, &TargetOptions::signalOptionChanged, this,
                [this](const QString &name, const QString &value) {
                    // Switching to Debug leaves the current entry object in place.
                    if (name == kProgrammingType && value != kDebugValue)
                        m_entryChanged = true;
                },
                Qt::DirectConnection);
    }
    // The engine hands the options over with its device mutex held: build at once.
    m_entryChanged = false;
    rebuildEntry();
}

void TargetAccessPIC8::rebuildEntry()
{
    ProgrammingInterfacePic *programming = programmingInterface();
    if (!programming)
        return;
    if (!m_options) {
        programming->setProgrammingEntry(nullptr);
        return;
    }
    const int mode = m_options->getIntValue(TargetOptionsConnection::PROGRAMMING_TYPE);
    ProgrammingEntryInterface *entry = createProgrammingEntry(mode, m_device.get(), this);
    programming->setProgrammingEntry(entry);
}

int TargetAccessPIC8::connectTarget(int connectMode, QVersionNumber firmwareVersion)
{
    // The flag is read and cleared in one step before the rebuild, so a change that arrives during
    // the rebuild sets it again and is picked up by the next connect.
    if (m_entryChanged.exchange(false))
        rebuildEntry();
    m_protocol->setFirmwareVersion(firmwareVersion);
    m_debugConnection = connectMode == kDebugConnectMode;
    // Without a programming interface a debug connection is still possible, but it skips both the
    // round trip and the executive download.
    if (!programmingInterface())
        return m_debugConnection ? debugInterface()->connectDebug() : int(Status::NotImplemented);
    if (!m_debugConnection)
        return programmingInterface()->enterProgrammingMode(TargetProtocol::PortIcsp);
    // The round trip through program mode leaves the part freshly reset into its executive.
    const int entered = programmingInterface()->enterProgrammingMode(TargetProtocol::PortIcsp);
    const int left = programmingInterface()->exitProgrammingMode();
    // A failed round trip is only logged; the debug connect that follows decides the result.
    if (entered != 0 || left != 0)
        qCDebug(coredllCategory) << "Program-mode round trip before the debug connect:" << entered
                                 << left;
    if (debugInterface()->connectDebug() == 0)
        return Status::Success;
    return connectAfterExecutiveDownload();
}

// programDebugExecutive() reports no status, so a failed download shows only in the result of the
// second connect.
int TargetAccessPIC8::connectAfterExecutiveDownload()
{
    programDebugExecutive();
    return debugInterface()->connectDebug();
}

void TargetAccessPIC8::programDebugExecutive()
{
    ProgrammingInterfacePic *programming = programmingInterface();
    QByteArray image;
    // The image is read before program mode is entered, so an absent file leaves the part
    // untouched.
    if (!programming || !McuInfo::readDataFile(m_device->getIcdExecutivePath(), &image))
        return;
    programming->enterProgrammingMode(TargetProtocol::PortIcsp);
    const MemoryDescriptor *map = m_device->getMemoryDescriptor();
    const MemorySection *executive = map->getSector(DBG_EXEC);
    if (executive) {
        MemoryBuffer code(image, executive->getStartAddress());
        const MemorySection *jump = map->getSector(DBG_JUMP);
        // The jump is written only after the executive itself went in without an error, so it is
        // not made to lead to an incomplete one.
        if (programming->writeBuffer(&code, false) == 0 && jump) {
            const uint32_t opcode = m_device->getIcdJumpOpcode();
            QByteArray bytes;
            // The opcode goes out low byte first and starts over every 4 bytes: 0x00EF1234 with a
            // size of 4 gives 34 12 EF 00, and a size of 6 adds 34 12.
            for (uint32_t i = 0; i < m_device->getIcdJumpSize(); ++i)
                bytes.append(char((opcode >> (8 * (i % 4))) & 0xFF));
            MemoryBuffer jumpBuffer(bytes, jump->getStartAddress());
            programming->writeWords(&jumpBuffer);
        }
    }
    programming->exitProgrammingMode();
}

int TargetAccessPIC8::setClock()
{
    if (!m_options)
        return Status::SetClockFailed;
    return m_protocol->swjClock(uint32_t(m_options->getIntValue(TargetOptionsConnection::SPEED)));
}

int TargetAccessPIC8::disconnectTarget()
{
    // The flag is set before the debug connect is tried, so a failed debug connection is also
    // closed through the debug interface.
    if (m_debugConnection)
        return debugInterface()->disconnectDebug();
    if (!programmingInterface())
        return Status::NotImplemented;
    return programmingInterface()->exitProgrammingMode();
}

int TargetAccessPIC8::lockTargetInterface(bool lock)
{
    return m_protocol->command19(lock ? 1 : 0);
}

// The status tells whether the read worked, and recognized whether the ID matched: a good read of
// a different part returns Success with recognized false.
int TargetAccessPIC8::detectTarget(bool *recognized)
{
    if (recognized)
        *recognized = false;
    if (!programmingInterface())
        return Status::NotImplemented;
    const MemorySection *section = m_device->getMemoryDescriptor()->getSector(DEVICE_ID);
    if (!recognized || !section)
        return Status::DetectFailed;
    m_progress->reset(int(section->getSize()));
    MemoryBuffer buffer(*section);
    int status = Status::ReadFailed;
    try {
        status = readDeviceIdSection(&buffer);
    } catch (const DapException &) {
        dropQueuedRequests();
        return Status::ReadFailed;
    }
    // A device ID shorter than a word reads as zero-extended rather than past its end.
    const QByteArray bytes = buffer.getData().left(2).leftJustified(2, '\0');
    // The bytes 06 30 give 0x3006, and a mask of 0xFFE0 leaves 0x3000 to compare with the MCU ID.
    // A single byte 06 is padded to 0x0006.
    const uint16_t id = qFromLittleEndian<quint16>(bytes.constData());
    const uint32_t masked = id & m_device->getDeviceIdMask();
    *recognized = status == Status::Success && masked == m_device->getMcuId();
    qCDebug(coredllCategory).noquote() << "ID:" << QString::number(masked, 16)
                                       << " expected:" << QString::number(m_device->getMcuId(), 16);
    return status;
}

bool TargetAccessPIC8::identifiedByDebugConnection() const
{
    return m_debugConnection;
}

// Uses the programming interface unchecked: detectTarget() has already returned when there is
// none.
int TargetAccessPIC8::readDeviceIdSection(MemoryBuffer *buffer)
{
    return programmingInterface()->readSection(buffer);
}

int TargetAccessPIC8::eraseChipBySector(MemoryManager *)
{
    return Status::SectorEraseFailed;
}
