/*
 * Carries out a PIC32 target's connect, erase, read, write and verify operations through a
 * replaceable programming interface and a debug interface, which share the one EjtagAccess owned
 * here. connectTarget applies changed options, opens the port and enters EJTAG mode, and it
 * records in m_debugConnection which way readMemory goes later. The chip operations call prepare
 * first and then hand over to the base class, except the sector erase, which walks the rows
 * itself. Where an operation catches a DapException after requests may have been queued, it drops
 * them so that they do not go out with the next one.
 */
#include "pic/pic32/targetaccesspic32.h"

#include "pic/pic32/debuginterfacepic32.h"
#include "pic/pic32/ejtagaccess.h"
#include "link/protocol/dapexception.h"
#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorymanager.h"
#include "base/memorysection.h"
#include "target/flashalgo/flashsectorlayout.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/common/picprogrammingfactories.h"
#include "pic/pic32/programminginterfacepic32.h"
#include "base/statustable.h"
#include "base/targetoptionsconnectionpic32.h"

#include <QDebug>
#include <QElapsedTimer>

namespace {
constexpr int kDebugConnectMode = 2;
// The programming type in use until connection options are set and applyOptions builds the
// interface they ask for.
constexpr int kWithExecutive = 1;
const QString kProgrammingType = QStringLiteral("Programming Type");
const QString kProtocol = QStringLiteral("Protocol");
const QString kDebugValue = QStringLiteral("Debug");
} // namespace

// The base class starts with the four-wire port; applyOptions sets the port chosen in the options.
TargetAccessPIC32::TargetAccessPIC32(const QString &mcuName, QObject *parent)
    : TargetAccessPIC(mcuName, TargetProtocol::PortEjtag4Wire, parent)
    , m_ejtag(std::make_unique<EjtagAccess>())
{
    m_ejtag->setProtocol(m_protocol.get());
    setProgrammingInterface(
            createProgrammingInterfacePic32(kWithExecutive, m_device.get(), m_ejtag.get(), this));
    auto *debug = new DebugInterfacePic32(this->mcuName(), m_device.get(), m_ejtag.get());
    // The programming interface is looked up when the entry runs, not captured, because
    // applyOptions replaces it during the life of the debug interface.
    debug->setDebugModeEntry([this] {
        ProgrammingInterfacePic32 *programming = pic32Interface();
        return programming ? programming->enterEjtagMode(m_protocol.get(), !m_device->isSsm())
                           : int(Status::NotImplemented);
    });
    setDebugInterface(debug);
}

TargetAccessPIC32::~TargetAccessPIC32()
{
    // The interfaces hold the EJTAG access: they go first.
    setDebugInterface(nullptr);
    // m_ejtag is destroyed before the base class destructor runs, so interfaces left for the base
    // class to clean up would outlive the object they point to.
    setProgrammingInterface(nullptr);
}

// Null when no interface is set or it is not a PIC32 one, which is why callers test the result.
ProgrammingInterfacePic32 *TargetAccessPIC32::pic32Interface() const
{
    return qobject_cast<ProgrammingInterfacePic32 *>(programmingInterface());
}

void TargetAccessPIC32::setConnectionOptions(TargetOptionsConnection *options)
{
    // Without this a former options object would go on setting the flag for a target that no
    // longer uses it.
    if (m_options)
        disconnect(m_options, nullptr, this, nullptr);
    // Options of another class give null; applyOptions then returns at once and the present
    // interface and port stay.
    m_options = qobject_cast<TargetOptionsConnectionPic32 *>(options);
    if (m_options) {
        // The handler runs in the thread that changes the option, so it just sets the flag; the
        // interface is rebuilt by the next connectTarget. A change of the programming type to
        // Debug is not flagged, while a change of the protocol is, whatever its value.
        connect(
                m_options, &TargetOptions::signalOptionChanged, this,
                [this](const QString &name, const QString &value) {
                    if ((name == kProgrammingType && value != kDebugValue) || name == kProtocol)
                        m_optionsChanged = true;
                },
                Qt::DirectConnection);
    }
    // The engine hands the options over with its device mutex held: build at once.
    m_optionsChanged = false;
    applyOptions();
}

