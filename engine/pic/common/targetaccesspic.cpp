/*
 * Runs the whole-chip read, verify, write, erase and blank check of a PIC through an exchangeable
 * programming interface, and passes debug calls to an optional debug interface. Both work on one
 * probe protocol object owned here, so a probe exception caught on either road also clears its
 * queue. Read, verify, write and blank check first set the progress total, then walk a memory map
 * and choose the call by section type. A derived class hands in the interfaces through the
 * setters; until then the chip operations answer NotImplemented. A write also leaves a patch
 * behind, by which later verifies see the debug bits as they were written.
 */
#include "pic/common/targetaccesspic.h"

#include "pic/debug/debuginterfacepic.h"
#include "link/protocol/dapexception.h"
#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorymanager.h"
#include "base/memorysection.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/common/programminginterfacepic.h"
#include "base/progressupdater.h"
#include "base/statustable.h"
#include "base/targetmemoryselection.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <memory>

namespace {
constexpr int kProgressSteps = 8;

QString timeOfDay()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

QString sectionName(const MemoryDescriptor &map, int type)
{
    const MemorySection *section = map.getSector(MemoryTypes(type));
    return section ? section->getName() : QString::number(type);
}

// The debug-enable bits of a section's bytes set to `value`; false when the bytes end before
// them.
bool setDebugBits(QByteArray &data, const PicDebugBits &bits, uint8_t value)
{
    if (bits.byteOffset >= uint32_t(data.size()))
        return false;
    const uint8_t byte = uint8_t(data.at(int(bits.byteOffset)));
    // Bits outside the mask keep their state, provided `value` has none there. Byte 0xFE with mask
    // 0x03 and value 0x01 gives 0xFC | 0x01 = 0xFD.
    data[int(bits.byteOffset)] = char(uint8_t(byte & ~bits.mask) | value);
    return true;
}
} // namespace

TargetAccessPIC::TargetAccessPIC(const QString &mcuName, uint32_t port, QObject *parent)
    : TargetAccess(parent)
    , m_device(std::make_unique<PicDeviceInfo>(mcuName))
    , m_protocol(std::make_unique<Qforgedap>(port))
    , m_progress(new ProgressUpdater(kProgressSteps))
    , m_mcuName(mcuName)
{
    // As a child, the counter is deleted by the QObject base, after the destructor body has
    // deleted the programming interface that holds a pointer to it.
    m_progress->setParent(this);
    // A direct connection passes the progress on inside the running operation, in the emitting
    // thread, without needing an event loop.
    connect(m_progress, &ProgressUpdater::signalUpdateProgress, this, &TargetAccess::signalProgress,
            Qt::DirectConnection);
}

TargetAccessPIC::~TargetAccessPIC()
{
    // The interface works on the device record and the protocol object: it goes first.
    delete m_programming;
}

void TargetAccessPIC::setProgrammingInterface(ProgrammingInterfacePic *programming)
{
    // Setting the same interface again must not reach the delete below, which would destroy the
    // object about to be kept.
    if (programming == m_programming)
        return;
    // From here the old interface is gone even when the new one is null; the chip operations then
    // answer NotImplemented.
    delete m_programming;
    m_programming = programming;
    if (!m_programming)
        return;
    m_programming->setParent(this);
    m_programming->setProtocol(m_protocol.get());
    m_programming->setProgressUpdater(m_progress);
}

int TargetAccessPIC::setCommunication(Communication *communication)
{
    m_protocol->setCommunication(communication);
    return Status::Success;
}

void TargetAccessPIC::setMemorySelection(TargetMemorySelection *selection)
{
    m_memorySelection = selection;
}

void TargetAccessPIC::selectCore(uint8_t) { }

// ---- debug: forwarded to the form's debug interface ------------------------------------------

void TargetAccessPIC::setDebugInterface(DebugInterfacePic *debug)
{
    m_debug.reset(debug);
    if (m_debug)
        m_debug->setProtocol(m_protocol.get());
}

// The calls passed in dereference m_debug without a test of their own, so they must run through
// here. The status of the call is handed back unchanged unless the probe layer throws.
int TargetAccessPIC::guardedDebug(const std::function<int()> &call)
{
    if (!m_debug)
        return Status::NotImplemented;
    try {
        return call();
    } catch (const DapException &) {
        dropQueuedRequests();
        return Status::Failed;
    }
}

