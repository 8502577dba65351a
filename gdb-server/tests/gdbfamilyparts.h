#pragma once

// One simulated part of each debugged family behind a simulated probe, as the GDB server's
// tests use them: the packs come from the fixture tool's templates or the AVR part files (the
// engine's side and the part's configuration agree by construction), program memory starts with a known pattern, and
// the part tells which flash changes (erases, programming) it has seen.

#include "probesimcore.h"
#include "simavradaptercommands.h"
#include "simavrchip.h"
#include "simfamilyparts.h"
#include "simfixturewriter.h"
#include "simpic32ejtagport.h"
#include "simpicbyteexecutive.h"
#include "simpicicspport.h"
#include "simpicmemory.h"
#include "testpacks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace GdbFamilyParts {

// Pattern bytes that are never 0xFF, so that they differ from erased flash.
inline QByteArray pattern(int count, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((seed * 37 + i * 11 + 1) % 0xFE));
    return bytes;
}

class Part
{
public:
    explicit Part(const QString &mcu)
        : m_mcu(mcu)
    {
    }
    virtual ~Part() = default;
    QString mcu() const { return m_mcu; }
    // The first program-memory address, in the engine's units.
    virtual uint32_t programStart() const = 0;
    // `count` bytes of program memory from `address` (the engine's units), as the engine's
    // flash image lays them out.
    virtual QByteArray programBytes(uint32_t address, int count) = 0;
    virtual bool inDebugMode() = 0;
    // Sets what the part needs to be debugged, where a fresh part lacks it; nothing elsewhere.
    virtual void enableDebugging() { }
    // Gives the registers the part keeps values no two of them share.
    virtual void seedRegisters() = 0;
    // What the part itself holds for the register gdb knows by that name; none where the part
    // keeps no such register, or the test does not look at it.
    virtual std::optional<quint32> registerValue(const QString &name) = 0;
    // Erases and programming the part has seen since clearRecords().
    QStringList flashChanges()
    {
        QStringList changes = flashLog();
        for (const QString &seen : std::as_const(m_seen))
            changes.removeOne(seen);
        return changes;
    }
    void clearRecords() { m_seen = flashLog(); }

protected:
    virtual QStringList flashLog() = 0;

private:
    QString m_mcu;
    QStringList m_seen;
};

// A PIC10/12/16/18 or PIC24/dsPIC on the ICSP port with its debug executive, which keeps the
// halted program's registers in its saved-register block, each at the place the part's register
// description gives it.
class IcspPart : public Part
{
public:
    IcspPart(const QString &mcu, std::shared_ptr<SimPicIcspPort> port,
             const QString &registersDescription)
        : Part(mcu)
        , m_port(std::move(port))
    {
        QFile file(registersDescription);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
            m_registerSize = root.value(QLatin1String("registerSize")).toInt();
            for (const QJsonValue &entry : root.value(QLatin1String("registers")).toArray())
                m_registerNumbers.insert(entry[QLatin1String("name")].toString().toUpper(),
                                         entry[QLatin1String("regNo")].toInt());
        }
        m_port->withExecutive([](SimPicByteExecutive &, SimPicMemory &memory) {
            QVector<quint32> cells = memory.cells(SimPicPartConfig::RegionKind::Program);
            const QByteArray bytes = pattern(0x400, 1);
            for (int i = 0; i < bytes.size() && i < cells.size(); ++i)
                cells[i] = quint8(bytes.at(i)) * 0x010101u & cells.at(i);
            memory.setCells(SimPicPartConfig::RegionKind::Program, cells);
        });
    }

    uint32_t programStart() const override { return 0; }
    QByteArray programBytes(uint32_t address, int count) override
    {
        QByteArray bytes;
        m_port->withExecutive([&](SimPicByteExecutive &e, SimPicMemory &memory) {
            bytes = e.flashBytes(address, count, memory);
        });
        return bytes;
    }
    bool inDebugMode() override { return m_port->mode() == SimPicIcspPort::Mode::Run; }
    void seedRegisters() override
    {
        const QByteArray block = pattern(int(m_registerNumbers.size()) * m_registerSize, 5);
        m_port->withExecutive(
                [&](SimPicByteExecutive &e, SimPicMemory &) { e.setSavedRegisters(block); });
    }
    std::optional<quint32> registerValue(const QString &name) override
    {
        auto found = m_registerNumbers.constFind(name.toUpper());
        // The PIC18's stack pointer.
        if (found == m_registerNumbers.cend() && name == QLatin1String("SP"))
            found = m_registerNumbers.constFind(QStringLiteral("STKPTR"));
        if (found == m_registerNumbers.cend())
            return std::nullopt;
        quint32 value = 0;
        m_port->withExecutive([&](SimPicByteExecutive &e, SimPicMemory &) {
            if (*found == 0) {
                value = e.pc();
                return;
            }
            const QByteArray bytes
                    = e.savedRegisters(*found * m_registerSize).right(m_registerSize);
            for (int i = 0; i < bytes.size(); ++i)
                value |= quint32(quint8(bytes.at(i))) << (8 * i);
        });
        return value;
    }