void TargetAccessPIC32::applyOptions()
{
    if (!m_options)
        return;
    m_protocol->setPort(uint32_t(m_options->getIntValue(TargetOptionsConnection::PROTOCOL)));
    const int mode = m_options->getIntValue(TargetOptionsConnection::PROGRAMMING_TYPE);
    setProgrammingInterface(
            createProgrammingInterfacePic32(mode, m_device.get(), m_ejtag.get(), this));
}

int TargetAccessPIC32::connectTarget(int connectMode, QVersionNumber firmwareVersion)
{
    // Testing and clearing in one step keeps a change that arrives during applyOptions: it sets
    // the flag again for the next connect.
    if (m_optionsChanged.exchange(false))
        applyOptions();
    m_protocol->setFirmwareVersion(firmwareVersion);
    // Fetched after applyOptions, which may have replaced the interface; an earlier pointer could
    // be stale.
    ProgrammingInterfacePic32 *programming = pic32Interface();
    m_debugConnection = connectMode == kDebugConnectMode;
    if (!programming)
        return Status::NotImplemented;
    // A failed port opening shows in the EJTAG entry that follows.
    const int opened = programming->enterProgrammingMode(uint8_t(m_protocol->getPort()));
    if (opened != 0)
        qCDebug(coredllCategory, "Opening the EJTAG port answered %d", opened);
    if (m_debugConnection) {
        // Parts with SSM set need no extra reset pulse after the entry.
        const int entered = programming->enterEjtagMode(m_protocol.get(), !m_device->isSsm());
        if (entered != 0)
            qCDebug(coredllCategory, "The EJTAG entry before the debug connect answered %d",
                    entered);
        return debugInterface()->connectDebug();
    }
    // Outside debug mode the status of the entry is the result of the connect.
    return programming->enterEjtagMode(m_protocol.get(), false);
}

int TargetAccessPIC32::setClock()
{
    if (!m_options || !pic32Interface())
        return Status::SetClockFailed;
    return pic32Interface()->setClock(
            uint32_t(m_options->getIntValue(TargetOptionsConnection::SPEED)));
}

int TargetAccessPIC32::disconnectTarget()
{
    if (!pic32Interface())
        return Status::NotImplemented;
    return pic32Interface()->exitProgrammingMode();
}

int TargetAccessPIC32::lockTargetInterface(bool lock)
{
    if (!pic32Interface())
        return Status::NotImplemented;
    return pic32Interface()->lockTargetInterface(lock ? 1 : 0);
}

// Success means that the check ran, not that the part matched, so callers must look at
// `recognized`. Without that pointer there is nowhere to put the answer, and detection fails.
int TargetAccessPIC32::detectTarget(bool *recognized)
{
    if (recognized)
        *recognized = false;
    if (!pic32Interface())
        return Status::NotImplemented;
    if (!recognized)
        return Status::DetectFailed;
    uint32_t id = 0;
    try {
        id = pic32Interface()->readDeviceId();
    } catch (const DapException &) {
        // A failed read is no match.
        qCDebug(coredllCategory, "The IDCODE read failed");
    }
    // Bits outside the mask do not count: with a mask of 0x0FFFFFFF, 0x24A00053 is compared as
    // 0x04A00053.
    const uint32_t masked = id & m_device->getDeviceIdMask();
    *recognized = masked == m_device->getMcuId();
    qCDebug(coredllCategory).noquote() << "ID:" << QString::number(masked, 16)
                                       << " expected:" << QString::number(m_device->getMcuId(), 16);
    return Status::Success;
}

// Callers pass the status of their own operation, and a failed preparation or a DapException comes
// back as that status. A missing interface is told apart as NotImplemented.
int TargetAccessPIC32::prepare(int failed)
{
    ProgrammingInterfacePic32 *programming = pic32Interface();
    if (!programming)
        return Status::NotImplemented;
    try {
        return programming->prepare() == 0 ? 0 : failed;
    } catch (const DapException &) {
        dropQueuedRequests();
        return failed;
    }
}

