/*
 * Turns one JSON template into the files for each pack it lists: companion files, a firmware image
 * in Intel HEX, a description of the simulated part and, last, the enciphered pack. writeTemplate
 * merges the shared pack object with the variant's, then adds file names to that object as it
 * saves the files, so the pack can be enciphered only after them. The firmware and the regions are
 * both computed from the pack's memory keys, so that image and simulated part agree on addresses.
 * The first failure ends the run with a reason in error; files already saved stay on disk.
 */
#include "simfixturewriter.h"

#include "packwriter.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// The engine refuses pack files and folders that group or others may write.
constexpr QFileDevice::Permissions kOwnerWritable = PackWriter::kPackPermissions;
// Folders also need the execute bits to be entered: rw-r--r-- becomes rwxr-xr-x.
constexpr QFileDevice::Permissions kOwnerWritableFolder = kOwnerWritable | QFileDevice::ExeOwner
        | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;

bool save(const QString &path, const QByteArray &bytes, QString *error)
{
    QString reason;
    if (!WholeFile::write(path, bytes, &reason, kOwnerWritable))
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, reason));
    return true;
}

// Pack values are texts; numbers in them are hexadecimal unless the key is a decimal one.
quint32 hexValue(const QJsonObject &pack, const char *key)
{
    // A missing key, a JSON number or text that is not hexadecimal reads as 0; the callers then
    // fall back to a width of 1 and a full flash mask.
    return pack.value(QLatin1String(key)).toString().toUInt(nullptr, 16);
}

