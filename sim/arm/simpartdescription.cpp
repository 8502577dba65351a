/*
 * Reads a part description from JSON and checks it before anyone can use it. fromFile() loads the
 * bytes through readFile() and hands them to fromJson(), which fills a local description section
 * by section and stops at the first problem with a message. The caller's part is assigned only
 * after the last check, so a failed load leaves it as it was. Later checks rely on earlier ones,
 * such as the page size being nonzero before sectors are divided by it.
 */
#include "simpartdescription.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Unicorn maps memory in pages of this size, so every region must be aligned to it.
constexpr quint32 kMapGranule = 1024;

// Field readers that return false on failure and leave the reason in error, so a chain of calls
// joined by || stops at the first bad field and its message can be reported once.
struct Reader
{
    QString error;

    // Accepts a JSON number or a text in hexadecimal ("0x..." or bare) form.
    bool number(const QJsonObject &object, const QString &key, quint32 &out, bool required)
    {
        // An absent optional key succeeds and leaves out untouched, which keeps the default the
        // caller put there. A key that is present but malformed, null included, fails even when it
        // is optional.
        const QJsonValue value = object.value(key);
        if (value.isUndefined()) {
            if (required)
                error = QStringLiteral("missing \"%1\"").arg(key);
            return !required;
        }
        return toNumber(value, key, out);
    }

    bool toNumber(const QJsonValue &value, const QString &key, quint32 &out)
    {
        if (SimPartDescription::numberFromJson(value, out))
            return true;
        error = QStringLiteral("\"%1\" is not a 32-bit number").arg(key);
        return false;
    }

    bool range(const QJsonObject &object, const QString &what, SimPartDescription::MemoryRange &r)
    {
        if (!number(object, QStringLiteral("base"), r.base, true)
            || !number(object, QStringLiteral("size"), r.size, true))
            return false;
        // The end is summed in 64 bits: base 0xFFFFFC00 with size 0x400 ends exactly at 4 GiB and
        // is accepted, while a 32-bit sum would wrap to 0.
        if (r.size == 0 || r.base % kMapGranule || r.size % kMapGranule
            || quint64(r.base) + r.size > 0x100000000ull) {
            error = QStringLiteral("%1 must be a non-empty range aligned to 1 KiB").arg(what);
            return false;
        }
        return true;
    }
};

bool overlaps(const SimPartDescription::MemoryRange &a, const SimPartDescription::MemoryRange &b)
{
    // Ranges are half-open, so two that only touch do not overlap: 0x20000000 with size 0x1000 and
    // a range starting at 0x20001000 are accepted. The sums are 64-bit so that a range ending at 4
    // GiB compares correctly.
    return quint64(a.base) < quint64(b.base) + b.size && quint64(b.base) < quint64(a.base) + a.size;
}

} // namespace

bool SimPartDescription::numberFromJson(const QJsonValue &value, quint32 &out)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bounds come first because converting an out-of-range double to an integer is
        // undefined. The round trip then refuses fractions: 1.5 becomes 1 and no longer compares
        // equal.
        if (d < 0 || d > 4294967295.0 || d != static_cast<double>(static_cast<quint64>(d)))
            return false;
        out = static_cast<quint32>(d);
        return true;
    }
    if (!value.isString())
        return false;
    QString text = value.toString().trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    // Text is read as hexadecimal even without the prefix, so the string "10" gives 16 while the
    // JSON number 10 gives ten.
    const qulonglong v = text.toULongLong(&ok, 16);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<quint32>(v);
    return true;
}

quint32 SimPartDescription::effectiveTarBoundary() const
{
    // Zero stands for "not given"; the boundary then follows from the access port's IDR.
    if (tarBoundary)
        return tarBoundary;
    return apIdr == 0x24770011 ? 4096 : 1024;
}