int TargetAccessPIC::readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    // The counter takes an int: without the limit, a length of 0x80000000 or more would turn
    // negative.
    m_progress->reset(int(qMin<uint32_t>(length, INT32_MAX)));
    return guardedDebug([&] { return m_debug->readMemory(address, buffer, length, kind); });
}

int TargetAccessPIC::writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                                 uint8_t kind)
{
    return guardedDebug([&] { return m_debug->writeMemory(address, data, length, kind); });
}

int TargetAccessPIC::readCoreRegister(uint32_t reg, uint32_t *value)
{
    // The interface takes an 8-bit number. Without this test the cast would turn 0x101 into
    // register 1 and return the wrong value.
    if (reg > 0xFF)
        return Status::Failed;
    return guardedDebug([&] { return m_debug->readCoreRegister(uint8_t(reg), value); });
}

int TargetAccessPIC::readAllCoreRegisters(QList<uint32_t> &values)
{
    return guardedDebug([&] { return m_debug->readAllCoreRegisters(values); });
}

int TargetAccessPIC::writeCoreRegister(uint32_t reg, uint32_t value)
{
    // The debugger writes what its register model can: a refusal says why.
    if (reg > 0xFF)
        return Status::DebugWriteRegisterFailed;
    // NotImplemented stands both for a missing debug interface and for one that refuses the write;
    // it becomes the register write error. Other statuses pass through unchanged.
    const int status
            = guardedDebug([&] { return m_debug->writeCoreRegister(uint8_t(reg), value); });
    return status == Status::NotImplemented ? int(Status::DebugWriteRegisterFailed) : status;
}

int TargetAccessPIC::setBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type)
{
    return guardedDebug([&] { return m_debug->setBreakpoint(address, a, b, type); });
}

int TargetAccessPIC::clearBreakpoint(uint32_t address, uint8_t type)
{
    return guardedDebug([&] { return m_debug->clearBreakpoint(address, type); });
}

int TargetAccessPIC::clearAllBreakpoints()
{
    return guardedDebug([&] { return m_debug->clearAllBreakpoints(); });
}

int TargetAccessPIC::resetTarget(bool halt)
{
    // Both are needed: a debug interface alone, without a debug connection, still takes the reset
    // line below, where `halt` is not looked at.
    if (m_debugConnection && m_debug) {
        const int status = guardedDebug([this] { return m_debug->resetStopped(); });
        // Failed is also what guardedDebug makes of a probe exception, so both end as
        // TargetResetFailed, while more specific codes reach the caller as they are.
        if (status != Status::Success)
            return status == Status::Failed ? int(Status::TargetResetFailed) : status;
        // The reset leaves the core stopped, so without a halt request it has to be started again,
        // and the status of run() becomes the result.
        return halt ? status : run();
    }
    if (!m_programming)
        return Status::NotImplemented;
    try {
        return m_programming->resetTarget(0);
    } catch (const DapException &) {
        dropQueuedRequests();
        return Status::TargetResetFailed;
    }
}

int TargetAccessPIC::unlockTarget()
{
    return Status::NotImplemented;
}

int TargetAccessPIC::halt()
{
    return guardedDebug([&] { return m_debug->halt(); });
}

int TargetAccessPIC::isHalted(bool *halted)
{
    return guardedDebug([&] {
        uint8_t state = 0;
        const int status = m_debug->isHalted(&state);
        // On a failure the caller's variable keeps its old value, so the status has to be checked
        // first. A null pointer is accepted.
        if (status == 0 && halted)
            *halted = state != 0;
        return status;
    });
}

// A core that already runs is left alone.
int TargetAccessPIC::run()
{
    return guardedDebug([&] {
        uint8_t state = 0;
        const int status = m_debug->isHalted(&state);
        if (status != 0)
            return status;
        return state ? m_debug->run() : int(Status::Success);
    });
}