// Members of `overrides` replace those of `base`; objects are merged one level down.
QJsonObject merged(QJsonObject base, const QJsonObject &overrides)
{
    // A member that is itself an object is replaced whole: a base member with x and y, overridden
    // by one with x alone, loses y.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// A recognisable, non-erased word for cell i of a segment.
quint32 patternWord(quint32 seed, quint32 i, quint32 mask)
{
    quint32 word = (seed * 0x1111 + i * 0x0123 + 0x0101) & mask;
    // All mask bits set would look erased, so the lowest bit is flipped: with seed 7 and mask
    // 0xFF, cell 77 comes to 0xFF and becomes 0xFE.
    if (word == mask)
        word ^= 1;
    return word;
}

// Ties the section name a template uses to the pack keys that hold the section's address and size.
struct Section
{
    const char *name;
    const char *addressKey;
    // Null when the pack has no size key for the section; simRegions then takes the size of the
    // debug-executive image.
    const char *sizeKey;
};

constexpr Section kSections[] = {
        {"CODE", "Flash Start Address", "Flash Size"},
        {"DATA", "EEPROM Start Address", "EEPROM Size (Bytes)"},
        {"CONFIG", "Config. Words Address", "Config. Words Size (Bytes)"},
        {"USER ID", "User ID Address", "User Id Size (Bytes)"},
        {"DEVICE ID", "Device ID Address", "Device Id Size (Bytes)"},
        {"DBG EXEC", "ICD Executive Address", nullptr},
};

// The name must match exactly, case included. Null for an unknown name: firmwareSegments treats
// that as an error, while simRegions leaves the region out.
const Section *sectionNamed(const QString &name)
{
    for (const Section &section : kSections) {
        if (name == QLatin1String(section.name))
            return &section;
    }
    return nullptr;
}

// The firmware image: segments of pattern words or bytes placed by section and offset.
bool firmwareSegments(const QJsonObject &pack, const QJsonArray &layout,
                      QList<QPair<quint32, QByteArray>> &segments, QString *error)
{
    const quint32 width = qMax<quint32>(1, hexValue(pack, "Number of Bytes on Address"));
    // The mask repeats every 4 bytes: a 16-bit word takes the half its byte address falls in, so
    // that on 24-bit parts the upper word of an instruction keeps its phantom byte zero.
    const quint32 flashMask = hexValue(pack, "Flash Memory Mask");
    quint32 seed = 1;
    for (const QJsonValue &value : layout) {
        const QJsonObject segment = value.toObject();
        const Section *section = sectionNamed(segment.value(QLatin1String("section")).toString());
        if (!section)
            return fail(error,
                        QStringLiteral("firmware segment in unknown section \"%1\"")
                                .arg(segment.value(QLatin1String("section")).toString()));
        // The offset is already in bytes and is not scaled: address 0x100 on a part with two bytes
        // an address and offset 4 starts at byte 0x204.
        const quint32 offsetBytes = quint32(segment.value(QLatin1String("offsetBytes")).toInt());
        const quint32 start = hexValue(pack, section->addressKey) * width + offsetBytes;
        QByteArray bytes;
        const int words = segment.value(QLatin1String("words")).toInt();
        for (int i = 0; i < words; ++i) {
            // With mask 0x00FFFFFF and start 0x200, word 0 takes the low half 0xFFFF and word 1,
            // at 0x202, the high half 0x00FF; seed 1 then gives the bytes 12 12 35 00.
            const quint32 half = ((start + 2 * quint32(i)) & 2) ? flashMask >> 16 : flashMask;
            const quint32 wordMask = flashMask ? half & 0xFFFF : 0xFFFF;
            const quint32 word = patternWord(seed, quint32(i), wordMask);
            bytes.append(char(word & 0xFF));
            bytes.append(char(word >> 8));
        }
        // Data bytes fill a 16-bit slot each on parts with two bytes an address.
        const int dataBytes = segment.value(QLatin1String("bytes")).toInt();
        for (int i = 0; i < dataBytes; ++i) {
            bytes.append(char(patternWord(seed, quint32(i), 0xFF)));
            if (width == 2)
                bytes.append('\0');
        }
        segments.append({start, bytes});
        // A new seed gives the next segment a different pattern, so the two can be told apart.
        ++seed;
    }
    return true;
}

// The simulated part's regions from the pack's memory keys and the template's region list.
QJsonArray simRegions(const QJsonObject &pack, const QJsonArray &layout, int icdBytes)
{
    const quint32 width = qMax<quint32>(1, hexValue(pack, "Number of Bytes on Address"));
    QJsonArray regions;
    for (const QJsonValue &value : layout) {
        // Works on a copy: keys that matter only here are taken out of it, and the region's other
        // members reach the simulated part, apart from the values set below.
        QJsonObject region = value.toObject();
        const Section *section = sectionNamed(region.take(QLatin1String("section")).toString());
        if (!section)
            continue;
        const quint32 step = quint32(qMax(1, region.value(QLatin1String("step")).toInt(1)));
        // "sizeBytes" (hexadecimal) gives the part more than the section: a program memory
        // whose last row holds the configuration words beyond CODE.
        const QString size = region.take(QLatin1String("sizeBytes")).toString();
        const quint32 bytes = !size.isEmpty() ? size.toUInt(nullptr, 16)
                : section->sizeKey            ? hexValue(pack, section->sizeKey)
                                              : quint32(icdBytes);
        // Unlike the firmware's start, this one stays in the pack's own address units and is not
        // multiplied by the width.
        region.insert(QLatin1String("start"), double(hexValue(pack, section->addressKey)));
        // A cell spans step addresses of width bytes: 0x400 bytes with width 2 and step 2 make 256
        // cells, and a 128-byte row makes 32. A remainder is dropped.
        region.insert(QLatin1String("cells"), double(bytes / (width * step)));
        const int rowBytes = region.take(QLatin1String("rowBytes")).toInt();
        if (rowBytes > 0)
            region.insert(QLatin1String("rowCells"), double(quint32(rowBytes) / (width * step)));
        regions.append(region);
    }
    return regions;
}

} // namespace

// Writes the segments in the given order as data records of at most 16 bytes, with an address
// record each time the upper 16 bits of the address change. An empty segment adds nothing; an
// empty list leaves just the end record.
QByteArray SimFixtureWriter::intelHex(const QList<QPair<quint32, QByteArray>> &segments)
{
    QByteArray text;
    auto record = [&text](quint8 type, quint16 address, const QByteArray &data) {
        QByteArray bytes;
        bytes.append(char(data.size()));
        bytes.append(char(address >> 8));
        bytes.append(char(address & 0xFF));
        bytes.append(char(type));
        bytes.append(data);
        // The checksum makes all bytes of a record sum to 0 modulo 256: 02 00 00 04 00 00 adds up
        // to 6, so FA closes the record.
        quint8 sum = 0;
        for (const char b : std::as_const(bytes))
            sum = quint8(sum + quint8(b));
        bytes.append(char(quint8(-sum)));
        text += ':' + bytes.toHex().toUpper() + '\n';
    };
    // No real upper half is -1, so the first data brings an address record even at address 0. The
    // value carries over between segments, so a jump back to an earlier 64 KiB range is announced
    // again.
    qint64 upper = -1;
    for (const auto &[start, data] : segments) {
        int offset = 0;
        while (offset < data.size()) {
            const quint32 address = start + quint32(offset);
            if (qint64(address >> 16) != upper) {
                upper = address >> 16;
                QByteArray base(2, '\0');
                base[0] = char(upper >> 8);
                base[1] = char(upper & 0xFF);
                record(4, 0, base);
            }
            // A record never runs past a 64 KiB boundary.
            const int room = int(0x10000 - (address & 0xFFFF));
            // At 0x1FFF8 with 16 bytes left, room is 8: eight bytes go into this record, and the
            // next pass announces upper half 2 for the rest at 0x20000.
            const int length = qMin(qMin(16, int(data.size()) - offset), room);
            record(0, quint16(address & 0xFFFF), data.mid(offset, length));
            offset += length;
        }
    }
    record(1, 0, {});
    return text;
}

