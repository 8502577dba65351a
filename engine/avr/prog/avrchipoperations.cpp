/*
 * Moves whole sections between a MemoryManager image and an AVR part through the programming back
 * end, which must be set first. Each operation walks the descriptor's sections and skips those the
 * selection leaves out. Verify and blank check both run readChip into a temporary image and judge
 * that, so a failed read decides their result too. A write passes CONFIG through patchConfig
 * before the fuses go out; this alters the caller's image and leaves behind the patch function and
 * the changed flag for the target to pick up. Operations return 0 for success, and the verdicts
 * come back through the bool pointers.
 */
#include "avr/prog/avrchipoperations.h"

#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorymanager.h"
#include "avr/prog/programminginterfaceavr.h"
#include "base/progressupdater.h"
#include "base/statustable.h"
#include "base/targetmemoryselection.h"

#include <QDateTime>
#include <memory>

namespace {
// The debug-enable fuse sits in the second CONFIG byte: DWEN (bit 6) with the ISP/debugWIRE
// parts, OCDEN and JTAGEN (bits 7 and 6) with the JTAG parts.
constexpr int kDebugFuseByte = 1;
constexpr int kTypeIspDebugWire = 4;
constexpr int kTypeJtag = 5;

// The debug-enable fuse of a CONFIG image of at least two bytes programmed for debugging, or
// unprogrammed.
void setDebugFuse(QByteArray &config, int interfaceType, uint8_t debug)
{
    // A fuse bit counts as programmed when it is 0, so enabling clears bits and disabling sets
    // them. Disabling is not the exact reverse: it sets just bit 6 (debugWIRE) or bit 7 (JTAG).
    // For JTAG, 0xD9 becomes 0x19 with debug and then 0x99 without, so bit 6 stays programmed.
    uint8_t fuse = uint8_t(config.at(kDebugFuseByte));
    if (interfaceType == kTypeIspDebugWire)
        fuse = debug ? uint8_t(fuse & 0x9F) : uint8_t(fuse | 0x40);
    else
        fuse = debug ? uint8_t(fuse & 0x3F) : uint8_t(fuse | 0x80);
    config[kDebugFuseByte] = char(fuse);
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}
} // namespace

AvrChipOperations::AvrChipOperations(TargetMemorySelection *selection, ProgressUpdater *progress,
                                     int interfaceType)
    : m_selection(selection)
    , m_progress(progress)
    , m_interfaceType(interfaceType)
{ }

bool AvrChipOperations::enabled(int type) const
{
    // Without a selection object no section counts as enabled.
    return m_selection && m_selection->getIntValue(MemoryTypes(type)) != 0;
}

int AvrChipOperations::selectedMemorySize(const MemoryDescriptor &map) const
{
    int size = 0;
    for (MemoryTypes type : map.getSectors())
        if (enabled(type))
            size += int(map.getSector(type)->getSize());
    return size;
}

void AvrChipOperations::emitProgress(int percent)
{
    // Calling an empty std::function would throw, and the signal is optional.
    if (m_progressSignal)
        m_progressSignal(percent);
}

int AvrChipOperations::readChip(MemoryManager *image)
{
    if (!m_backEnd || !image || !image->getDescriptor())
        return 1;
    const QSharedPointer<MemoryDescriptor> map = image->getDescriptor();
    if (m_progress)
        m_progress->reset(selectedMemorySize(*map));
    qDebug().noquote() << "Start read" << now();
    // Starting at 1 makes a read with no enabled section report failure rather than an empty
    // success.
    int status = 1;
    for (MemoryTypes type : map->getSectors()) {
        if (!enabled(type))
            continue;
        auto buffer = std::make_unique<MemoryBuffer>(*map->getSector(type));
        switch (type) {
        case CODE:
            status = m_backEnd->readFlash(buffer.get());
            break;
        case DATA:
            status = m_backEnd->readEeprom(buffer.get());
            break;
        case CONFIG:
            status = m_backEnd->readFuses(buffer.get());
            break;
        case DEVICE_ID: {
            // The image's device ID is the part's signature, not a section of 0xFF.
            const int signature = m_backEnd->readSignature(buffer.get());
            if (signature != 0)
                status = signature;
            break;
        }
        default:
            break;
        }
        if (status != 0)
            break;
        // Reached only with status 0, so the image never receives a section whose read failed;
        // that buffer is freed by its unique_ptr, while sections stored earlier stay in the image.
        image->setBuffer(type, buffer.release());
    }
    qDebug().noquote() << "End read" << now();
    return status;
}

int AvrChipOperations::patchConfig(MemoryManager *image, uint8_t debug)
{
    if (m_interfaceType != kTypeIspDebugWire && m_interfaceType != kTypeJtag)
        return 0;
    // The image must hold a CONFIG buffer here, which writeChip has checked. The reference makes
    // the patch land in the same buffer that writeChip then hands to writeFuses.
    QByteArray &config = image->getBuffer(CONFIG)->getData();
    if (config.size() <= kDebugFuseByte) {
        // A missing fuse byte matters only when debugging is wanted; otherwise the short image is
        // written as it is.
        if (debug) {
            qCWarning(coredllCategory,
                      "CONFIG image of %d bytes has no debug-enable fuse byte; not written",
                      int(config.size()));
            return 1;
        }
        return 0;
    }
    setDebugFuse(config, m_interfaceType, debug);
    // Captures by value, so the function stays usable after this call and on an image that has no
    // CONFIG section or a short one.
    m_writePatch = [interfaceType = m_interfaceType, debug](MemoryManager &written) {
        MemoryBuffer *fuses = written.getBuffer(CONFIG);
        if (fuses && fuses->getData().size() > kDebugFuseByte)
            setDebugFuse(fuses->getData(), interfaceType, debug);
    };
    // Set before the fuses are written, and not cleared by a later write with debug 0; only
    // clearDebugFuseChanged does that.
    if (debug)
        m_debugFuseChanged = true;
    return 0;
}