int TargetAccessPIC32::eraseChipBySector(MemoryManager *image)
{
    QElapsedTimer clock;
    clock.start();
    const int prepared = prepare(Status::SectorEraseFailed);
    if (prepared != 0)
        return prepared;
    if (!image)
        return Status::SectorEraseFailed;
    // prepare answered 0, so the interface exists and needs no null test here.
    ProgrammingInterfacePic32 *programming = pic32Interface();
    const MemoryDescriptor &map = *m_device->getMemoryDescriptor();
    const uint32_t width = qMax<uint32_t>(1, map.getMemoryWordWidth());
    // Addresses count memory words while the row size is in bytes. The result is 0 for a missing
    // row size or one smaller than the word width, and the row loop would then never advance.
    const uint32_t rowAddresses = m_device->getProgrammingParameters().eraseRowSize / width;
    if (rowAddresses == 0) {
        qCWarning(coreWarningCategory, "eraseChipBySector: the MCU information gives no \"%s\"",
                  "Erase Row Size");
        return Status::SectorEraseFailed;
    }
    for (const MemoryTypes type : {CODE, PROG_BOOT}) {
        const MemorySection *section = map.getSector(type);
        if (!section || section->getSize() == 0)
            continue;
        // Only the rows that hold the image's data, so that nothing outside them is lost.
        const uint32_t sectionStart = section->getStartAddress();
        const uint32_t sectionEnd = sectionStart + section->getSize() / width;
        for (const FlashSectorLayout::ImageRun &run : rowRuns(*image, type)) {
            // Run addresses are in bytes and section bounds in word addresses. The start is
            // rounded down and the end up, so a partly filled last word counts, and both are
            // clamped to the section.
            const uint32_t start = qMax(run.address / width, sectionStart);
            const uint32_t end = qMin(
                    (run.address + uint32_t(run.bytes.size()) + width - 1) / width, sectionEnd);
            if (start >= end)
                continue;
            // Steps back to the row boundary, counted from the section start: with start
            // 0x1D001234, section 0x1D000000 and rows of 0x1000, the first row is 0x1D001000.
            for (uint32_t row
                 = sectionStart + (start - sectionStart) / rowAddresses * rowAddresses;
                 row < end; row += rowAddresses) {
                // Keeps the failure value when eraseRow throws, so an exception and a bad status
                // leave the same way. The first failure ends the erase, and rows done before it
                // stay erased.
                int status = Status::SectorEraseFailed;
                try {
                    status = programming->eraseRow(row);
                } catch (const DapException &) {
                    dropQueuedRequests();
                }
                if (status != 0) {
                    qCWarning(coreWarningCategory, "The row at 0x%X was not erased (%d)", row,
                              status);
                    return Status::SectorEraseFailed;
                }
            }
        }
    }
    qDebug().noquote() << "PIC 32 erase time(ms): " << clock.elapsed();
    return Status::Success;
}

QList<FlashSectorLayout::ImageRun> TargetAccessPIC32::rowRuns(const MemoryManager &image,
                                                             MemoryTypes type) const
{
    const MemoryDescriptor &map = *m_device->getMemoryDescriptor();
    const MemorySection *section = map.getSector(type);
    const uint32_t rowBytes = m_device->getProgrammingParameters().eraseRowSize;
    if (!section || rowBytes == 0)
        return {};
    const uint32_t width = qMax<uint32_t>(1, map.getMemoryWordWidth());
    // Describes the section as equal rows, size in hexadecimal and count in decimal: 4096-byte
    // rows in a section of 524288 bytes give "1000[128]".
    const FlashSectorLayout rows(
            {QStringLiteral("%1[%2]").arg(rowBytes, 0, 16).arg(section->getSize() / rowBytes)});
    return rows.imageRuns(image, section->getStartAddress() * width, type);
}

