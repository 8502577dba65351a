/*
 * Turns the process-wide McuInfo values into a map of memory sections and answers questions about
 * it. The constructor reads the information, drops sections without a size and sorts the rest by
 * start address, so the MCU's information has to be loaded before a descriptor is made. Two units
 * run through the code: section starts count addresses, while sizes count bytes, and
 * m_bytesPerAddress converts between them. The lookups go by memory type and give null, false or a
 * section of size 0 when there is nothing to find.
 */
#include "base/memorydescriptor.h"

#include "base/logging.h"
#include "base/mcuinfo.h"

#include <QMutex>
#include <QSet>

#include <algorithm>

namespace {

// The debug executive is always loaded as one 0x500-byte image.
constexpr uint32_t kDebugExecutiveSize = 0x500;

// MCU information holds numbers as hexadecimal text; an absent or unreadable value reads as 0.
uint32_t hexValue(const QString &text)
{
    // Digits count as hexadecimal even without the prefix, so "8000" is 32768. toUInt clears ok
    // for other characters and for values beyond 32 bits, such as "100000000", and both then read
    // as 0.
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    bool ok = false;
    const uint32_t value = digits.toUInt(&ok, 16);
    return ok ? value : 0;
}

uint32_t hexKey(const char *key)
{
    return hexValue(McuInfo::getValueString(QLatin1String(key)));
}

// An empty word repeats every 4 bytes however many bytes an address holds, so on a map narrower
// than 4 bytes the pack must give the erased word across all 32 bits ("3FFF3FFF" for 14-bit
// words on two bytes an address). A mask whose upper half is zero while its lower half is not
// pads every other address with zeros; it is said once per MCU and key.
void warnAboutHalfMask(const char *key, uint32_t mask, uint32_t bytesPerAddress)
{
    // A mask of 0 passes silently because that is also what hexKey gives for an absent key. On a
    // two-byte map 0x3FFF is reported, since shifting it by 16 leaves 0, while 0x3FFF3FFF is not.
    if (bytesPerAddress >= 4 || mask == 0 || (mask >> 16) != 0)
        return;
    static QMutex mutex;
    static QSet<QString> warned;
    const QString mcu = McuInfo::getValueString(QStringLiteral("Name"));
    {
        // The set is shared by every descriptor in the process. Test and insert sit under one lock
        // so that two threads building descriptors cannot both report the same mask; the logging
        // itself runs after the lock is released.
        QMutexLocker lock(&mutex);
        if (warned.contains(mcu + QLatin1Char('\n') + QLatin1String(key)))
            return;
        warned.insert(mcu + QLatin1Char('\n') + QLatin1String(key));
    }
    qCWarning(coreWarningCategory,
              "%s: \"%s\" is 0x%X on a map of %u bytes an address; its upper bytes are zero, so "
              "every second erased word pads as zeros (the mask should repeat across 32 bits)",
              qPrintable(mcu), key, mask, bytesPerAddress);
}

} // namespace

MemoryDescriptor::MemoryDescriptor()
{
    // Building comes first: it adds sections whatever their size, and updateMemoryMap then removes
    // those whose size came out as 0.
    buildFromMcuInfo();
    updateMemoryMap();
    sortSections();
}

