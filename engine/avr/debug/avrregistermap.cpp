#include "avr/debug/avrregistermap.h"

#include "base/lastproblem.h"
#include "base/logging.h"
#include "base/mcuinfo.h"
#include "base/registerdescription.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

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

void AvrRegisterMap::invalidateWithin(uint32_t address, uint32_t length, uint32_t widest)
{
    const uint64_t end = uint64_t(address) + length;
    for (AvrRegisterEntry &entry : m_entries) {
        if (entry.addr < end && uint64_t(entry.addr) + widest > address)
            entry.valid = false;
    }
}

namespace {
// The register file's bytes at the start of data memory, and the last number of the registers
// that are not working registers (PC 0, SP 1, SREG 2).
constexpr uint32_t kRegisterFileBytes = 32;
constexpr uint32_t kLastSpecialRegister = 2;
// The widest register kept in data memory: the stack pointer's two bytes.
constexpr uint32_t kWidestDataRegister = 2;
} // namespace

QMap<uint32_t, uint32_t> AvrRegisterMap::workingRegistersIn(uint32_t address, uint32_t length) const
{
    QMap<uint32_t, uint32_t> registers;
    const uint64_t end = uint64_t(address) + length;
    for (const AvrRegisterEntry &entry : m_entries) {
        if (entry.regNo > kLastSpecialRegister && entry.addr < kRegisterFileBytes
            && entry.addr >= address && entry.addr < end && !registers.contains(entry.addr))
            registers.insert(entry.addr, entry.regNo);
    }
    return registers;
}

int AvrRegisterMap::readDataSpace(uint32_t address, uint8_t *buffer, uint32_t length,
                                  const DataReader &readData,
                                  const RegisterReader &readRegister) const
{
    int status = readData(address, buffer, length);
    if (status != 0)
        return status;
    // The back end's data access runs through some of these registers: its own values stand
    // there, not the program's.
    const QMap<uint32_t, uint32_t> registers = workingRegistersIn(address, length);
    for (auto it = registers.cbegin(); it != registers.cend() && status == 0; ++it) {
        uint32_t value = 0;
        status = readRegister(it.value(), &value);
        buffer[it.key() - address] = uint8_t(value);
    }
    return status;
}

int AvrRegisterMap::writeDataSpace(uint32_t address, const uint8_t *data, uint32_t length,
                                   const DataWriter &writeData, const RegisterWriter &writeRegister)
{
    const uint32_t inFile
            = address < kRegisterFileBytes ? std::min(length, kRegisterFileBytes - address) : 0;
    const QMap<uint32_t, uint32_t> registers = workingRegistersIn(address, inFile);
    for (uint32_t at = address; at < address + inFile; ++at) {
        if (!registers.contains(at)) {
            LastProblem::set(QStringLiteral("data address 0x%1 is a working register the part's "
                                            "register description does not list")
                                     .arg(at, 0, 16));
            return 1;
        }
    }
    // The back end's data access would put its saved working registers back over these bytes.
    // Only the registers kept after the register file are forgotten: the working registers the
    // access ran through keep the program's values, which go back before the core runs.
    int status = length > inFile ? writeData(address + inFile, data + inFile, length - inFile) : 0;
    const uint64_t end = uint64_t(address) + length;
    for (AvrRegisterEntry &entry : m_entries) {
        if (entry.addr >= kRegisterFileBytes && entry.addr < end
            && uint64_t(entry.addr) + kWidestDataRegister > address)
            entry.valid = false;
    }
    for (auto it = registers.cbegin(); it != registers.cend() && status == 0; ++it)
        status = writeRegister(it.value(), data[it.key() - address]);
    return status;
}