bool SimFixtureWriter::writeTemplate(const QString &templatePath, const QString &outputDir,
                                     const QByteArray &passPhrase, QList<Written> *written,
                                     QString *error)
{
    QFile file(templatePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read %1").arg(templatePath));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Broken JSON leaves a null document, so this one check catches it as well as a valid document
    // whose top level is an array.
    if (!document.isObject())
        return fail(error,
                    QStringLiteral("%1 is not a JSON object: %2")
                            .arg(templatePath, parseError.errorString()));
    return writeTemplate(document.object(), outputDir, passPhrase, written, error);
}

// A pass phrase that encrypt refuses is noticed only at the pack, after the variant's other files
// are saved. Entries are appended as packs are finished, so after a failure the list holds the
// completed ones.
bool SimFixtureWriter::writeTemplate(const QJsonObject &templateJson, const QString &outputDir,
                                     const QByteArray &passPhrase, QList<Written> *written,
                                     QString *error)
{
    const QDir dir(outputDir);
    // Has to be read before mkpath, after which the folder exists in any case. A folder that was
    // already there keeps its permissions.
    const bool created = !dir.exists();
    if (!QDir().mkpath(outputDir)
        || (created && !QFile::setPermissions(outputDir, kOwnerWritableFolder)))
        return fail(error, QStringLiteral("cannot create %1").arg(outputDir));
    const QJsonArray packs = templateJson.value(QLatin1String("packs")).toArray();
    if (packs.isEmpty())
        return fail(error, QStringLiteral("the template lists no packs"));
    for (const QJsonValue &entry : packs) {
        const QJsonObject variant = entry.toObject();
        // Starts afresh from the shared object for each variant, so file names inserted for one
        // pack do not leak into the next.
        QJsonObject pack = merged(templateJson.value(QLatin1String("pack")).toObject(),
                                  variant.value(QLatin1String("pack")).toObject());
        const QString name = pack.value(QLatin1String("Name")).toString();
        if (name.isEmpty())
            return fail(error, QStringLiteral("a pack of the template has no \"Name\""));
        Written out;
        out.mcuName = name;

        // The command set and the debug-executive image, named in the pack by bare file names.
        QJsonObject commandSet = templateJson.value(QLatin1String("commandSet")).toObject();
        // The command set is kept beyond this block, as the simulated part's command codes and
        // register addresses come from it further down.
        if (!commandSet.isEmpty()) {
            const QString fileName = name + QStringLiteral("_commands.json");
            pack.insert(QStringLiteral("Command Set File"), fileName);
            if (!save(dir.filePath(fileName), QJsonDocument(commandSet).toJson(), error))
                return false;
        }
        const int patternBytes = templateJson.value(QLatin1String("icdExecutiveBytes")).toInt();
        const QJsonObject executive = templateJson.value(QLatin1String("icdExecutive")).toObject();
        const int icdBytes = patternBytes > 0
                ? patternBytes
                : executive.value(QLatin1String("bytes")).toInt();
        if (patternBytes > 0) {
            const QString fileName = name + QStringLiteral("_icd.bin");
            pack.insert(QStringLiteral("ICD Executive"), fileName);
            QByteArray image(icdBytes, '\0');
            for (int i = 0; i < icdBytes; ++i)
                image[i] = char(patternWord(7, quint32(i), 0xFF));
            if (!save(dir.filePath(fileName), image, error))
                return false;
        }

        // A debug-executive image the simulated executive accepts: magic words, then the major and
        // minor version, erased bytes after them (on PIC24/dsPIC parts each word fills one
        // instruction's low half).
        if (!executive.isEmpty()) {
            const QString fileName = name + QStringLiteral("_icd.bin");
            pack.insert(QStringLiteral("ICD Executive"), fileName);
            const QJsonArray version = executive.value(QLatin1String("version")).toArray();
            // On a wide part each 16-bit word is followed by two zero bytes: a version of 1 and 2
            // adds 01 00 00 00 02 00 00 00, otherwise 01 00 02 00. A missing version entry reads
            // as 0.
            const bool wide = pack.value(QLatin1String("Architecture")).toString()
                    == QLatin1String("dsPIC");
            QByteArray image;
            for (const int word : {0x1A5E, 0x05C3, version.at(0).toInt(), version.at(1).toInt()}) {
                image.append(char(word & 0xFF)).append(char((word >> 8) & 0xFF));
                if (wide)
                    image.append(2, '\0');
            }
            const int size = executive.value(QLatin1String("bytes")).toInt();
            // The header is 8 bytes, or 16 on a wide part, and is not cut: a smaller size gives an
            // image of the header alone.
            if (size > image.size())
                image.append(size - int(image.size()), char(0xFF));
            if (!save(dir.filePath(fileName), image, error))
                return false;
        }
        // The breakpoint and register descriptions of the debugger.
        const struct
        {
            const char *member;
            const char *suffix;
            const char *key;
        } descriptions[] = {{"breakpoints", "_bp.json", "Breakpoints"},
                            {"registersDescription", "_regs.json", "Registers description"}};
        for (const auto &description : descriptions) {
            const QJsonObject content
                    = templateJson.value(QLatin1String(description.member)).toObject();
            if (content.isEmpty())
                continue;
            const QString fileName = name + QLatin1String(description.suffix);
            pack.insert(QLatin1String(description.key), fileName);
            if (!save(dir.filePath(fileName), QJsonDocument(content).toJson(), error))
                return false;
        }

        // A programming executive. A PIC32 one ("bytes"): Intel HEX of an image at 0 whose first
        // word is the simulated part's magic. A PIC24 one ("instructions"): a raw image with the
        // part's magic pair of its "dialect" (E unless "F"), the application ID at
        // "applicationIdAddress" (default 0x8007F0), erased instructions elsewhere.
        const QJsonObject programmingExecutive
                = templateJson.value(QLatin1String("programmingExecutive")).toObject();
        // Declared out here as the simulated part needs the pair later; it stays empty for the HEX
        // kind, and then no magic is added to the part.
        QJsonArray executiveMagic;
        bool dialectF = false;
        if (programmingExecutive.contains(QLatin1String("bytes"))) {
            const QString fileName = name + QStringLiteral("_pe.hex");
            pack.insert(QStringLiteral("Programming Executive"), fileName);
            const quint32 magic = programmingExecutive.value(QLatin1String("magic"))
                                          .toString()
                                          .toUInt(nullptr, 16);
            const int bytes = programmingExecutive.value(QLatin1String("bytes")).toInt();
            // At least 4 bytes, so the magic fits whole. It is stored low byte first: 0x12345678
            // becomes 78 56 34 12.
            QByteArray image(qMax(4, bytes), '\0');
            for (int i = 0; i < image.size(); ++i)
                image[i] = i < 4 ? char((magic >> (8 * i)) & 0xFF)
                                 : char(patternWord(9, quint32(i), 0xFF));
            if (!save(dir.filePath(fileName), intelHex({{0, image}}), error))
                return false;
        } else if (!programmingExecutive.isEmpty()) {
            const QString fileName = name + QStringLiteral("_pe.bin");
            pack.insert(QStringLiteral("Programming Executive"), fileName);
            executiveMagic = programmingExecutive.value(QLatin1String("magic")).toArray();
            dialectF = programmingExecutive.value(QLatin1String("dialect")).toString()
                    == QLatin1String("F");
            const int count = programmingExecutive.value(QLatin1String("instructions")).toInt();
            // Each instruction takes two addresses from 0x800000 on, so the default 0x8007F0 gives
            // index 0x7F0 / 2 = 1016. The subtraction is unsigned: an address below 0x800000 wraps
            // to an index of 0x7FC00000 or more, which the check below refuses for any smaller
            // count.
            const int idAt = int((programmingExecutive.value(QLatin1String("applicationIdAddress"))
                                          .toString(QStringLiteral("8007F0"))
                                          .toUInt(nullptr, 16)
                                  - 0x800000)
                                 / 2);
            // Indexes 0 and 1 hold the magic pair, so the application ID must come after them and
            // within the image; the default position needs at least 1017 instructions.
            if (executiveMagic.size() != 2 || idAt < 2 || count <= idAt)
                return fail(error,
                            QStringLiteral("%1: the programming executive needs a magic "
                                           "pair and room for its application ID")
                                    .arg(name));
            QByteArray image;
            for (int i = 0; i < count; ++i) {
                quint32 word = 0xFFFFFF;
                if (i < 2)
                    word = executiveMagic.at(i).toString().toUInt(nullptr, 16);
                else if (i == idAt)
                    word = programmingExecutive.value(QLatin1String("applicationId"))
                                   .toString()
                                   .toUInt(nullptr, 16);
                // A 24-bit instruction fills four bytes, low byte first with a zero on top:
                // 0x123456 becomes 56 34 12 00.
                image.append(char(word & 0xFF)).append(char(word >> 8 & 0xFF));
                image.append(char(word >> 16 & 0xFF)).append('\0');
            }
            if (!save(dir.filePath(fileName), image, error))
                return false;
        }

        QList<QPair<quint32, QByteArray>> segments;
        if (!firmwareSegments(pack, templateJson.value(QLatin1String("firmware")).toArray(),
                              segments, error))
            return false;
        out.firmwarePath = dir.filePath(name + QStringLiteral("_firmware.hex"));
        if (!save(out.firmwarePath, intelHex(segments), error))
            return false;

        // The simulated part: the template's own part, the pack's command codes, identity and
        // regions, and the variant's changes.
        QJsonObject sim = merged(templateJson.value(QLatin1String("sim")).toObject(),
                                 variant.value(QLatin1String("sim")).toObject());
        sim.insert(QStringLiteral("name"), name);
        QJsonObject codes;
        const QJsonObject commands = commandSet.value(QLatin1String("Commands")).toObject();
        for (auto it = commands.begin(); it != commands.end(); ++it)
            codes.insert(it.key(), it.value().toObject().value(QLatin1String("Value")));
        // Without codes the key is not touched, so commands given in the template's own part are
        // kept.
        if (!codes.isEmpty())
            sim.insert(QStringLiteral("commands"), codes);
        if (!executiveMagic.isEmpty())
            sim.insert(dialectF ? QStringLiteral("executiveMagicF")
                                : QStringLiteral("executiveMagic"),
                       executiveMagic);
        // The register addresses the core-instruction algorithms name.
        QJsonObject registers;
        const QJsonObject named = commandSet.value(QLatin1String("RegisterAddress")).toObject();
        for (auto it = named.begin(); it != named.end(); ++it)
            registers.insert(it.key(), it.value().toObject().value(QLatin1String("Address")));
        if (!registers.isEmpty())
            sim.insert(QStringLiteral("registers"), registers);
        const quint32 deviceId
                = sim.value(QLatin1String("deviceId")).toString().toUInt(nullptr, 16);
        // Only the bits under the mask count: 0x1234 under 0xFFF0 matches an MCU ID of 0x1230.
        // Missing values read as 0, so a part without an ID matches a pack without one.
        if ((deviceId & hexValue(pack, "Device ID Mask")) != hexValue(pack, "MCU ID"))
            return fail(error,
                        QStringLiteral("%1: the part's device ID does not match \"MCU ID\" "
                                       "under \"Device ID Mask\"")
                                .arg(name));
        if (sim.contains(QLatin1String("regions")))
            sim.insert(QStringLiteral("regions"),
                       simRegions(pack, sim.value(QLatin1String("regions")).toArray(), icdBytes));
        out.simPartPath = dir.filePath(name + QStringLiteral("_sim.json"));
        if (!save(out.simPartPath, QJsonDocument(sim).toJson(), error))
            return false;

        // From here on the pack may not change: the file names inserted above have to be in the
        // text that is enciphered.
        const QByteArray plain = QJsonDocument(pack).toJson(QJsonDocument::Compact);
        const QByteArray enciphered = PackWriter::encrypt(plain, passPhrase);
        // A successful result is never empty, even for empty input, as it begins with the 16-byte
        // IV.
        if (enciphered.isEmpty())
            return fail(error, QStringLiteral("the pass phrase is refused"));
        out.packPath = dir.filePath(name + QStringLiteral(".json"));
        if (!save(out.packPath, enciphered, error))
            return false;
        // Reached only when the files of this variant are saved; a caller that does not need the
        // list may pass null.
        if (written)
            written->append(out);
    }
    return true;
}
