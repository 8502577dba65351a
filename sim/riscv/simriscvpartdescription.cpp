/*
 * Builds a checked part record from JSON. The common reader fills the shared fields first, then
 * the hart, transport and debug module settings are laid over their defaults, and range and page
 * checks follow. Parsing works on a local record that reaches the caller only after the last
 * check, so a failed load leaves the caller's record as it was.
 */
#include "simriscvpartdescription.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// An absent key counts as success and leaves out at the value it came in with, which is how
// defaults survive; error is written only on failure.
bool number(const QJsonObject &object, const char *key, quint32 &out, QString &error)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || SimPartDescription::numberFromJson(value, out))
        return true;
    error = QStringLiteral("\"%1\" is not a 32-bit number").arg(QLatin1String(key));
    return false;
}

// A zero size passes; base 0x20000400 fails with remainder 0x400.
bool pageAligned(quint32 base, quint32 size)
{
    return base % SimRiscvPartDescription::kPageSize == 0
            && size % SimRiscvPartDescription::kPageSize == 0;
}

} // namespace

bool SimRiscvPartDescription::fromJson(const QByteArray &json, SimRiscvPartDescription &part,
                                       QString *error)
{
    // Returns false so a caller can report and leave in one statement; error may be null.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    SimRiscvPartDescription p;
    if (!SimPartDescription::fromJson(json, p.common, error))
        return false;
    // A missing or non-object section becomes an empty object, so its settings keep their
    // defaults.
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonObject hart = root.value(QStringLiteral("hart")).toObject();
    const QJsonObject dtm = root.value(QStringLiteral("dtm")).toObject();
    const QJsonObject dm = root.value(QStringLiteral("debugModule")).toObject();

    QString why;
    // Unsigned copies because number() writes a quint32; they start from the defaults and go back
    // to int once range-checked.
    quint32 triggers = quint32(p.triggerCount), triggerType = quint32(p.triggerType);
    quint32 abits = quint32(p.abits), idle = quint32(p.idle);
    quint32 version = quint32(p.debugModuleVersion);
    if (!number(hart, "resetVector", p.resetVector, why) || !number(hart, "triggers", triggers, why)
        || !number(hart, "triggerType", triggerType, why) || !number(dtm, "abits", abits, why)
        || !number(dtm, "idle", idle, why) || !number(dm, "version", version, why))
        return fail(why);
    // A value that is not a JSON boolean also gives true.
    p.ebreakmAtReset = hart.value(QStringLiteral("ebreakmAtReset")).toBool(true);
    // tselect indexes a trigger in 32 bits, but a probe tries at most 32 of them.
    if (triggers > 32 || triggerType > 15)
        return fail(QStringLiteral("hart \"triggers\" must be 0..32 and \"triggerType\" 0..15"));
    // dtmcs.abits is 6 bits wide; this DTM keeps its dmi register in 64 bits.
    if (abits < 1 || abits > 30 || idle > 7)
        return fail(QStringLiteral("dtm \"abits\" must be 1..30 and \"idle\" 0..7"));
    if (version > 15)
        return fail(QStringLiteral("debug module \"version\" must be 0..15"));
    // RISC-V instructions start on even addresses, so 0x101 is refused.
    if (p.resetVector % 2)
        return fail(QStringLiteral("hart \"resetVector\" must be an instruction address"));
    p.triggerCount = int(triggers);
    p.triggerType = int(triggerType);
    p.abits = int(abits);
    p.idle = int(idle);
    p.debugModuleVersion = int(version);

    // The RV32 emulator maps 4 KiB pages: memories and device windows must fall on them, and
    // the identity registers' pages must not share one with a memory.
    for (const SimPartDescription::MemoryRange &r : p.common.ram)
        if (!pageAligned(r.base, r.size))
            return fail(QStringLiteral("RAM must be aligned to 4 KiB"));
    if (!pageAligned(p.common.flash.base, p.common.flash.size)
        || !pageAligned(p.common.flashControllerBase, kPageSize))
        return fail(QStringLiteral("flash and its controller must be aligned to 4 KiB"));
    QList<SimPartDescription::MemoryRange> windows = p.common.ram;
    windows.append(p.common.flash);
    windows.append({p.common.flashControllerBase, kPageSize});
    for (const SimPartDescription::Register &r : p.common.registers) {
        // The windows are page-aligned by now, so testing the start of the register's page is
        // enough: 0x5F000800 gives page 0x5F000000, which collides with a controller based there.
        // The end is summed in 64 bits because a window reaching the top of the address space
        // would wrap to 0.
        const quint32 page = r.address & ~(kPageSize - 1);
        for (const SimPartDescription::MemoryRange &w : windows)
            if (page >= w.base && quint64(page) < quint64(w.base) + w.size)
                return fail(QStringLiteral("register 0x%1 shares a 4 KiB page with memory or the "
                                           "flash controller")
                                    .arg(r.address, 8, 16, QLatin1Char('0')));
    }
    part = p;
    return true;
}

bool SimRiscvPartDescription::fromFile(const QString &path, SimRiscvPartDescription &part,
                                       QString *error)
{
    QByteArray json;
    // Parsing is skipped when the read fails, so error keeps the reader's message.
    return SimPartDescription::readFile(path, json, error) && fromJson(json, part, error);
}
