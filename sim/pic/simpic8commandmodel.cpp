/*
 * Simulates the programming command set of an 8-bit PIC: each command code is mapped through the
 * part's configuration to a role, which moves the program counter, fills latches, or reads,
 * programs or erases cells. Nearly all operations act at the current PC, so the caller has to
 * position it first. Loaded words wait in latches until a programming command arrives without
 * data. An access grant, earned by sending a configured access word, is spent by the next
 * programming or erase attempt. Outcomes, refusals included, are appended to the caller's event
 * list.
 */
#include "simpic8commandmodel.h"

#include <algorithm>

namespace {

using Kind = SimPicPartConfig::RegionKind;

// A probe start bit in front of every data word and address.
constexpr int kFrameShift = 1;
// Addresses of the command that loads the PC hold 22 bits.
constexpr quint32 kPcMask = 0x3FFFFF;
// Cells the bulk erase of a debug-executive area clears from the PC on.
constexpr quint32 kExecutiveEraseAddresses = 224;

// Selection bits of a bulk erase that carries data.
constexpr quint32 kEraseProgram = 0x01;
constexpr quint32 kEraseConfig = 0x02;
constexpr quint32 kEraseUserId = 0x04;
constexpr quint32 kEraseData = 0x08;

QString hexText(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

} // namespace

SimPic8CommandModel::SimPic8CommandModel(const SimPicPartConfig &config)
    : m_config(config)
    , m_memory(config)
{ }

// Returns the framed cell for a read command and 0 for everything else, so errors show up in the
// events alone. A role that needs a payload leaves the switch by break to reach the shared error
// at the end.
quint32 SimPic8CommandModel::command(quint8 code, std::optional<quint32> value, int width,
                                     QStringList &events)
{
    Q_UNUSED(width);
    // Tested before the role lookup, so a matching access word never runs as an ordinary command.
    // A word that doesn't match falls through and is handled by the code's role, if it has one.
    if (code == m_config.accessCode && value) {
        for (const quint32 word : std::as_const(m_config.accessWords)) {
            // The 6-bit family sends the word as it is, the 8-bit family behind the start bit.
            if (*value == word || *value == word << kFrameShift) {
                // The grant survives PC moves, loads and reads.
                m_accessGranted = true;
                events << QStringLiteral("access %1").arg(hexText(word));
                return 0;
            }
        }
    }
    const int role = m_config.roleOfCode.value(code, -1);
    const SimPicMemory::Region *here = m_memory.regionAt(m_pc);
    // The payload is cut to the cell width at the PC, or to 16 bits outside the regions. With a
    // mask of 0x3FFF, a framed 0x2468 becomes 0x1234.
    const quint32 mask = here ? here->layout.mask : 0xFFFF;
    const std::optional<quint32> data
            = value ? std::optional<quint32>((*value >> kFrameShift) & mask) : std::nullopt;
    switch (role) {
    case SimPicPartConfig::LoadData:
    case SimPicPartConfig::LoadDataMemory:
        if (!data)
            break;
        // The PC stays put after a load, so an increment has to come between two loads; a second
        // load at the same address replaces the first.
        m_latches.insert(m_pc, *data);
        events << QStringLiteral("load %1 at %2").arg(hexText(*data), hexText(m_pc));
        return 0;
    case SimPicPartConfig::ReadData:
    case SimPicPartConfig::ReadDataMemory:
        return read(events) << kFrameShift;
    case SimPicPartConfig::Increment:
        step();
        return 0;
    case SimPicPartConfig::BeginProgramming:
        // With a payload this is a one-word write that also advances the PC, even when the write
        // is refused. Without one it commits the latches and leaves the PC alone.
        if (data) {
            const bool access = m_accessGranted;
            m_accessGranted = false;
            program(m_pc, *data, access, events);
            step();
        } else {
            programLatches(events);
        }
        return 0;
    case SimPicPartConfig::BulkErase:
        bulkErase(data, events);
        return 0;
    case SimPicPartConfig::RowErase:
        rowErase(events);
        return 0;
    case SimPicPartConfig::LoadConfiguration:
        // A part without a user ID area keeps its PC, and the event then reports the unchanged
        // address.
        if (const SimPicMemory::Region *userId = m_memory.regionOf(Kind::UserId))
            m_pc = userId->layout.start;
        events << QStringLiteral("pc %1").arg(hexText(m_pc));
        return 0;
    case SimPicPartConfig::ResetAddress:
        if (const SimPicMemory::Region *program = m_memory.regionOf(Kind::Program))
            m_pc = program->layout.start;
        events << QStringLiteral("pc %1").arg(hexText(m_pc));
        return 0;
    case SimPicPartConfig::LoadPc:
        if (!value)
            break;
        // Takes the raw value instead of the masked data, because a region's cell mask would cut
        // off high address bits: 0x10000 gives PC 0x8000, which a 0x3FFF mask would turn into 0.
        m_pc = (*value >> kFrameShift) & kPcMask;
        events << QStringLiteral("pc %1").arg(hexText(m_pc));
        return 0;
    case SimPicPartConfig::BulkEraseDataMemory:
        if (SimPicMemory::Region *dataMemory = m_memory.regionOf(Kind::Data)) {
            m_accessGranted = false;
            SimPicMemory::erase(*dataMemory, 0, dataMemory->layout.cells);
            events << QStringLiteral("erase data");
        }
        return 0;
    default:
        events << QStringLiteral("error unknown command %1").arg(hexText(code));
        return 0;
    }
    events << QStringLiteral("error command %1 without its data").arg(hexText(code));
    return 0;
}

// Moves the PC only; latches and a pending access grant are kept, unlike in leaveProgramMode().
void SimPic8CommandModel::resetPulse(QStringList &events)
{
    m_pc = 0;
    events << QStringLiteral("pc 0x0");
}

// Drops all session state, so words loaded but not yet programmed are lost. Memory contents stay.
void SimPic8CommandModel::leaveProgramMode()
{
    m_latches.clear();
    m_accessGranted = false;
    m_pc = 0;
}

void SimPic8CommandModel::program(quint32 address, quint32 data, bool accessHeld,
                                  QStringList &events)
{
    SimPicMemory::Region *region = m_memory.regionAt(address);
    if (!region || region->layout.kind == Kind::DeviceId) {
        events << QStringLiteral("error refused write at %1: read-only").arg(hexText(address));
        return;
    }
    if (region->layout.needsAccess && !accessHeld) {
        events << QStringLiteral("error refused write at %1: no access").arg(hexText(address));
        return;
    }
    // Addresses advance by the region's step while cells are counted singly: with step 2, offset 6
    // is cell 3.
    quint32 &cell = region->cells[int((address - region->layout.start) / region->layout.step)];
    // Programming can clear bits but not set them, so a cell needs an erase before it can take
    // arbitrary data. A cell of 0x3FFF programmed with 0x1234 and then 0x0FF0 ends as 0x0230.
    cell &= data & region->layout.mask;
    events << QStringLiteral("program %1 at %2").arg(hexText(data), hexText(address));
}

void SimPic8CommandModel::programLatches(QStringList &events)
{
    // The grant is taken once, before the loop, so it covers the whole batch of latches.
    const bool access = m_accessGranted;
    m_accessGranted = false;
    QList<quint32> addresses = m_latches.keys();
    // Ascending order keeps the events independent of the order in which the words were loaded.
    std::sort(addresses.begin(), addresses.end());
    for (const quint32 address : std::as_const(addresses))
        program(address, m_latches.value(address), access, events);
    m_latches.clear();
}

// With a selection, its bits choose the areas; without one, the region under the PC decides. The
// grant is spent either way, even if the erase is refused.
void SimPic8CommandModel::bulkErase(std::optional<quint32> selection, QStringList &events)
{
    const bool access = m_accessGranted;
    m_accessGranted = false;
    quint32 erases = 0;
    SimPicMemory::Region *here = m_memory.regionAt(m_pc);
    if (selection) {
        // Bits outside the four known ones are dropped. A selection of 0x03 erases program and
        // configuration; 0 erases nothing but still logs an event.
        erases = ((*selection & kEraseProgram) ? kEraseProgram : 0)
                | ((*selection & kEraseConfig) ? kEraseConfig : 0)
                | ((*selection & kEraseUserId) ? kEraseUserId : 0)
                | ((*selection & kEraseData) ? kEraseData : 0);
    } else if (!here) {
        events << QStringLiteral("error bulk erase at %1 outside the regions").arg(hexText(m_pc));
        return;
    } else {
        switch (here->layout.kind) {
        case Kind::Config:
        case Kind::UserId:
            // With the PC on configuration or user ID cells, the erase widens to program memory as
            // well; data memory is left alone.
            erases = kEraseProgram | kEraseConfig | kEraseUserId;
            break;
        case Kind::Program:
            erases = kEraseProgram;
            break;
        case Kind::Data:
            erases = kEraseData;
            break;
        case Kind::DebugExecutive: {
            if (here->layout.needsAccess && !access) {
                events << QStringLiteral("error refused erase at %1: no access").arg(hexText(m_pc));
                return;
            }
            const quint32 first = (m_pc - here->layout.start) / here->layout.step;
            // The span is given in addresses, so it is divided by the step: 224 cells at step 1,
            // 112 at step 2. It starts at the PC, not at the start of the area.
            SimPicMemory::erase(*here, first, kExecutiveEraseAddresses / here->layout.step);
            events << QStringLiteral("erase debug-executive from %1").arg(hexText(m_pc));
            return;
        }
        case Kind::DeviceId:
            events << QStringLiteral("error refused erase at %1: read-only").arg(hexText(m_pc));
            return;
        }
    }
    const std::pair<quint32, Kind> parts[] = {{kEraseProgram, Kind::Program},
                                              {kEraseConfig, Kind::Config},
                                              {kEraseUserId, Kind::UserId},
                                              {kEraseData, Kind::Data}};
    QStringList names;
    for (const auto &[bit, kind] : parts) {
        SimPicMemory::Region *region = m_memory.regionOf(kind);
        // Areas the part doesn't have are skipped silently and stay out of the event.
        if (!(erases & bit) || !region)
            continue;
        SimPicMemory::erase(*region, 0, region->layout.cells);
        names << SimPicPartConfig::regionName(kind);
    }
    events << QStringLiteral("erase %1").arg(names.join(QLatin1Char(' ')));
}

void SimPic8CommandModel::rowErase(QStringList &events)
{
    const bool access = m_accessGranted;
    m_accessGranted = false;
    SimPicMemory::Region *region = m_memory.regionAt(m_pc);
    if (!region || region->layout.kind == Kind::DeviceId) {
        events << QStringLiteral("error refused row erase at %1").arg(hexText(m_pc));
        return;
    }
    if (region->layout.needsAccess && !access) {
        events << QStringLiteral("error refused erase at %1: no access").arg(hexText(m_pc));
        return;
    }
    const quint32 cell = (m_pc - region->layout.start) / region->layout.step;
    // A region without a row size is erased as a single row.
    const quint32 row = region->layout.rowCells ? region->layout.rowCells : region->layout.cells;
    // Rounds down to the row's first cell, so the PC may point anywhere in the row: cell 70 with
    // rows of 32 erases cells 64 to 95.
    SimPicMemory::erase(*region, cell - cell % row, row);
    events << QStringLiteral("erase row at %1").arg(hexText(m_pc));
}

// Leaves the PC where it is, so reading successive cells takes an increment in between. Outside
// the regions it yields 0.
quint32 SimPic8CommandModel::read(QStringList &events)
{
    const SimPicMemory::Region *region = m_memory.regionAt(m_pc);
    if (!region) {
        events << QStringLiteral("read at %1 outside the regions").arg(hexText(m_pc));
        return 0;
    }
    return region->cells.at(int((m_pc - region->layout.start) / region->layout.step));
}

void SimPic8CommandModel::step()
{
    const SimPicMemory::Region *region = m_memory.regionAt(m_pc);
    // Between regions the PC moves by single addresses, so it can still walk across a gap.
    m_pc += region ? region->layout.step : 1;
}
