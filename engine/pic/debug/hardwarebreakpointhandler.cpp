/*
 * Arms and frees on-chip breakpoint slots by turning the device's JSON description into register
 * bytes and writing them through the debug command. The constructor builds the slot list; set,
 * clear and clearAll then work on that list, whose state field (0 free, 1 armed) decides which
 * slot is written and which bits go into the shared enable words. On 16-bit parts both set and
 * clear write the enable words before the slot's own registers. Those words are computed from the
 * slot states, so they have to be written before the state of the slot in question changes.
 */
#include "pic/debug/hardwarebreakpointhandler.h"

#include "pic/debug/debugcommand.h"
#include "pic/common/piccommandset.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

#include <QJsonArray>

namespace {
// Debug-executive RAM, where the breakpoint registers lie.
constexpr uint8_t kDebugRam = 3;

uint32_t number(const QJsonValue &value)
{
    // A missing key or a value that is not a number becomes 0 here, so a gap in the description
    // reads as address, value or default 0 and raises no error.
    return uint32_t(value.toInteger());
}
} // namespace

HardwareBreakpointHandler::HardwareBreakpointHandler(PicDeviceInfo *device, DebugCommand *command)
    : BreakpointHandler(device, command)
{
    if (!m_description)
        return;
    const QJsonArray starts
            = m_description->getDocumentValue(QStringLiteral("Start Addresses")).toArray();
    // The index is the position in "Start Addresses", and the "Breakpoints" lists of the enable
    // words refer to slots by this number. Reordering the addresses renumbers the slots, so those
    // lists would have to follow.
    for (int i = 0; i < starts.size(); ++i) {
        BreakpointEntry entry;
        entry.registerAddress = number(starts.at(i));
        entry.index = uint32_t(i);
        m_slots.append(entry);
    }
}

bool HardwareBreakpointHandler::isSixteenBitFamily() const
{
    const QString name = m_device ? m_device->getMcuName() : QString();
    return name.contains(QLatin1String("PIC30"), Qt::CaseInsensitive)
            || name.contains(QLatin1String("PIC24"), Qt::CaseInsensitive)
            || name.contains(QLatin1String("PIC33"), Qt::CaseInsensitive);
}

// A name that matches here also contains PIC33 or PIC24, so an E part takes the 16-bit paths as
// well.
bool HardwareBreakpointHandler::isEFamily() const
{
    const QString name = m_device ? m_device->getMcuName() : QString();
    return name.contains(QLatin1String("PIC33E"), Qt::CaseInsensitive)
            || name.contains(QLatin1String("PIC24E"), Qt::CaseInsensitive);
}

int HardwareBreakpointHandler::writeRegisters(uint32_t address, const QByteArray &bytes)
{
    return m_command ? m_command->writeMemory(kDebugRam, address, bytes) : Status::Failed;
}

const BreakpointEntry *HardwareBreakpointHandler::slotWithIndex(int index) const
{
    for (const BreakpointEntry &entry : m_slots) {
        if (int(entry.index) == index)
            return &entry;
    }
    return nullptr;
}

// Builds the bytes that disarm a slot. They come from the first layout, whatever type the slot was
// armed with.
QByteArray HardwareBreakpointHandler::defaultImage() const
{
    QByteArray image;
    if (!m_description)
        return image;
    const QJsonObject layout = m_description->getDocumentValue(QStringLiteral("BP"))
                                       .toArray()
                                       .at(0)
                                       .toObject();
    // QJsonObject returns its keys sorted, not in the order of the description's text, so the
    // member names themselves fix the order of the register bytes. "Type" lists the breakpoint
    // types a layout serves and takes no byte.
    for (const QString &name : layout.keys()) {
        if (name == QLatin1String("Type"))
            continue;
        image.append(char(number(layout.value(name).toObject().value(
                                  QLatin1String("Default Value")))
                          & 0xFF));
    }
    return image;
}

