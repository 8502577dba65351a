#include "avr/debug/avrregistermap.h"

#include "base/logging.h"
#include "base/mcuinfo.h"
#include "base/registerdescription.h"

#include <QJsonDocument>
#include <QJsonObject>

void AvrRegisterMap::load(const QString &path, int widestCells)
{
    m_registerSize = 0;
    m_entries.clear();
    QByteArray bytes;
    if (path.isEmpty() || !McuInfo::readDataFile(path, &bytes))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return;
    const QJsonObject root = document.object();
    m_registerSize = root.value(QStringLiteral("registerSize")).toInt();
    for (const DescribedRegister &described : describedRegisters(root)) {
        AvrRegisterEntry entry;
        entry.addr = described.addr;
        entry.regNo = described.regNo;
        entry.name = described.name;
        m_entries.append(entry);
    }
    if (m_registerSize * widestCells > 4) {
        qCWarning(coredllCategory) << "Register description" << path << "refused: registers of"
                                   << m_registerSize << "bytes do not fit 32 bits";
        m_registerSize = 0;
        m_entries.clear();
    }
}

bool AvrRegisterMap::contains(uint32_t regNo) const
{
    return const_cast<AvrRegisterMap *>(this)->find(regNo) != nullptr;
}

AvrRegisterEntry *AvrRegisterMap::find(uint32_t regNo)
{
    // Numbers are 8 bits: a larger one matches no entry.
    if (regNo > 0xFF)
        return nullptr;
    for (AvrRegisterEntry &entry : m_entries)
        if (entry.regNo == regNo)
            return &entry;
    return nullptr;
}

int AvrRegisterMap::read(uint32_t regNo, uint32_t *value, const Reader &reader)
{
    AvrRegisterEntry *entry = find(regNo);
    if (!entry)
        return 1;
    if (!entry->valid) {
        uint32_t read = 0;
        const int status = reader(*entry, read);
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
    values = QList<uint32_t>(m_entries.size(), 0);
    int status = 0;
    for (AvrRegisterEntry &entry : m_entries) {
        // A description with gaps in its numbers cannot place every value.
        if (entry.regNo >= values.size())
            continue;
        if (!entry.valid) {
            uint32_t read = 0;
            const int result = reader(entry, read);
            if (result == 0) {
                entry.value = read;
                entry.valid = true;
            } else if (status == 0) {
                status = result;
            }
        }
        values[entry.regNo] = entry.value;
    }
    return status;
}

int AvrRegisterMap::write(uint32_t regNo, uint32_t value, const Writer &writer)
{
    AvrRegisterEntry *entry = find(regNo);
    if (!entry)
        return 1;
    const int status = writer(*entry, value);
    if (status == 0) {
        entry->value = value;
        entry->valid = true;
    }
    return status;
}

void AvrRegisterMap::invalidate()
{
    for (AvrRegisterEntry &entry : m_entries)
        entry.valid = false;
}