protected:
    QStringList flashLog() override
    {
        QStringList log;
        for (const QString &event : m_port->events()) {
            if (event.startsWith(QLatin1String("erase")) || event.startsWith(QLatin1String("program"))
                || event.startsWith(QLatin1String("mode program"))
                || event.startsWith(QLatin1String("mode executive")))
                log << event;
        }
        m_port->withExecutive([&](SimPicByteExecutive &e, SimPicMemory &) {
            for (const QString &line : e.log()) {
                if (line.startsWith(QLatin1String("erase")) || line.startsWith(QLatin1String("write flash"))
                    || line.startsWith(QLatin1String("flash write")))
                    log << line;
            }
        });
        return log;
    }

private:
    std::shared_ptr<SimPicIcspPort> m_port;
    // The description's register numbers by name (upper case): 0 the PC, n the n-th register
    // of the block.
    QHash<QString, int> m_registerNumbers;
    int m_registerSize = 1;
};

// A PIC32 on the EJTAG ports.
class Pic32Part : public Part
{
public:
    Pic32Part(const QString &mcu, std::shared_ptr<SimPic32EjtagPort> port)
        : Part(mcu)
        , m_port(std::move(port))
    {
        m_port->setMemory(SimPic32EjtagPort::kFlashBase, pattern(0x1000, 1));
        m_port->setMemory(SimPic32EjtagPort::kBootBase, pattern(0x400, 3));
        // The debugger gives the core back the registers it saved on entry to debug mode, so
        // the program's values are in place before it comes.
        for (int i = 1; i < kGeneralRegisters; ++i)
            m_port->setGpr(i, 0x01010101u * quint32(i) + 0x10203000u);
        m_port->setHiLo(0x4A4B4C4D, 0x5A5B5C5D);
    }

    uint32_t programStart() const override { return SimPic32EjtagPort::kFlashBase; }
    QByteArray programBytes(uint32_t address, int count) override
    {
        return m_port->memory(address, count);
    }
    bool inDebugMode() override { return m_port->inDebugMode(); }
    // Seeded from the start.
    void seedRegisters() override { }
    // The general registers, lo, hi and the PC, by gdb's MIPS names. While the core is in debug
    // mode the debugger works in some general registers: the program's are those the debugger
    // gave back at its last return to the program.
    std::optional<quint32> registerValue(const QString &name) override
    {
        if (name.startsWith(QLatin1Char('r'))) {
            const QList<QList<quint32>> given = m_port->deretRegisters();
            const int index = name.mid(1).toInt();
            if (given.isEmpty() || index >= given.constLast().size())
                return std::nullopt;
            return given.constLast().at(index);
        }
        if (name == QLatin1String("lo"))
            return m_port->lo();
        if (name == QLatin1String("hi"))
            return m_port->hi();
        if (name == QLatin1String("pc"))
            return m_port->pc();
        return std::nullopt;
    }

protected:
    QStringList flashLog() override
    {
        QStringList log;
        for (int i = 0; i < m_port->chipErases(); ++i)
            log << QStringLiteral("chip erase");
        const QMap<quint32, int> pages = m_port->pageErases();
        for (auto it = pages.cbegin(); it != pages.cend(); ++it)
            log << QStringLiteral("erase page %1 x%2").arg(it.key(), 0, 16).arg(it.value());
        const QMap<quint32, int> rows = m_port->rowPrograms();
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            log << QStringLiteral("program row %1 x%2").arg(it.key(), 0, 16).arg(it.value());
        return log;
    }

private:
    static constexpr int kGeneralRegisters = 32;
    std::shared_ptr<SimPic32EjtagPort> m_port;
};