bool SimPartDescription::isArmV6M() const
{
    // CPUID ARCHITECTURE field [19:16]: 0xC is ARMv6-M, 0xF is ARMv7-M or later.
    return ((cpuid >> 16) & 0xF) == 0xC;
}

bool SimPartDescription::fromJson(const QByteArray &json, SimPartDescription &part, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    Reader reader;
    SimPartDescription p;
    // Returns false so that each check can report and leave in one statement; error may be null.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // A syntax error gives a null document, so this one test catches both broken JSON and a valid
    // document whose top level is an array.
    if (!document.isObject())
        return fail(QStringLiteral("not a JSON object: %1").arg(parseError.errorString()));
    const QJsonObject root = document.object();

    p.name = root.value(QStringLiteral("name")).toString();
    if (p.name.isEmpty())
        return fail(QStringLiteral("missing \"name\""));
    if (!reader.number(root, QStringLiteral("dpidr"), p.dpidr, false)
        || !reader.number(root, QStringLiteral("jtagIdcode"), p.jtagIdcode, false)
        || !reader.number(root, QStringLiteral("apIdr"), p.apIdr, false)
        || !reader.number(root, QStringLiteral("tarBoundary"), p.tarBoundary, false))
        return fail(reader.error);
    // SimMemAp uses the boundary minus one as an address mask, which works only for a power of
    // two. 0x400 & 0x3FF is 0 and passes, 0x600 & 0x5FF is 0x400 and fails. Zero is let through
    // because it selects the default.
    if (p.tarBoundary && (p.tarBoundary & (p.tarBoundary - 1)))
        return fail(QStringLiteral("\"tarBoundary\" must be a power of two"));
    if (root.contains(QStringLiteral("irLengths"))) {
        // A given list replaces the default lengths instead of adding to them. A value that is not
        // an array reads as an empty one and ends in the "is empty" error.
        p.jtagIrLengths.clear();
        for (const QJsonValue &v : root.value(QStringLiteral("irLengths")).toArray()) {
            quint32 length = 0;
            if (!reader.toNumber(v, QStringLiteral("irLengths"), length) || length < 2
                || length > 32)
                return fail(QStringLiteral("\"irLengths\" holds an IR length outside 2..32"));
            p.jtagIrLengths.append(char(length));
        }
        if (p.jtagIrLengths.isEmpty())
            return fail(QStringLiteral("\"irLengths\" is empty"));
    }

    // Without a "core" object this is empty, and the fields below keep their defaults.
    const QJsonObject core = root.value(QStringLiteral("core")).toObject();
    if (core.contains(QStringLiteral("model")))
        p.cpuModel = core.value(QStringLiteral("model")).toString();
    // The reader fills quint32 values, while these members are int. The locals start from the
    // defaults and are copied back only after the range check.
    quint32 fpbRevision = quint32(p.fpbRevision), fpbCode = quint32(p.fpbCodeComparators);
    quint32 fpbLiteral = quint32(p.fpbLiteralComparators), dwt = quint32(p.dwtComparators);
    if (!reader.number(core, QStringLiteral("cpuid"), p.cpuid, false)
        || !reader.number(core, QStringLiteral("fpbRevision"), fpbRevision, false)
        || !reader.number(core, QStringLiteral("fpbCodeComparators"), fpbCode, false)
        || !reader.number(core, QStringLiteral("fpbLiteralComparators"), fpbLiteral, false)
        || !reader.number(core, QStringLiteral("dwtComparators"), dwt, false)
        || !reader.number(core, QStringLiteral("vectorTable"), p.vectorTable, false))
        return fail(reader.error);
    // Unlike the numbers, a flag of the wrong type is not an error; it counts as false.
    p.fpu = core.value(QStringLiteral("fpu")).toBool(false);
    p.kinetisMdm = root.value(QStringLiteral("mdmAp")).toBool(false);
    // FP_CTRL holds NUM_CODE in 7 bits, NUM_LIT in 4; DWT_CTRL NUMCOMP in 4.
    if ((fpbRevision != 1 && fpbRevision != 2) || fpbCode > 127 || fpbLiteral > 15 || dwt > 15)
        return fail(QStringLiteral("core debug unit sizes out of range"));
    p.fpbRevision = int(fpbRevision);
    p.fpbCodeComparators = int(fpbCode);
    p.fpbLiteralComparators = int(fpbLiteral);
    p.dwtComparators = int(dwt);
    static const QStringList models = {QStringLiteral("cortex-m0"), QStringLiteral("cortex-m3"),
                                       QStringLiteral("cortex-m4"), QStringLiteral("cortex-m7"),
                                       QStringLiteral("cortex-m33")};
    // The check also covers a default model that the file did not override.
    if (!models.contains(p.cpuModel))
        return fail(QStringLiteral("unknown core model \"%1\"").arg(p.cpuModel));

    for (const QJsonValue &v : root.value(QStringLiteral("ram")).toArray()) {
        MemoryRange r;
        // An entry that is not an object turns into an empty one and fails here on its missing
        // "base".
        if (!reader.range(v.toObject(), QStringLiteral("RAM"), r))
            return fail(reader.error);
        p.ram.append(r);
    }
    if (p.ram.isEmpty())
        return fail(QStringLiteral("a part needs RAM"));

    const QJsonObject flash = root.value(QStringLiteral("flash")).toObject();
    if (!reader.range(flash, QStringLiteral("flash"), p.flash))
        return fail(reader.error);
    // Held in 32 bits until checked, since narrowing first would turn 0x1FF into an acceptable
    // 0xFF.
    quint32 erased = p.flashErasedValue;
    if (!reader.number(flash, QStringLiteral("pageSize"), p.flashPageSize, false)
        || !reader.number(flash, QStringLiteral("erasedValue"), erased, false)
        || !reader.number(flash, QStringLiteral("controller"), p.flashControllerBase, false)
        || !reader.number(flash, QStringLiteral("partId"), p.flashPartId, false)
        || !reader.number(flash, QStringLiteral("interface"), p.flashInterfaceBase, false))
        return fail(reader.error);
    if (erased != 0x00 && erased != 0xFF)
        return fail(QStringLiteral("flash \"erasedValue\" must be 0x00 or 0xFF"));
    p.flashErasedValue = quint8(erased);
    // The zero test must stay in front, as the remainder by zero is undefined; the sector check
    // below divides by the page size as well.
    if (p.flashPageSize == 0 || p.flash.size % p.flashPageSize)
        return fail(QStringLiteral("flash \"pageSize\" must divide the flash size"));
    // Zero passes, and SimPartBus takes it to mean that the part has no such interface.
    if (p.flashInterfaceBase % kMapGranule)
        return fail(QStringLiteral("flash \"interface\" must be aligned to 1 KiB"));
    if (p.flashControllerBase % kMapGranule)
        return fail(QStringLiteral("flash \"controller\" must be aligned to 1 KiB"));
    // Summed in 64 bits, because 0x10000 sectors of 0x10000 bytes would wrap to 0 in 32. A missing
    // sector list leaves 0, which cannot equal the non-empty flash size.
    quint64 sectorTotal = 0;
    for (const QJsonValue &v : flash.value(QStringLiteral("sectors")).toArray()) {
        SectorRun run;
        const QJsonObject o = v.toObject();
        if (!reader.number(o, QStringLiteral("size"), run.size, true)
            || !reader.number(o, QStringLiteral("count"), run.count, true))
            return fail(reader.error);
        if (run.size == 0 || run.count == 0 || run.size % p.flashPageSize)
            return fail(QStringLiteral("a flash sector must be whole pages"));
        sectorTotal += quint64(run.size) * run.count;
        p.flashSectors.append(run);
    }
    if (sectorTotal != p.flash.size)
        return fail(QStringLiteral("the flash sectors must cover the flash exactly"));

    for (const QJsonValue &v : root.value(QStringLiteral("registers")).toArray()) {
        const QJsonObject o = v.toObject();
        Register r;
        if (!reader.number(o, QStringLiteral("address"), r.address, true)
            || !reader.number(o, QStringLiteral("value"), r.value, false))
            return fail(reader.error);
        if (r.address % 4)
            return fail(QStringLiteral("register addresses must be word aligned"));
        r.writable = o.value(QStringLiteral("writable")).toBool(false);
        p.registers.append(r);
    }

    const QJsonObject psoc = root.value(QStringLiteral("psoc")).toObject();
    if (!reader.number(psoc, QStringLiteral("sysarg"), p.psocSysarg, false)
        || !reader.number(psoc, QStringLiteral("sysreq"), p.psocSysreq, false)
        || !reader.number(psoc, QStringLiteral("siliconId"), p.psocSiliconId, false)
        || !reader.number(psoc, QStringLiteral("family"), p.psocFamily, false))
        return fail(reader.error);
    // The XOR keeps the bits in which the two addresses differ, and the mask drops those inside a
    // page. 0x40100004 and 0x40100008 leave 0 and pass; 0x401003FC and 0x40100400 leave 0x400 and
    // fail. SimPartBus maps only the window around sysreq, so sysarg has to share its page.
    if ((p.psocSysarg ^ p.psocSysreq) & ~(kMapGranule - 1) || p.psocSysarg % 4 || p.psocSysreq % 4
        || p.psocFamily > 0xFF)
        return fail(QStringLiteral("\"psoc\" registers must be words of one 1 KiB page, its "
                                   "family a byte"));
    const QJsonObject cec = root.value(QStringLiteral("cec")).toObject();
    if (!reader.number(cec, QStringLiteral("flashSize"), p.cecFlashSize, false)
        || !reader.number(cec, QStringLiteral("interface"), p.cecInterface, false))
        return fail(reader.error);
    if (p.cecFlashSize > 0x200000 || p.cecInterface > 2)
        return fail(QStringLiteral("\"cec\" flash of at most 2 MiB, interface 0, 1 or 2"));

    // The memories and the flash controller must not overlap one another or the private
    // peripheral bus.
    QList<MemoryRange> ranges = p.ram;
    ranges.append(p.flash);
    ranges.append({p.flashControllerBase, kMapGranule});
    // This entry must stay last, because the register check below leaves out the last range.
    ranges.append({0xE0000000, 0x00100000});
    for (int i = 0; i < ranges.size(); ++i)
        for (int j = i + 1; j < ranges.size(); ++j)
            if (overlaps(ranges[i], ranges[j]))
                return fail(QStringLiteral("memory regions overlap"));
    // Registers may lie in the private peripheral bus but not in RAM, flash or the controller's
    // page, where two owners would claim one address.
    for (const Register &r : p.registers)
        for (int i = 0; i < ranges.size() - 1; ++i)
            if (overlaps(ranges[i], {r.address, 4}))
                return fail(QStringLiteral("register 0x%1 lies in a memory region")
                                    .arg(r.address, 8, 16, QLatin1Char('0')));

    part = p;
    return true;
}

bool SimPartDescription::fromFile(const QString &path, SimPartDescription &part, QString *error)
{
    QByteArray json;
    // Parsing runs only when reading succeeded, so error holds the message of the step that
    // failed.
    return readFile(path, json, error) && fromJson(json, part, error);
}

bool SimPartDescription::readFile(const QString &path, QByteArray &json, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // A part file is a few hundred bytes; anything huge is not one.
    constexpr qint64 kMaxPartFileSize = 1 << 20;
    // Checked before readAll() so that a huge file is never loaded; exactly 1 MiB is still
    // accepted.
    if (file.size() > kMaxPartFileSize) {
        if (error)
            *error = QStringLiteral("%1 is too large for a part file").arg(path);
        return false;
    }
    json = file.readAll();
    return true;
}