int TargetAccessPIC::step(uint8_t steps)
{
    return guardedDebug([&] {
        int status = Status::Success;
        // A count of 0 still makes one step; 3 makes up to three, ending at the first step that
        // fails.
        for (int i = 0; i < qMax<int>(1, steps) && status == Status::Success; ++i)
            status = m_debug->step();
        return status;
    });
}

int TargetAccessPIC::getDebugId(uint16_t *id)
{
    return guardedDebug([&] {
        // A null pointer skips the read and still succeeds; no request is made in that case.
        if (id)
            *id = m_debug->getDebugId();
        return int(Status::Success);
    });
}

void TargetAccessPIC::setPeripheralFreeze(bool freeze)
{
    if (m_debug)
        m_debug->setPeripheralFreeze(freeze ? 1 : 0);
}

int TargetAccessPIC::getSwoData(uint8_t *, uint16_t *)
{
    return Status::NotImplemented;
}

int TargetAccessPIC::enableSwo(uint32_t)
{
    return Status::NotImplemented;
}

// ---- whole-chip operations -----------------------------------------------------------------

bool TargetAccessPIC::isSelected(int type) const
{
    // Without a memory selection no section counts as selected, so the whole-chip loops pass over
    // everything.
    return m_memorySelection && m_memorySelection->getIntValue(MemoryTypes(type)) != 0;
}

// The progress total of the read and the blank check, which cover whole sections whatever the
// image holds.
uint32_t TargetAccessPIC::selectedMemorySize(const MemoryDescriptor &map) const
{
    uint32_t size = 0;
    for (const MemoryTypes type : map.getSectors()) {
        if (isSelected(type))
            size += map.getSector(type)->getSize();
    }
    return size;
}

// The progress total of the write and the verify, which handle the bytes the image really has; a
// section without a buffer adds nothing.
uint32_t TargetAccessPIC::selectedBufferSize(const MemoryManager &image) const
{
    uint32_t size = 0;
    for (const MemoryTypes type : image.getDescriptor()->getSectors()) {
        const MemoryBuffer *buffer = image.getBuffer(type);
        if (isSelected(type) && buffer)
            size += uint32_t(buffer->getData().size());
    }
    return size;
}

void TargetAccessPIC::dropQueuedRequests()
{
    m_protocol->clearQueue();
}

int TargetAccessPIC::readChip(MemoryManager *image)
{
    if (!m_programming)
        return Status::NotImplemented;
    if (!image || !image->getDescriptor())
        return Status::ReadFailed;
    const QSharedPointer<MemoryDescriptor> map = image->getDescriptor();
    m_progress->reset(int(selectedMemorySize(*map)));
    qDebug().noquote() << "Start read" << timeOfDay();
    int status = Status::ReadFailed;
    try {
        for (const MemoryTypes type : map->getSectors()) {
            if (!isSelected(type))
                continue;
            auto buffer = std::make_unique<MemoryBuffer>(*map->getSector(type));
            // The EEPROM has its own read call; the other sections share one.
            status = type == DATA ? m_programming->readEeprom(buffer.get())
                                  : m_programming->readSection(buffer.get());
            if (status != 0)
                break;
            // The image gets the buffer after a good read. A failed or broken-off read frees it
            // here, and the sections read before it stay in the image.
            image->setBuffer(type, buffer.release());
        }
    } catch (const DapException &) {
        dropQueuedRequests();
        status = Status::ReadFailed;
    }
    qDebug().noquote() << "End read" << timeOfDay();
    return status;
}

int TargetAccessPIC::verifyChip(MemoryManager *image, bool *equal, int)
{
    // Preset so that the early returns below, which compare nothing, cannot leave a stale true
    // with the caller.
    if (equal)
        *equal = false;
    if (!m_programming)
        return Status::NotImplemented;
    if (!image || !image->getDescriptor() || !equal)
        return Status::VerifyFailed;
    const QSharedPointer<MemoryDescriptor> map = image->getDescriptor();
    m_progress->reset(int(selectedBufferSize(*image)));
    // Starts true and can only fall to false, so a run with no section to compare ends as equal.
    bool same = true;
    for (const MemoryTypes type : map->getSectors()) {
        MemoryBuffer *buffer = image->getBuffer(type);
        if (!isSelected(type) || !buffer || buffer->getData().isEmpty() || type == DEVICE_ID)
            continue;
        // Stays false when the probe layer throws, which makes the section count as different. The
        // try block covers one section, so the next one is still compared.
        bool sectionSame = false;
        try {
            sectionSame = verifySectionOf(*image, type, buffer);
        } catch (const DapException &) {
            dropQueuedRequests();
        }
        if (!sectionSame) {
            qCDebug(coredllCategory).noquote()
                    << sectionName(*map, type) << "sector FAILED verification";
        }
        same = same && sectionSame;
    }
    *equal = same;
    return Status::Success;
}