// An AVR on the port of its front (UPDI, PDI, ISP with debugWIRE, JTAG), stopped in its loop.
class AvrPart : public Part
{
public:
    AvrPart(const QString &mcu, std::shared_ptr<SimAvrAdapterCommands> avr)
        : Part(mcu)
        , m_avr(std::move(avr))
    {
        m_avr->withChip([](SimAvrChip &c) {
            QByteArray program = pattern(0x400, 1);
            program[62] = char(0xFF); // RJMP to itself
            program[63] = char(0xCF);
            c.memory(SimAvrChip::Memory::Flash).fill(0, program);
            c.core().reset();
        });
    }

    // Programs the high fuse's debug bits (DWEN on a debugWIRE part, OCDEN and JTAGEN on a JTAG
    // part), as programming with debugging enabled leaves them; they take effect at the next
    // power-up, which the probe's next exchange gives.
    void enableDebugging() override
    {
        m_avr->withChip([](SimAvrChip &c) {
            constexpr int kHighFuse = 1;
            constexpr quint8 kDwen = 0x40;
            constexpr quint8 kOcdenJtagen = 0xC0;
            if (!c.part().debugWire && !c.part().jtag)
                return;
            QByteArray fuses = c.fuses();
            const quint8 bits = c.part().debugWire ? kDwen : kOcdenJtagen;
            fuses[kHighFuse] = char(quint8(fuses.at(kHighFuse)) & ~bits);
            c.setFuses(fuses);
            c.setSupplyVolts(0);
        });
    }

    void seedRegisters() override
    {
        m_avr->withChip([](SimAvrChip &c) {
            for (int r = 0; r < 32; ++r)
                c.core().setReg(r, quint8(0x21 + 5 * r));
            c.core().setSreg(0x15);
            c.core().setSp(0x0F3E);
        });
    }
    // r0 to r31, SREG, SP and the PC (a byte address, as gdb's AVR layout has it).
    std::optional<quint32> registerValue(const QString &name) override
    {
        return m_avr->withChip([&](SimAvrChip &c) -> std::optional<quint32> {
            if (name.startsWith(QLatin1Char('r')))
                return c.core().reg(name.mid(1).toInt());
            if (name == QLatin1String("SREG"))
                return c.core().sreg();
            if (name == QLatin1String("SP"))
                return c.core().sp();
            if (name == QLatin1String("PC"))
                return c.core().pc() * 2;
            return std::nullopt;
        });
    }

    uint32_t programStart() const override { return 0; }
    QByteArray programBytes(uint32_t address, int count) override
    {
        return m_avr->withChip([&](SimAvrChip &c) {
            return c.memory(SimAvrChip::Memory::Flash).read(address, quint32(count));
        });
    }
    bool inDebugMode() override
    {
        return m_avr->withChip([](SimAvrChip &c) { return c.core().isHalted(); });
    }

protected:
    QStringList flashLog() override
    {
        QStringList log;
        m_avr->withChip([&](SimAvrChip &c) {
            for (const SimAvrChip::NvmEvent &event : c.nvmLog())
                log << QStringLiteral("%1 %2").arg(event.operation).arg(event.address, 0, 16);
        });
        return log;
    }

private:
    std::shared_ptr<SimAvrAdapterCommands> m_avr;
};

