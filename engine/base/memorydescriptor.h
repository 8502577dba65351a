#pragma once

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"
#include "base/memorysection.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <map>

// The memory map of the MCU loaded in McuInfo at the moment of construction: its sections by
// type, how many bytes one address holds, and what erased words read as. A map never follows a
// later change of the loaded MCU; build a new one for that.
class BRISKTAP_CORE_EXPORT MemoryDescriptor
{
public:
    MemoryDescriptor();
    MemoryDescriptor(const MemoryDescriptor &other) = default;
    MemoryDescriptor &operator=(const MemoryDescriptor &other) = default;

    // Removes every section of size 0.
    void updateMemoryMap();

    bool contains(MemoryTypes type) const;
    // The section of a type, null when the map has none. The pointer stays valid while the map
    // lives and is not assigned to.
    MemorySection *getSector(MemoryTypes type);
    const MemorySection *getSector(MemoryTypes type) const;
    // The types present, ascending.
    QList<MemoryTypes> getSectors() const;
    // The sections by ascending start address (equal starts in type order).
    QList<const MemorySection *> getSortedSectors() const;
    QMap<MemoryTypes, QString> getSectorNames() const;

    uint32_t getMemoryWordWidth() const { return m_bytesPerAddress; }
    uint32_t getEmptyWord() const { return m_programEmptyWord; }
    uint32_t getEmptyWordEeprom() const { return m_eepromEmptyWord; }
    QByteArray getConfigMaskUnused() const { return m_configMaskUnused; }
    QByteArray getConfigMaskEmpty() const { return m_configMaskDefault; }
    uint32_t getAltCfgWordsAddress() const { return m_altConfigWordsAddress; }

    // start address <= address < start address + size / bytes per address.
    bool isAddressInSector(MemoryTypes type, uint32_t address) const;
    // The part of the section covered by the byte range [byteOffset, byteOffset + length): start
    // as an address, size in bytes. Start 0 and size 0 when the length is 0 or the range misses.
    MemorySection getSectionToRead(MemoryTypes type, uint32_t byteOffset, uint32_t length) const;

private:
    void buildFromMcuInfo();
    void addSection(MemoryTypes type, uint32_t startAddress, uint32_t size, bool separate);
    QByteArray configMask(const QString &key) const;
    void sortSections();

    // std::map keeps its nodes in place, so the pointers handed out stay valid, and copies of a
    // descriptor never share sections.
    std::map<MemoryTypes, MemorySection> m_sections;
    QList<MemoryTypes> m_sortedTypes;
    uint32_t m_bytesPerAddress = 4;
    uint32_t m_programEmptyWord = 0xFFFFFFFF;
    uint32_t m_eepromEmptyWord = 0xFFFFFFFF;
    QByteArray m_configMaskUnused;
    QByteArray m_configMaskDefault;
    uint32_t m_altConfigWordsAddress = 0;
};