void TargetAccessPIC::patchDebugBits(MemoryBuffer *buffer, uint8_t flag)
{
    const PicDebugBits bits = m_device->getDebugBits();
    // Asked through the virtual method, so a derived class can give its family another pattern;
    // the patch below reuses the same value.
    const uint8_t value = getDebugBitsValue(bits, flag != 0);
    // An image shorter than the configuration (a HEX file that stops early) has no byte to
    // patch: the section is written as it is.
    if (!setDebugBits(buffer->getData(), bits, value)) {
        qCWarning(coreWarningCategory,
                  "The image's configuration holds %d bytes: the debug bits at byte %u are left "
                  "as they are",
                  int(buffer->getData().size()), bits.byteOffset);
    }
    // The part holds the bits as this write sets them, whatever a later verify's image says.
    rememberWritePatch([bits, value](MemoryManager &image) {
        // The bits and the value are captured by copy because the patch can run after this call
        // has returned, on another image. An image without that section, or with too few bytes in
        // it, stays unchanged.
        if (MemoryBuffer *section = image.getBuffer(MemoryTypes(bits.sectionType)))
            setDebugBits(section->getData(), bits, value);
    });
}

int TargetAccessPIC::writeSection(int type, MemoryBuffer *buffer)
{
    switch (type) {
    case CODE:
    // Boot memory takes the same road as CODE; the buffer brings its own start address, which
    // tells the two apart.
    case PROG_BOOT:
        return m_programming->writeCode(buffer);
    case DATA: {
        QElapsedTimer clock;
        clock.start();
        // Just the bytes are passed on here, without the start address of the buffer.
        const int status = m_programming->writeEeprom(buffer->getData());
        qCDebug(debugAnalyzeCategory).noquote() << "EEPROM time(ms): " << clock.elapsed();
        return status;
    }
    case CONFIG:
        return m_programming->writeConfig(buffer);
    case USER_ID:
        return m_programming->writeUserId(buffer);
    default:
        // The debug areas are written by the debug connect; the device ID is the part's own.
        return Status::Success;
    }
}

bool TargetAccessPIC::narrowedPieces(const MemoryManager &, MemoryTypes, QList<MemoryBuffer> *) const
{
    // The default is no narrowing: the caller then takes the whole buffer and ignores the list.
    return false;
}

int TargetAccessPIC::writeSectionOf(const MemoryManager &image, MemoryTypes type,
                                    MemoryBuffer *buffer)
{
    QList<MemoryBuffer> pieces;
    // Returning true with an empty list means that nothing is to be written, which ends as
    // Success.
    if (!narrowedPieces(image, type, &pieces))
        return writeSection(type, buffer);
    for (MemoryBuffer &piece : pieces) {
        const int status = writeSection(type, &piece);
        if (status != 0)
            return status;
    }
    return Status::Success;
}

bool TargetAccessPIC::verifySectionOf(const MemoryManager &image, MemoryTypes type,
                                      MemoryBuffer *buffer)
{
    // One choice of verify call for both the whole buffer and the pieces, so they cannot differ in
    // how a section type is compared.
    const auto verify = [this, type](MemoryBuffer *piece) {
        return type == DATA ? m_programming->verifyEeprom(piece)
                            : m_programming->verifySection(piece);
    };
    QList<MemoryBuffer> pieces;
    if (!narrowedPieces(image, type, &pieces))
        return verify(buffer);
    // The first piece that differs decides. An empty list counts as equal, matching the write,
    // which sends nothing for it.
    for (MemoryBuffer &piece : pieces) {
        if (!verify(&piece))
            return false;
    }
    return true;
}

