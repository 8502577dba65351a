/*
 * Turns gdb's register packets into engine reads and writes through a map from GDB number to
 * record. A read fetches an engine word, cuts the register's bits out by mask and byte shift and
 * keeps the value in the record; a write shifts the value back and merges it with the word's other
 * bits where needed. A failed read or write of a single register leaves its reason in the record,
 * from which the reply functions make the error text. Derived classes have to fill the map before
 * packets are answered.
 */
#include "target/coreregisters.h"

#include "halvaneinterface.h"
#include "lastproblem.h"
#include "rsp/commandresponsegdb.h"
#include "rsp/hexconversions.h"
#include "server/stderrline.h"
#include "statustable.h"

#include <QtAlgorithms>

#include <algorithm>

namespace brisktap {

const QByteArray CoreRegisters::kError = QByteArrayLiteral("E01");

namespace {

const QByteArray kOk = QByteArrayLiteral("OK");

// The engine's reason for a failed call, right after it, after its status and status text.
QString engineReason(HalvaneInterface *engine, int status)
{
    return LastProblem::appendedTo(
            QStringLiteral("%1: %2").arg(status).arg(engine->GetStatusMsg(status)));
}

// A register's bytes, least significant first, exactly `digits` hex digits.
bool registerValue(const QByteArray &text, int digits, uint32_t *value)
{
    QByteArray bytes;
    // The exact length is required, so a short or long value is refused instead of padded or cut.
    if (text.size() != digits || !hexToBytes(text, &bytes))
        return false;
    *value = 0;
    // Starts at the last byte, the most significant one: the text 78563412 gives 0x12345678.
    for (int i = bytes.size() - 1; i >= 0; --i)
        *value = (*value << 8) | uint8_t(bytes.at(i));
    return true;
}

} // namespace

CoreRegisters::CoreRegisters(HalvaneInterface *engine)
    : m_engine(engine)
{ }

CoreRegisters::~CoreRegisters() = default;

// The short form suits a register that fills a whole engine word under its own GDB number, so
// nothing is masked off or shifted.
void CoreRegisters::addRegister(int number, const QString &name, int bitSize, const QString &group)
{
    addRegister(number, name, bitSize, group, uint8_t(number), 0xFFFFFFFF, 0);
}

void CoreRegisters::addRegister(int number, const QString &name, int bitSize, const QString &group,
                                uint8_t engineIndex, uint32_t mask, uint8_t shiftBytes)
{
    Register record;
    record.engineIndex = engineIndex;
    record.name = name;
    record.bitSize = bitSize;
    record.group = group;
    record.mask = mask;
    record.shiftBytes = shiftBytes;
    // Adding a number a second time replaces its earlier record.
    m_registers.insert(number, record);
}

void CoreRegisters::numberByDescribedNames(const QList<DescribedRegister> &described,
                                           const QHash<QString, QString> &alsoNamed)
{
    if (described.isEmpty())
        return;
    for (Register &record : m_registers) {
        // Empty for a register without a second name; the test for that below keeps it from
        // matching an entry whose name is empty.
        const QString other = alsoNamed.value(record.name);
        const auto listed = std::find_if(
                described.cbegin(), described.cend(), [&](const DescribedRegister &entry) {
                    return entry.name.compare(record.name, Qt::CaseInsensitive) == 0
                            || (!other.isEmpty()
                                && entry.name.compare(other, Qt::CaseInsensitive) == 0);
                });
        // An unlisted register keeps the engine number it was added with, which may belong to
        // another register in the description. That is why absence is checked before the engine is
        // asked for that number.
        if (listed != described.cend())
            record.engineIndex = listed->regNo;
        else
            record.absence = QStringLiteral("the part's register description lists no register %1")
                                     .arg(record.name);
    }
}

uint32_t CoreRegisters::valueFromWord(const Register &record, uint32_t word)
{
    // With mask 0x00FF0000 and a shift of 2 bytes, the word 0x11223344 gives 0x22.
    return (word & record.mask) >> (8 * record.shiftBytes);
}

// Asks the engine even when a value is kept. A failure sets only the problem and leaves value and
// valid alone, so a stale record must have been invalidated beforehand.
int CoreRegisters::readSingle(Register &record)
{
    if (!record.absence.isEmpty()) {
        record.problem = QStringLiteral("the target's register %1 cannot be read (%2)")
                                 .arg(record.name, record.absence);
        return Status::DebugReadRegisterFailed;
    }
    uint32_t word = 0;
    const int status = m_engine->ReadCoreRegister(record.engineIndex, &word);
    if (status != 0) {
        // The engine's reason is there only right after the call.
        record.problem = QStringLiteral("the target's register %1 cannot be read (%2)")
                                 .arg(record.name, engineReason(m_engine, status));
        return status;
    }
    record.value = valueFromWord(record, word);
    record.valid = true;
    record.problem.clear();
    return 0;
}

CoreRegisters::Register *CoreRegisters::findRegister(int number)
{
    auto found = m_registers.find(number);
    return found == m_registers.end() ? nullptr : &*found;
}

int CoreRegisters::readRegister(int number)
{
    auto found = m_registers.find(number);
    if (found == m_registers.end())
        return 1;
    // Without m_useCache each request goes to the engine, even straight after a read of the same
    // register.
    if (m_useCache && found->valid)
        return 0;
    return readSingle(*found);
}

int CoreRegisters::readAll(const QStringList &groups)
{
    QList<uint32_t> words;
    const int status = m_engine->ReadAllCoreRegisters(words);
    if (status != 0)
        return status;
    for (Register &record : m_registers) {
        // The engine number is the position in the list, so several records can take their bits
        // from one word. Records are filled here whatever their group.
        if (record.absence.isEmpty() && record.engineIndex < words.size()) {
            record.value = valueFromWord(record, words.at(record.engineIndex));
            record.valid = true;
        }
    }
    // The list may stop early (the probe answers as many words as its reply holds); the rest
    // of what is asked for is read one by one.
    // A register the part does not have (a PIC16 has no PCLATU) fails alone.
    for (Register &record : m_registers) {
        // A register with an absence counts as not listed, so that readSingle below copies the
        // reason into its problem.
        const bool listed = record.absence.isEmpty() && record.engineIndex < words.size();
        if (listed || !groups.contains(record.group))
            continue;
        // The status can be dropped: a failure leaves its reason in the record, and the loop goes
        // on to the next register.
        readSingle(record);
    }
    return 0;
}

void CoreRegisters::invalidate()
{
    for (Register &record : m_registers)
        record.valid = false;
}

QList<int> CoreRegisters::replyNumbers() const
{
    QList<int> numbers;
    // QMap iterates in ascending key order, which fixes the layout of the g reply; writeAllReply
    // walks the same list, so both packets agree on every offset.
    for (auto it = m_registers.cbegin(); it != m_registers.cend(); ++it) {
        if (m_replyGroups.contains(it->group))
            numbers << it.key();
    }
    return numbers;
}

QByteArray CoreRegisters::readAllReply()
{
    if (readAll(m_replyGroups) != 0)
        return kError;
    QByteArray reply;
    QString firstProblem;
    bool anyRead = false;
    for (int number : replyNumbers()) {
        const Register &record = m_registers[number];
        if (record.valid) {
            // Four bits make one hex digit: a 16-bit register takes four digits, and 0x1234 goes
            // out as 3412.
            reply += toHexLittleEndian(record.value, record.bitSize / 4);
            anyRead = true;
            continue;
        }
        // A value that was not read is never sent.
        reply += QByteArray(record.bitSize / 4, 'x');
        if (firstProblem.isEmpty())
            firstProblem = record.problem;
        // gdb shows such a register as unavailable without a reason: the server says it, once.
        if (!record.problem.isEmpty() && !m_reportedUnavailable.contains(number)) {
            // Remembered as long as this object lives, so a later failure of the same register is
            // not printed again, even for another reason.
            m_reportedUnavailable.insert(number);
            printStderrLine(QStringLiteral("GDB register %1 (number %2) is unavailable: %3")
                                    .arg(record.name)
                                    .arg(number)
                                    .arg(record.problem));
        }
    }
    // One register read is enough for a reply with gaps. If the reply groups hold no register at
    // all, the answer is E01 and not an empty reply, which gdb would take for an unsupported
    // packet.
    if (!anyRead)
        return firstProblem.isEmpty() ? kError : CommandResponseGdb::errorText(firstProblem);
    return reply;
}

QByteArray CoreRegisters::readReply(int number)
{
    Register *record = findRegister(number);
    if (!record)
        return kError;
    if (readRegister(number) != 0)
        return failureReply(*record);
    return toHexLittleEndian(record->value, record->bitSize / 4);
}

QByteArray CoreRegisters::failureReply(const Register &record)
{
    return record.problem.isEmpty() ? kError : CommandResponseGdb::errorText(record.problem);
}

bool CoreRegisters::sharesEngineWord(int number) const
{
    const uint8_t engineIndex = m_registers[number].engineIndex;
    // The register itself is skipped by its number, since it would otherwise match its own engine
    // number.
    for (auto it = m_registers.cbegin(); it != m_registers.cend(); ++it) {
        // A register the target does not give has no engine word.
        if (it.key() != number && it->absence.isEmpty() && it->engineIndex == engineIndex)
            return true;
    }
    return false;
}

uint32_t CoreRegisters::heldBits(const Register &record)
{
    // For mask 0xFF000000 and a shift of 3 bytes this is 0xFF.
    return record.mask >> (8 * record.shiftBytes);
}

bool CoreRegisters::refuseUnheldBits(Register &record, uint32_t value)
{
    const uint32_t held = heldBits(record);
    if ((value & ~held) == 0)
        return false;
    // The width follows from the highest bit held: 0xFF has 24 leading zeros, so the message
    // speaks of 8 bits.
    const int bits = 32 - qCountLeadingZeroBits(held);
    // Cut to its bits, the register would read back other than written.
    record.problem = QStringLiteral("the target's register %1 holds %2 bits: 0x%3 does not fit")
                             .arg(record.name)
                             .arg(bits)
                             .arg(value, 0, 16);
    return true;
}

// The number must have a record, because operator[] on the map would add an empty one for an
// unknown number; both callers make sure of that first.
int CoreRegisters::writeValue(int number, uint32_t value)
{
    Register &record = m_registers[number];
    const QString cannot = QStringLiteral("the target's register %1 cannot be written (%2)");
    if (!record.absence.isEmpty()) {
        record.problem = cannot.arg(record.name, record.absence);
        return Status::DebugWriteRegisterFailed;
    }
    if (refuseUnheldBits(record, value))
        return Status::DebugWriteRegisterFailed;
    // A value of 0x40 with a shift of 1 byte and mask 0x0000FF00 becomes 0x4000.
    const uint32_t bits = (value << (8 * record.shiftBytes)) & record.mask;
    // Shifting a 32-bit 1 by 32 is undefined, so full-width registers get their mask directly.
    const uint32_t width = record.bitSize >= 32 ? 0xFFFFFFFFu : (1u << record.bitSize) - 1;
    // True when gdb is shown more bits than the register holds: for 16 bits shown and 8 held, 0xFF
    // differs from 0xFFFF.
    const bool partial = (heldBits(record) & width) != width;
    // A register that neither shares its word nor is partial is written without a read, with zeros
    // in the bits outside its mask.
    uint32_t word = bits;
    if (sharesEngineWord(number) || partial) {
        // The bits of the engine word that are not this register's keep their value: read it
        // fresh, change ours.
        const int status = m_engine->ReadCoreRegister(record.engineIndex, &word);
        if (status != 0) {
            record.problem = cannot.arg(record.name, engineReason(m_engine, status));
            return status;
        }
        // With 0x11223344 read and bits 0x4000 under mask 0x0000FF00, the word written is
        // 0x11224044.
        word = (word & ~record.mask) | bits;
    }
    const int status = m_engine->WriteCoreRegister(record.engineIndex, word);
    if (status != 0)
        record.problem = cannot.arg(record.name, engineReason(m_engine, status));
    // The write changes the word behind each of these records, this one included, so their kept
    // values are dropped and the next read fetches them again. This happens after a failed write
    // too.
    for (Register &other : m_registers) {
        if (other.engineIndex == record.engineIndex)
            other.valid = false;
    }
    return status;
}

QByteArray CoreRegisters::writeReply(int number, const QByteArray &value)
{
    auto found = m_registers.constFind(number);
    uint32_t decoded = 0;
    // The lookup has to come first, as the number of digits expected is taken from the record.
    if (found == m_registers.cend() || !registerValue(value, found->bitSize / 4, &decoded))
        return kError;
    return writeValue(number, decoded) == 0 ? kOk : failureReply(m_registers[number]);
}

// Works in three passes: decode the whole payload, check that each value fits its register, then
// write. A malformed packet or an oversized value is thus refused before the first engine call.
QByteArray CoreRegisters::writeAllReply(const QByteArray &data)
{
    QList<QPair<int, uint32_t>> values;
    int offset = 0;
    for (int number : replyNumbers()) {
        const int digits = m_registers[number].bitSize / 4;
        // Past the end of the data mid() gives a short or empty text, which registerValue refuses,
        // so a payload that is too short fails inside this loop.
        const QByteArray text = data.mid(offset, digits);
        offset += digits;
        uint32_t value = 0;
        // As g shows a register the target does not give.
        if (text == QByteArray(digits, 'x'))
            continue;
        if (!registerValue(text, digits, &value))
            return kError;
        values.append({number, value});
    }
    // Catches a payload longer than the layout.
    if (offset != data.size())
        return kError;
    // Nothing is written while any value does not fit its register.
    for (const auto &[number, value] : values) {
        if (refuseUnheldBits(m_registers[number], value))
            return failureReply(m_registers[number]);
    }
    for (const auto &[number, value] : values) {
        // Stops at the first failure: registers already written keep their new values, and the
        // later ones are not touched.
        if (writeValue(number, value) != 0)
            return failureReply(m_registers[number]);
    }
    return kOk;
}

QString CoreRegisters::features(const QString &architecture,
                                const QList<QPair<QString, QString>> &featureGroups) const
{
    QString text;
    if (!architecture.isEmpty())
        text += QStringLiteral("<architecture>%1</architecture>").arg(architecture);
    // Features follow the order of the list, and a group without registers still gets its empty
    // element. Names go in unescaped, so they must hold none of XML's special characters.
    for (const auto &[featureName, group] : featureGroups) {
        text += QStringLiteral("<feature name=\"%1\">").arg(featureName);
        for (auto it = m_registers.cbegin(); it != m_registers.cend(); ++it) {
            if (it->group != group)
                continue;
            text += QStringLiteral("<reg name=\"%1\" bitsize=\"%2\" regnum=\"%3\" group=\"%4\"/>")
                            .arg(it->name)
                            .arg(it->bitSize)
                            .arg(it.key())
                            .arg(it->group);
        }
        text += QStringLiteral("</feature>");
    }
    return text;
}

} // namespace brisktap