QByteArray HardwareBreakpointHandler::breakpointImage(uint32_t address, uint8_t data,
                                                      uint8_t passCount, uint8_t type) const
{
    QByteArray image;
    if (!m_description)
        return image;
    QJsonObject layout;
    bool found = false;
    for (const QJsonValue &value : m_description->getDocumentValue(QStringLiteral("BP")).toArray()) {
        const QJsonObject candidate = value.toObject();
        for (const QJsonValue &listed : candidate.value(QLatin1String("Type")).toArray()) {
            // Without the isDouble check an entry that is not a number would convert to 0 and
            // match type 0.
            if (listed.isDouble() && listed.toInteger() == type)
                found = true;
        }
        if (found) {
            layout = candidate;
            break;
        }
    }
    if (!found)
        return image;
    // A type that a layout lists but "Types" lacks gets code 0.
    const uint32_t code = number(m_description->getDocumentValue(QStringLiteral("Types"))
                                         .toObject()
                                         .value(QString::number(type))
                                         .toArray()
                                         .at(0));
    for (const QString &name : layout.keys()) {
        const QJsonObject member = layout.value(name).toObject();
        const QString purpose = member.value(QLatin1String("Purpose")).toString();
        // Several purposes spread one address over separate bytes. For address 0x2A000 and code 3
        // the halved address is 0x15000: the halved low and high bytes are 0x00 and 0x50, and the
        // combined upper half byte is (3 << 4) | 1 = 0x31.
        uint32_t byte = 0;
        if (purpose == QLatin1String("Type"))
            byte = code;
        else if (purpose == QLatin1String("Address Low Byte"))
            byte = address;
        else if (purpose == QLatin1String("Address High Byte"))
            byte = address >> 8;
        else if (purpose == QLatin1String("Address Upper Byte"))
            byte = address >> 16;
        else if (purpose == QLatin1String("Halved Address Low Byte"))
            byte = address >> 1;
        else if (purpose == QLatin1String("Halved Address High Byte"))
            byte = address >> 9;
        else if (purpose == QLatin1String("Type - Halved Address Upper Half Byte"))
            byte = (code << 4) | ((address >> 17) & 0x0F);
        else if (purpose == QLatin1String("Type - Address High Byte"))
            byte = (code << 4) | (address >> 8);
        else if (purpose == QLatin1String("Data"))
            byte = data;
        else if (purpose == QLatin1String("Pass Count"))
            byte = passCount;
        else if (purpose == QLatin1String("Value"))
            byte = number(member.value(QLatin1String("Used Value"))) | ((address >> 16) & 0x0F);
        else
            continue;
        // The branches above leave higher address bits in place, and the mask cuts them off here.
        // A member with an unknown purpose, such as the "Type" list itself, was skipped and adds
        // no byte.
        image.append(char(byte & 0xFF));
    }
    return image;
}

// Needs m_description: set gets here only after breakpointImage found a layout, and clear only
// with an armed slot, which exists only when there is a description.
void HardwareBreakpointHandler::writeEnablesForSet()
{
    const QJsonObject enables = m_description->getDocumentValue(QStringLiteral("Enables")).toObject();
    for (const QString &name : enables.keys()) {
        const QJsonObject member = enables.value(name).toObject();
        const QJsonArray slotsListed = member.value(QLatin1String("Breakpoints")).toArray();
        const QJsonArray used = member.value(QLatin1String("Used Values")).toArray();
        const QJsonArray defaults = member.value(QLatin1String("Default Values")).toArray();
        uint32_t word = 0;
        bool freeEnabled = false;
        for (int i = 0; i < slotsListed.size(); ++i) {
            const BreakpointEntry *slot = slotWithIndex(int(number(slotsListed.at(i))));
            if (!slot)
                continue;
            // When set calls this, the slot to be armed is still marked free, so the first free
            // slot a word lists gets its used value in advance and later free ones get their
            // defaults. With used values 1, 2 and 4, defaults 0 and slot 0 armed, the word becomes
            // 1 | 2 = 3.
            if (slot->state == 0 && freeEnabled) {
                word |= number(defaults.at(i));
            } else {
                word |= number(used.at(i));
                if (slot->state == 0)
                    freeEnabled = true;
            }
        }
        QByteArray bytes;
        bytes.append(char(word & 0xFF)).append(char((word >> 8) & 0xFF));
        if (writeRegisters(number(member.value(QLatin1String("Address"))), bytes) != 0)
            return;
    }
}