int TargetAccessPIC::writeChip(MemoryManager *image, uint8_t flag)
{
    if (!m_programming)
        return Status::NotImplemented;
    if (!image || !image->getDescriptor())
        return Status::WriteFailed;
    // The walk follows the device's own map, not the image's descriptor as the read and the verify
    // do; the image just supplies the buffers.
    const MemoryDescriptor &map = *m_device->getMemoryDescriptor();
    m_progress->reset(int(selectedBufferSize(*image)));
    const PicDebugBits bits = m_device->getDebugBits();
    int status = Status::WriteFailed;
    for (const MemoryTypes type : map.getSectors()) {
        MemoryBuffer *buffer = image->getBuffer(type);
        if (!isSelected(type) || !buffer || buffer->getData().isEmpty())
            continue;
        // The bits must be set before the section goes out below. When that section is not
        // selected or has no data, the loop has already moved on, so nothing is patched and no
        // patch is remembered.
        if (bits.present && bits.sectionType == uint32_t(type))
            patchDebugBits(buffer, flag);
        try {
            status = writeSectionOf(*image, type, buffer);
        } catch (const DapException &) {
            dropQueuedRequests();
            status = Status::WriteFailed;
        }
        qCDebug(coredllCategory).noquote() << sectionName(map, type) << "sector finished, status"
                                           << (status == 0 ? "OK" : "Error");
        // Sections after a failed one are left unwritten, and the final 100 percent is not
        // signalled.
        if (status != 0)
            return status;
    }
    qDebug().noquote() << "End write" << timeOfDay();
    emit signalProgress(100);
    return status;
}

int TargetAccessPIC::eraseChipMass()
{
    if (!m_programming)
        return Status::NotImplemented;
    try {
        // The status of the interface is passed on as it is; MassEraseFailed from here stands for
        // a probe exception.
        return m_programming->eraseChip();
    } catch (const DapException &) {
        dropQueuedRequests();
        return Status::MassEraseFailed;
    }
}

int TargetAccessPIC::checkChipBlank(bool *blank, uint8_t)
{
    if (blank)
        *blank = false;
    if (!m_programming)
        return Status::NotImplemented;
    if (!blank)
        return Status::BlankCheckFailed;
    const MemoryDescriptor &map = *m_device->getMemoryDescriptor();
    m_progress->reset(int(selectedMemorySize(map)));
    bool allBlank = true;
    for (const MemoryTypes type : map.getSectors()) {
        // Boot memory and the device ID are passed over even when selected, so the result says
        // nothing about them.
        if (!isSelected(type) || type == PROG_BOOT || type == DEVICE_ID)
            continue;
        MemorySection *section = m_device->getMemoryDescriptor()->getSector(type);
        // Stays false when the probe layer throws: a section that could not be read counts as not
        // blank, and the loop goes on.
        bool sectionBlank = false;
        try {
            // The EEPROM check needs just the size, and the configuration has a test of its own;
            // the remaining sections are checked by their address range.
            if (type == DATA)
                sectionBlank = m_programming->blankCheckEeprom(section->getSize());
            else if (type == CONFIG)
                sectionBlank = m_programming->isConfigBlank(section);
            else
                sectionBlank = m_programming->blankCheckSection(section);
        } catch (const DapException &) {
            dropQueuedRequests();
        }
        qCDebug(coredllCategory).noquote()
                << section->getName() << (sectionBlank ? "sector blank" : "sector NOT blank");
        allBlank = allBlank && sectionBlank;
    }
    *blank = allBlank;
    // The total also counted a selected boot or device ID section that the loop skipped; this
    // brings the progress to its end regardless.
    emit signalProgress(100);
    return Status::Success;
}

uint8_t TargetAccessPIC::getDebugBitsValue(const PicDebugBits &bits, bool forDebug) const
{
    // The two patterns are complements within the mask. Value 0x00 with mask 0x02 gives 0x00 for
    // debugging and 0x02 otherwise; bits outside the mask stay 0, as setDebugBits needs.
    return forDebug ? uint8_t(bits.value & bits.mask) : uint8_t(~bits.value & bits.mask);
}