void MemoryDescriptor::buildFromMcuInfo()
{
    const TargetArchitecture architecture = McuInfo::getArchitecture();
    switch (architecture) {
    case ARM:
    case RISCV:
        // In each family the width is set before anything else, because addSection passes it to
        // every section and configMask uses it to choose how many bytes a word takes.
        m_bytesPerAddress = 1;
        m_programEmptyWord = hexKey("Empty word");
        warnAboutHalfMask("Empty word", m_programEmptyWord, m_bytesPerAddress);
        addSection(CODE, hexKey("Base Addr"), hexKey("Flash Size"), false);
        break;
    case AVR:
        m_bytesPerAddress = 1;
        m_programEmptyWord = hexKey("Flash Memory Mask");
        warnAboutHalfMask("Flash Memory Mask", m_programEmptyWord, m_bytesPerAddress);
        addSection(CODE, hexKey("Flash Start Address"), hexKey("Flash Size"), false);
        addSection(DATA, hexKey("EEPROM Start Address"), hexKey("EEPROM Size (Bytes)"), false);
        addSection(CONFIG, hexKey("Config. Words Address"), hexKey("Config. Words Size (Bytes)"),
                   false);
        addSection(DEVICE_ID, hexKey("Device ID Address"), hexKey("Device Id Size (Bytes)"), true);
        m_configMaskUnused = configMask(QStringLiteral("Configuration Word Unused Mask"));
        m_configMaskDefault = configMask(QStringLiteral("Configuration Word Default Mask"));
        break;
    case PIC:
    case PIC32:
    case dsPIC:
        m_bytesPerAddress = hexKey("Number of Bytes on Address");
        if (m_bytesPerAddress == 0) {
            // Every address calculation divides by the width; MCUs built from the defaults have
            // no width at all.
            qCWarning(coreWarningCategory,
                      "The MCU information gives no memory width; one byte per address is used");
            m_bytesPerAddress = 1;
        }
        m_programEmptyWord = hexKey("Flash Memory Mask");
        m_eepromEmptyWord = hexKey("EEPROM Memory Mask");
        warnAboutHalfMask("Flash Memory Mask", m_programEmptyWord, m_bytesPerAddress);
        warnAboutHalfMask("EEPROM Memory Mask", m_eepromEmptyWord, m_bytesPerAddress);
        addSection(CODE, hexKey("Flash Start Address"), hexKey("Flash Size"), false);
        addSection(DATA, hexKey("EEPROM Start Address"), hexKey("EEPROM Size (Bytes)"), false);
        // A PIC10/12/16/18 part has no boot flash.
        if (architecture != PIC) {
            // Boot flash is marked separate on dsPIC but not on PIC32; for the configuration words
            // below it is the other way round.
            addSection(PROG_BOOT, hexKey("Prog Boot Address"), hexKey("Prog Boot Size (Bytes)"),
                       architecture != PIC32);
        }
        addSection(CONFIG, hexKey("Config. Words Address"), hexKey("Config. Words Size (Bytes)"),
                   architecture == PIC32);
        addSection(DBG_JUMP, hexKey("ICD Jump Address"), hexKey("ICD Jump Size"), true);
        // The size is a constant and not a value of the pack, so updateMemoryMap does not drop
        // this section even when the pack gives no address for it; it then starts at 0.
        addSection(DBG_EXEC, hexKey("ICD Executive Address"), kDebugExecutiveSize, true);
        addSection(DEVICE_ID, hexKey("Device ID Address"), hexKey("Device Id Size (Bytes)"), true);
        addSection(USER_ID, hexKey("User ID Address"), hexKey("User Id Size (Bytes)"), false);
        m_configMaskUnused = configMask(QStringLiteral("Configuration Word Unused Mask"));
        m_configMaskDefault = configMask(QStringLiteral("Configuration Word Default Mask"));
        m_altConfigWordsAddress = hexKey("Alternative Cfg. Words Addr.");
        break;
    // No section is added, so the map stays empty and getSector gives null for every type.
    case UNKNOWN_ARCHITECTURE:
        break;
    }
}

void MemoryDescriptor::addSection(MemoryTypes type, uint32_t startAddress, uint32_t size,
                                  bool separate)
{
    // A second call for the same type replaces the earlier section. A size of 0 is accepted here
    // and weeded out later by updateMemoryMap.
    m_sections.insert_or_assign(type,
                                MemorySection(type, MemorySection::typeName(type), startAddress,
                                              size, m_bytesPerAddress, separate));
}

// One hexadecimal text per configuration word, stored low byte first.
QByteArray MemoryDescriptor::configMask(const QString &key) const
{
    QByteArray mask;
    const QStringList words = McuInfo::getValueList(key);
    for (const QString &word : words) {
        const uint32_t value = hexValue(word);
        // The word "3FFF" becomes the single byte FF on a one-byte map and the bytes FF 3F on a
        // two-byte map. With another width each word is logged and adds nothing, so the mask comes
        // back empty.
        if (m_bytesPerAddress == 1) {
            mask.append(static_cast<char>(value & 0xFF));
        } else if (m_bytesPerAddress == 2) {
            mask.append(static_cast<char>(value & 0xFF));
            mask.append(static_cast<char>((value >> 8) & 0xFF));
        } else {
            qCCritical(coredllCategory, "Memory width size NOT valid");
        }
    }
    return mask;
}

void MemoryDescriptor::updateMemoryMap()
{
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        // erase hands back the next iterator; advancing the erased one instead would be undefined
        // behaviour.
        if (it->second.getSize() == 0)
            it = m_sections.erase(it);
        else
            ++it;
    }
    // The order has to be rebuilt after an erase: getSortedSectors looks up each remembered type
    // with at(), which throws for a type that is no longer in the map.
    sortSections();
}