void HardwareBreakpointHandler::writeEnablesForClear(uint32_t index)
{
    const QJsonObject enables = m_description->getDocumentValue(QStringLiteral("Enables")).toObject();
    for (const QString &name : enables.keys()) {
        const QJsonObject member = enables.value(name).toObject();
        const QJsonArray slotsListed = member.value(QLatin1String("Breakpoints")).toArray();
        bool listsSlot = false;
        for (const QJsonValue &value : slotsListed)
            listsSlot = listsSlot || number(value) == index;
        if (!listsSlot)
            continue;
        const QJsonArray used = member.value(QLatin1String("Used Values")).toArray();
        const QJsonArray defaults = member.value(QLatin1String("Default Values")).toArray();
        uint32_t word = 0;
        for (int i = 0; i < slotsListed.size(); ++i) {
            const uint32_t s = number(slotsListed.at(i));
            // A listed index without a slot counts as free.
            const BreakpointEntry *slot = slotWithIndex(int(s));
            // The slot being freed still has state 1, as clear resets it only after its registers
            // are written, so it is picked out by index. With used values 1 and 2, defaults 0 and
            // both slots armed, freeing slot 0 gives 0 | 2 = 2.
            if (!slot || slot->state == 0 || s == index)
                word |= number(defaults.at(i));
            else
                word |= number(used.at(i));
        }
        QByteArray bytes;
        bytes.append(char(word & 0xFF)).append(char((word >> 8) & 0xFF));
        writeRegisters(number(member.value(QLatin1String("Address"))), bytes);
    }
}

int HardwareBreakpointHandler::set(uint32_t address, uint8_t data, uint8_t passCount,
                                   uint8_t type)
{
    const BreakpointEntry *existing = find(address);
    // The state has to be checked too, because clearAll leaves the old address in the slots it
    // frees. For an armed address the earlier type, data and pass count stay in force.
    if (existing && existing->state == 1)
        return Status::Success;
    if (freeCount() == 0)
        return Status::MaxBreakpoints;
    const QByteArray image = breakpointImage(address, data, passCount, type);
    if (image.isEmpty())
        return Status::DebugSetBreakpointFailed;
    const QJsonObject fixed
            = m_description->getDocumentValue(QStringLiteral("Fixed Values")).toObject();
    for (const QString &name : fixed.keys()) {
        const QJsonObject member = fixed.value(name).toObject();
        writeRegisters(number(member.value(QLatin1String("Address"))),
                       QByteArray(1, char(number(member.value(QLatin1String("Used Value"))))));
    }
    if (isSixteenBitFamily())
        writeEnablesForSet();
    int status = Status::Success;
    // A slot whose write fails stays free and the next free one is tried, so the answer is the
    // status of the last attempt.
    for (BreakpointEntry &slot : m_slots) {
        if (slot.state != 0)
            continue;
        status = writeRegisters(slot.registerAddress, image);
        if (status == 0) {
            slot.state = 1;
            slot.address = address;
            slot.type = type;
            slot.data = data;
            slot.passCount = passCount;
            break;
        }
    }
    return status;
}

int HardwareBreakpointHandler::clear(uint32_t address)
{
    int status = Status::Success;
    BreakpointEntry *target = find(address);
    for (BreakpointEntry &slot : m_slots) {
        // When no slot holds the address, target is null and matches nothing.
        if (&slot == target && slot.state == 1) {
            if (isSixteenBitFamily())
                writeEnablesForClear(slot.index);
            status = writeRegisters(slot.registerAddress, defaultImage());
            if (status == 0) {
                slot.state = 0;
                slot.address = 0;
                slot.type = 0;
                slot.passCount = 0;
                slot.data = 0;
            }
        } else if (slot.state == 1 && slot.address != address && isEFamily()) {
            // On E parts the breakpoints that stay armed are also copied into the free slots,
            // whose state remains 0. With slots 0 and 2 of four armed, clearing slot 0 leaves the
            // image of slot 2 in slots 0, 1 and 3. If several stay armed, a later one overwrites
            // the copies of an earlier one.
            writeEnablesForSet();
            const QByteArray image = breakpointImage(slot.address, uint8_t(slot.data),
                                                     uint8_t(slot.passCount), slot.type);
            for (const BreakpointEntry &other : std::as_const(m_slots)) {
                if (other.state == 0)
                    status = writeRegisters(other.registerAddress, image);
            }
        }
    }
    return status;
}

int HardwareBreakpointHandler::clearAll()
{
    const QByteArray image = defaultImage();
    int result = Status::Success;
    for (BreakpointEntry &slot : m_slots) {
        // The slot counts as free even if the write below fails, and a failure does not keep the
        // remaining slots from being written.
        slot.state = 0;
        const int status = writeRegisters(slot.registerAddress, image);
        if (result == Status::Success)
            result = status;
    }
    return result;
}

// The answer is the slot's state, not the type it was set with: 1 for an armed slot, 4 when none
// is found.
uint32_t HardwareBreakpointHandler::getType(uint32_t address)
{
    const BreakpointEntry *entry = find(address);
    return entry ? entry->state : 4;
}