inline QJsonObject avrPartFile(const QString &file)
{
    QFile f(QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/") + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

struct Family
{
    const char *name;
    const char *fixtureTemplate; // for an AVR, its part file
    const char *mcu;

    bool isAvr() const { return QLatin1String(name).startsWith(QLatin1String("AVR")); }
};

inline const QList<Family> &families()
{
    static const QList<Family> list{{"PIC16", "p16-dbg.json", "PIC16F1SIM"},
                                    {"PIC18", "p18-dbg.json", "PIC18F2SIM"},
                                    {"dsPIC", "p33e-dbg.json", "dsPIC33EP4SIM"},
                                    {"PIC24", "p24-dbg.json", "PIC24FJ3SIM"},
                                    {"PIC32", "s32.json", "PIC32MX5SIM"},
                                    {"AVR", "attinysim-u1.json", "ATtinySIM-U1"},
                                    {"AVR PDI", "atxmegasim-p.json", "ATxmegaSIM-P"},
                                    {"AVR debugWIRE", "atmegasim-dw.json", "ATmegaSIM-DW"},
                                    {"AVR JTAG", "atmegasim-j.json", "ATmegaSIM-J"}};
    return list;
}

// The MCU name of the family's test part; empty for a family not in the list.
inline QString mcuOf(const QString &family)
{
    for (const Family &f : families()) {
        if (family == QLatin1String(f.name))
            return QLatin1String(f.mcu);
    }
    return {};
}

// Writes the packs and part configurations of every family into `directory`.
inline bool writePacks(const QString &directory, QString *error)
{
    QDir().mkpath(directory);
    for (const char *file : {"regs_updi.json", "regs_xmega.json", "regs_isp.json"}) {
        const QString source = QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/") + QLatin1String(file);
        if (!TestPacks::copyFile(source, directory + QLatin1Char('/') + QLatin1String(file))) {
            *error = QStringLiteral("cannot place %1").arg(QLatin1String(file));
            return false;
        }
    }
    for (const Family &family : families()) {
        if (family.isAvr()) {
            const QJsonObject pack
                    = avrPartFile(QLatin1String(family.fixtureTemplate)).value("pack").toObject();
            if (!TestPacks::writePack(directory + QLatin1Char('/') + QLatin1String(family.mcu)
                                              + QStringLiteral(".json"),
                                      pack)) {
                *error = QStringLiteral("cannot write the pack of %1").arg(family.mcu);
                return false;
            }
            continue;
        }
        if (!SimFixtureWriter::writeTemplate(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/")
                                                     + QLatin1String(family.fixtureTemplate),
                                             directory, TestPacks::kPassPhrase, nullptr, error))
            return false;
    }
    return true;
}

// Puts a fresh part of `family` behind the probe, as the simulated probe program does with its
// family options; null with the cause in `error`.
inline std::unique_ptr<Part> install(const QString &family, ProbeSimCore &probe,
                                     const QString &directory, QString *error)
{
    for (const Family &f : families()) {
        if (family != QLatin1String(f.name))
            continue;
        const QString mcu = QLatin1String(f.mcu);
        SimFamilyParts parts;
        if (f.isAvr()) {
            if (!parts.installAvr(probe,
                                  QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/")
                                          + QLatin1String(f.fixtureTemplate),
                                  error))
                return nullptr;
            return std::make_unique<AvrPart>(mcu, parts.avr());
        }
        const QString configuration
                = directory + QLatin1Char('/') + mcu + QStringLiteral("_sim.json");
        if (family == QLatin1String("PIC32")) {
            if (!parts.installPic32(probe, configuration, error))
                return nullptr;
            return std::make_unique<Pic32Part>(mcu, parts.pic32());
        }
        if (!parts.installPic(probe, configuration, error))
            return nullptr;
        return std::make_unique<IcspPart>(mcu, parts.pic(),
                                          directory + QLatin1Char('/') + mcu
                                                  + QStringLiteral("_regs.json"));
    }
    *error = QStringLiteral("no simulated part for %1").arg(family);
    return nullptr;
}

} // namespace GdbFamilyParts