void MemoryDescriptor::sortSections()
{
    m_sortedTypes = getSectors();
    // The stable sort keeps sections with equal start addresses in the map's own order, so the
    // result does not vary between runs of the sort.
    std::stable_sort(
            m_sortedTypes.begin(), m_sortedTypes.end(), [this](MemoryTypes a, MemoryTypes b) {
                return m_sections.at(a).getStartAddress() < m_sections.at(b).getStartAddress();
            });
}

bool MemoryDescriptor::contains(MemoryTypes type) const
{
    return m_sections.count(type) != 0;
}

// The pointer refers to the entry inside m_sections and must not be used after updateMemoryMap
// drops that section or the descriptor is destroyed. After changing a start or size through it,
// call updateMemoryMap, since the sorted order is not renewed by itself.
MemorySection *MemoryDescriptor::getSector(MemoryTypes type)
{
    const auto it = m_sections.find(type);
    return it == m_sections.end() ? nullptr : &it->second;
}

const MemorySection *MemoryDescriptor::getSector(MemoryTypes type) const
{
    const auto it = m_sections.find(type);
    return it == m_sections.end() ? nullptr : &it->second;
}

QList<MemoryTypes> MemoryDescriptor::getSectors() const
{
    QList<MemoryTypes> types;
    for (const auto &entry : m_sections)
        types << entry.first;
    return types;
}

// Uses the order left by the last sortSections. The pointers belong to this descriptor and must
// not outlive it.
QList<const MemorySection *> MemoryDescriptor::getSortedSectors() const
{
    QList<const MemorySection *> sections;
    for (MemoryTypes type : m_sortedTypes)
        sections << &m_sections.at(type);
    return sections;
}

QMap<MemoryTypes, QString> MemoryDescriptor::getSectorNames() const
{
    QMap<MemoryTypes, QString> names;
    for (const auto &entry : m_sections)
        names.insert(entry.first, entry.second.getName());
    return names;
}

bool MemoryDescriptor::isAddressInSector(MemoryTypes type, uint32_t address) const
{
    const MemorySection *section = getSector(type);
    if (!section)
        return false;
    // The size in bytes is divided by the width to get a count of addresses. A section at 0x2000
    // with 0x100 bytes and two bytes an address ends at 0x2080, so 0x207F is inside and 0x2080 is
    // not. In 64 bits, a section that ends exactly at 4 GiB keeps an end above its start.
    const uint64_t start = section->getStartAddress();
    const uint64_t end = start + section->getSize() / section->getBytesPerAddress();
    return start <= address && address < end;
}

MemorySection MemoryDescriptor::getSectionToRead(MemoryTypes type, uint32_t byteOffset,
                                                 uint32_t length) const
{
    // Callers recognise "nothing to read" by a size of 0. The name is empty in this case, whereas
    // a range that misses an existing section keeps that section's name.
    const MemorySection *section = getSector(type);
    if (!section || length == 0)
        return MemorySection(type, QString(), 0, 0, m_bytesPerAddress, false);
    // 64-bit so that a range reaching past 4 GiB does not wrap into the section.
    const uint64_t sectionStart = section->getStartByteOffset();
    const uint64_t sectionEnd = sectionStart + section->getSize();
    // Cuts the requested byte range down to the part inside the section. With a section at byte
    // offsets 0x4000 to 0x4100 and two bytes an address, a request for 0x40 bytes from 0x3FF0
    // gives first 0x4000 and end 0x4030, so the result starts at address 0x2000 and holds 0x30
    // bytes.
    const uint64_t first = std::max<uint64_t>(byteOffset, sectionStart);
    const uint64_t end = std::min<uint64_t>(uint64_t(byteOffset) + length, sectionEnd);
    if (first >= end) {
        return MemorySection(type, section->getName(), 0, 0, section->getBytesPerAddress(),
                             section->isSeparate());
    }
    const uint32_t width = section->getBytesPerAddress();
    // The start goes back from a byte offset to address units, while the size stays in bytes. The
    // difference fits 32 bits because it cannot exceed the section's own size.
    return MemorySection(type, section->getName(), static_cast<uint32_t>(first / width),
                         static_cast<uint32_t>(end - first), width, section->isSeparate());
}