int AvrChipOperations::writeChip(MemoryManager *image, uint8_t debug)
{
    if (!m_backEnd || !image || !image->getDescriptor())
        return 1;
    const QSharedPointer<MemoryDescriptor> map = image->getDescriptor();
    if (m_progress)
        m_progress->reset(selectedMemorySize(*map));
    qDebug().noquote() << "Start write" << now();
    int status = 1;
    for (MemoryTypes type : map->getSectors()) {
        MemoryBuffer *buffer = image->getBuffer(type);
        // Sections the image does not fill are skipped, and if that leaves none, the initial 1 is
        // returned.
        if (!enabled(type) || !buffer || buffer->getData().isEmpty())
            continue;
        switch (type) {
        case CODE:
            status = m_backEnd->writeFlash(buffer);
            break;
        case DATA:
            status = m_backEnd->writeEeprom(buffer);
            break;
        case CONFIG:
            // A failed patch must keep writeFuses from running, or the part would get fuses
            // without the debug setting asked for.
            status = patchConfig(image, debug);
            if (status == 0)
                status = m_backEnd->writeFuses(buffer);
            break;
        default:
            status = 0;
            break;
        }
        qCDebug(coredllCategory).noquote()
                << map->getSector(type)->getName() << "sector finished, status"
                << (status == 0 ? "OK" : "Error");
        if (status != 0)
            return status;
    }
    qDebug().noquote() << "End write" << now();
    emitProgress(100);
    return status;
}

// The fuses a write leaves alone (unused mask 0xFF) hold whatever the part has there: only the
// others are compared.
bool AvrChipOperations::configMatches(const QByteArray &actual, const QByteArray &expected,
                                      const QByteArray &unusedMask)
{
    // Extra bytes read from the part are tolerated, missing ones are not.
    if (actual.size() < expected.size())
        return false;
    for (int i = 0; i < expected.size(); ++i) {
        // Only a mask of exactly 0xFF exempts a byte. With mask 00 00 FF the third fuse may
        // differ; a partial mask such as 0x0F, or a mask too short to reach the byte, still has
        // the whole byte compared.
        const bool unused = i < unusedMask.size() && quint8(unusedMask.at(i)) == 0xFF;
        if (!unused && actual.at(i) != expected.at(i))
            return false;
    }
    return true;
}

int AvrChipOperations::verifyChip(MemoryManager *image, bool *equal)
{
    if (!m_backEnd || !image)
        return 1;
    // The read-back gets its own image, so the expected data is not overwritten. On the failure
    // returns *equal is left as it was, so callers must look at the status first.
    MemoryManager readBack(m_backEnd->getDescriptor());
    // What was not read is not compared: the verify fails as the read it is.
    if (readChip(&readBack) != 0)
        return Status::ReadFailed;
    // Nothing compared is nothing found different.
    *equal = true;
    const QSharedPointer<MemoryDescriptor> map = image->getDescriptor();
    for (MemoryTypes type : map->getSectors()) {
        if (!enabled(type) || (type != CODE && type != DATA && type != CONFIG))
            continue;
        const MemoryBuffer *expected = image->getBuffer(type);
        const MemoryBuffer *actual = readBack.getBuffer(type);
        if (!expected || !actual)
            continue;
        // Flash and EEPROM images may be shorter than the section: a 100-byte image matches when
        // the first 100 bytes read agree, whatever follows them.
        const bool same = type == CONFIG
                ? configMatches(actual->getData(), expected->getData(), map->getConfigMaskUnused())
                : actual->getData().startsWith(expected->getData());
        if (!same) {
            *equal = false;
            qCDebug(coredllCategory).noquote()
                    << map->getSector(type)->getName() << "sector FAILED verification";
            break;
        }
    }
    return 0;
}

int AvrChipOperations::checkChipBlank(bool *blank)
{
    if (!m_backEnd)
        return 1;
    *blank = true;
    const QSharedPointer<MemoryDescriptor> map = m_backEnd->getDescriptor();
    MemoryManager readBack(map);
    const int status = readChip(&readBack);
    for (MemoryTypes type : map->getSectors()) {
        if (!enabled(type))
            continue;
        const MemorySection *section = map->getSector(type);
        if (type == CODE || type == DATA) {
            // Counting 0xFF against the section size tests content and length together: a section
            // of 1024 bytes needs 1024 of them, so a short or absent buffer is not blank. CONFIG
            // and the device ID do not affect the verdict.
            const MemoryBuffer *buffer = readBack.getBuffer(type);
            const QByteArray data = buffer ? buffer->getData() : QByteArray();
            *blank = data.count(char(0xFF)) == int(section->getSize());
        }
        if (!*blank) {
            qCDebug(coredllCategory).noquote() << section->getName() << "sector NOT blank";
            break;
        }
        qCDebug(coredllCategory).noquote() << section->getName() << "sector blank";
    }
    // What was not read is not known to be blank.
    if (status != 0)
        *blank = false;
    emitProgress(100);
    return status;
}
