/*
 * Keeps the registers listed in a JSON description together with their last read values. A value
 * is fetched through a reader callback when first needed and then served from the cache until
 * invalidate() is called, which is needed once the target may have changed its registers. Writes
 * go out through a writer callback as raw bytes.
 */
#include "avrregistermap.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

void AvrRegisterMap::load(const QString &path)
{
    // Emptied before anything can fail, so an unreadable or malformed file leaves an empty map and
    // not the registers of the previous part.
    m_registerSize = 0;
    m_entries.clear();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return;
    const QJsonObject root = document.object();
    m_registerSize = root.value(QStringLiteral("registerSize")).toInt();
    const QJsonArray registers = root.value(QStringLiteral("registers")).toArray();
    for (const QJsonValue &element : registers) {
        const QJsonObject object = element.toObject();
        AvrRegisterEntry entry;
        entry.addr = uint32_t(object.value(QStringLiteral("addr")).toInteger());
        entry.regNo = uint8_t(object.value(QStringLiteral("regNo")).toInteger() & 0xFF);
        entry.name = object.value(QStringLiteral("name")).toString();
        m_entries.append(entry);
    }
}

AvrRegisterEntry *AvrRegisterMap::find(uint32_t regNo)
{
    // Numbers are 8 bits: a larger one matches no entry.
    if (regNo > 0xFF)
        return nullptr;
    // If two entries share a number, the first in file order is used.
    for (AvrRegisterEntry &entry : m_entries)
        if (entry.regNo == regNo)
            return &entry;
    return nullptr;
}

int AvrRegisterMap::read(uint32_t regNo, uint32_t *value, const Reader &reader)
{
    AvrRegisterEntry *entry = find(regNo);
    if (!entry)
        return 0;
    if (!entry->valid) {
        uint32_t read = 0;
        const int status = reader(*entry, read);
        // The entry stays invalid after a failed read, so the next call asks the target again.
        if (status != 0)
            return status;
        entry->value = read;
        entry->valid = true;
    }
    *value = entry->value;
    return 0;
}

int AvrRegisterMap::readAll(QList<uint32_t> &values, const Reader &reader)
{
    // The list is sized by the count of entries but indexed by register number: entries numbered
    // 0, 1 and 5 give three slots, of which slot 2 stays 0.
    values = QList<uint32_t>(m_entries.size(), 0);
    for (AvrRegisterEntry &entry : m_entries) {
        if (!entry.valid) {
            uint32_t read = 0;
            if (reader(entry, read) == 0) {
                entry.value = read;
                entry.valid = true;
            }
        }
        // A description with gaps in its numbers cannot place every value.
        if (entry.regNo < values.size())
            values[entry.regNo] = entry.value;
    }
    return 0;
}

int AvrRegisterMap::write(uint32_t regNo, uint32_t value, const Writer &writer)
{
    const AvrRegisterEntry *entry = find(regNo);
    if (!entry)
        return 0;
    QByteArray bytes;
    // Lowest byte first: 0x1234 with a register size of 2 is sent as 0x34, 0x12. The limit of 4
    // keeps the shift within the 32-bit value.
    for (int i = 0; i < m_registerSize && i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return writer(entry->addr, bytes);
}

void AvrRegisterMap::invalidate()
{
    // Only the flags are reset; the entries themselves stay, so no new load() is needed.
    for (AvrRegisterEntry &entry : m_entries)
        entry.valid = false;
}