// False means that the image is to be used as it is, and `pieces` is then left untouched. On true
// the list is rebuilt from the runs of rows.
bool TargetAccessPIC32::narrowedPieces(const MemoryManager &image, MemoryTypes type,
                                       QList<MemoryBuffer> *pieces) const
{
    if ((type != CODE && type != PROG_BOOT) || FlashSectorLayout::coversWholeBuffer(image, type))
        return false;
    const MemoryBuffer *buffer = image.getBuffer(type);
    const uint32_t width = qMax<uint32_t>(1, m_device->getMemoryDescriptor()->getMemoryWordWidth());
    pieces->clear();
    for (const FlashSectorLayout::ImageRun &run : rowRuns(image, type)) {
        // The run's byte address goes back to a word address, the unit of buffer start addresses.
        MemoryBuffer piece(run.bytes, run.address / width);
        // The piece is built from bytes and an address alone, so the source buffer's empty word is
        // carried over.
        piece.setEmptyWord(buffer->getEmptyWord());
        pieces->append(piece);
    }
    return true;
}

int TargetAccessPIC32::readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    if (m_debugConnection)
        return TargetAccessPIC::readMemory(address, buffer, length, kind);
    ProgrammingInterfacePic32 *programming = pic32Interface();
    if (!programming)
        return Status::NotImplemented;
    // Outside a debug connection the part is brought into EJTAG mode again before each read.
    const int entered = programming->enterEjtagMode(m_protocol.get(), false);
    if (entered != 0)
        return entered;
    try {
        return m_ejtag->readWords(address, buffer, length, kind);
    } catch (const DapException &) {
        dropQueuedRequests();
        return Status::Failed;
    }
}

int TargetAccessPIC32::readChip(MemoryManager *image)
{
    const int prepared = prepare(Status::ReadFailed);
    return prepared != 0 ? prepared : TargetAccessPIC::readChip(image);
}

int TargetAccessPIC32::verifyChip(MemoryManager *image, bool *equal, int verifyType)
{
    const int prepared = prepare(Status::VerifyFailed);
    if (prepared != 0) {
        // Callers that look at `equal` alone must not see a match when nothing was compared.
        if (equal)
            *equal = false;
        return prepared;
    }
    return TargetAccessPIC::verifyChip(image, equal, verifyType);
}

int TargetAccessPIC32::writeChip(MemoryManager *image, uint8_t flag)
{
    ProgrammingInterfacePic32 *programming = pic32Interface();
    if (!programming)
        return Status::NotImplemented;
    QElapsedTimer clock;
    clock.start();
    // A failed entry is logged and the write goes on to prepare, whose result decides whether
    // anything is written.
    const int entered = programming->enterEjtagMode(m_protocol.get(), false);
    if (entered != 0)
        qCDebug(coredllCategory, "The EJTAG entry before the write answered %d", entered);
    const int prepared = prepare(Status::WriteFailed);
    if (prepared != 0)
        return prepared;
    const int status = TargetAccessPIC::writeChip(image, flag);
    qDebug().noquote() << "PIC 32 write time(ms): " << clock.elapsed();
    return status;
}

int TargetAccessPIC32::checkChipBlank(bool *blank, uint8_t mode)
{
    const int prepared = prepare(Status::BlankCheckFailed);
    if (prepared != 0) {
        // The chip was not examined, so it must not pass for blank.
        if (blank)
            *blank = false;
        return prepared;
    }
    return TargetAccessPIC::checkChipBlank(blank, mode);
}

uint8_t TargetAccessPIC32::getDebugBitsValue(const PicDebugBits &bits, bool forDebug) const
{
    // For these parts on four wires the value is inverted within its mask, and `forDebug` plays no
    // part: value 0x08 with mask 0x18 gives 0x10.
    if (m_protocol->getPort() == TargetProtocol::PortEjtag4Wire
        && mcuName().contains(QLatin1String("PIC32MZ")))
        return uint8_t(~bits.value & bits.mask);
    return TargetAccessPIC::getDebugBitsValue(bits, forDebug);
}
