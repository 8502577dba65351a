/*
 * Turns the JSON description of a simulated part into a SimPicPartConfig. The file reader parses
 * the document and passes its top-level object on to the JSON reader, which fills a local
 * configuration member by member and leaves each erase selection to a helper. The first member
 * found unreadable ends the work with a reason. The caller's object is assigned only after
 * everything has been accepted, so a failure leaves it as it was.
 */
#include "simpicpartconfig.h"

#include "simpic24coremodel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

struct Named
{
    const char *name;
    quint32 value;
};

constexpr Named kRules[] = {
        {"high-voltage", SimPicPartConfig::HighVoltage},
        {"key-while-held", SimPicPartConfig::KeyWhileHeld},
        {"release-after-power-up", SimPicPartConfig::ReleaseAfterPowerUp},
        {"key-then-release", SimPicPartConfig::KeyThenRelease},
        {"permissive", SimPicPartConfig::Permissive},
};

// Read in both directions: from name to kind for regions and erase targets, and from kind to name
// in regionName. A kind added to the enumeration needs an entry here, or no configuration can name
// it and its name comes back empty.
constexpr Named kRegionKinds[] = {
        {"program", quint32(SimPicPartConfig::RegionKind::Program)},
        {"user-id", quint32(SimPicPartConfig::RegionKind::UserId)},
        {"device-id", quint32(SimPicPartConfig::RegionKind::DeviceId)},
        {"config", quint32(SimPicPartConfig::RegionKind::Config)},
        {"data", quint32(SimPicPartConfig::RegionKind::Data)},
        {"debug-executive", quint32(SimPicPartConfig::RegionKind::DebugExecutive)},
};

// Matches the exact spelling, case included, and leaves the output untouched when nothing matches.
// Taking the table as an array reference lets both tables share the loop without passing a length.
template<size_t N> bool lookUp(const Named (&table)[N], const QString &name, quint32 &out)
{
    for (const Named &entry : table) {
        if (name == QLatin1String(entry.name)) {
            out = entry.value;
            return true;
        }
    }
    return false;
}

// Words are written as hexadecimal texts ("4D434850"), counts and addresses as numbers.
bool hexWord(const QJsonValue &value, quint32 &out)
{
    // A JSON number has no string form, so its text is empty and the conversion fails: "10" is
    // read as 16, while a bare 10 is refused. Text that exceeds 32 bits fails too.
    bool ok = false;
    out = value.toString().toUInt(&ok, 16);
    return ok;
}

// A missing member and one of the wrong type both give the fallback without an error, so a count
// written as the text "8" is ignored.
quint32 number(const QJsonObject &json, const char *key, quint32 fallback)
{
    const QJsonValue value = json.value(QLatin1String(key));
    return value.isDouble() ? quint32(value.toDouble()) : fallback;
}

// Returns false in every case, so a caller can set the reason and leave in one statement. The
// error pointer may be null.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

QString SimPicPartConfig::regionName(RegionKind kind)
{
    for (const Named &entry : kRegionKinds) {
        if (entry.value == quint32(kind))
            return QLatin1String(entry.name);
    }
    return {};
}

bool SimPicPartConfig::fromJson(const QJsonObject &json, SimPicPartConfig &out, QString *error)
{
    SimPicPartConfig config;
    config.name = json.value(QLatin1String("name")).toString();
    // The presence test keeps the default model. Without it a missing member would read as empty
    // text and be refused just below.
    if (json.contains(QLatin1String("model")))
        config.model = json.value(QLatin1String("model")).toString();
    if (config.model != QLatin1String("pic8-command")
        && config.model != QLatin1String("pic18-core")
        && config.model != QLatin1String("pic24-core"))
        return fail(error, QStringLiteral("unknown model \"%1\"").arg(config.model));
    config.coreMap = json.value(QLatin1String("coreMap")).toString();
    config.debugExecutive = json.value(QLatin1String("debugExecutive")).toObject();
    // Filled only to prove that the map name is known; the contents are not kept. For the other
    // models the name is stored unchecked.
    SimPic24CoreModel::RegisterMap map;
    if (config.model == QLatin1String("pic24-core") && !SimPic24CoreModel::mapFor(config.coreMap, map))
        return fail(error, QStringLiteral("unknown register map \"%1\"").arg(config.coreMap));
    if (json.contains(QLatin1String("entryRules"))) {
        // A list in the file replaces the default rule instead of adding to it, so an empty list
        // allows no rule at all. "key-while-held" with "key-then-release" gives 0x02 | 0x08 =
        // 0x0A.
        config.entryRules = 0;
        for (const QJsonValue &rule : json.value(QLatin1String("entryRules")).toArray()) {
            quint32 bits = 0;
            if (!lookUp(kRules, rule.toString(), bits))
                return fail(error,
                            QStringLiteral("unknown entry rule \"%1\"").arg(rule.toString()));
            config.entryRules |= bits;
        }
    }
    config.vppThreshold = float(json.value(QLatin1String("vppThreshold")).toDouble(8.0));
    config.supplyVolts = float(json.value(QLatin1String("supplyVolts")).toDouble(3.3));
    for (const QJsonValue &key : json.value(QLatin1String("keys")).toArray()) {
        quint32 word = 0;
        if (!hexWord(key, word))
            return fail(error, QStringLiteral("key \"%1\" is not hexadecimal").arg(key.toString()));
        config.keys.append(word);
    }
    // The three lists differ only in where their words go. The last one is chosen by elimination,
    // so a further name added here would also land in executiveMagicF unless the selection below
    // is extended.
    for (const char *member : {"executiveKeys", "executiveMagic", "executiveMagicF"}) {
        QList<quint32> &words = qstrcmp(member, "executiveKeys") == 0 ? config.executiveKeys
                : qstrcmp(member, "executiveMagic") == 0              ? config.executiveMagic
                                                                      : config.executiveMagicF;
        for (const QJsonValue &value : json.value(QLatin1String(member)).toArray()) {
            quint32 word = 0;
            if (!hexWord(value, word))
                return fail(error,
                            QStringLiteral("%1 word \"%2\" is not hexadecimal")
                                    .arg(QLatin1String(member), value.toString()));
            words.append(word);
        }
    }
    config.commandBits = int(number(json, "commandBits", 6));
    const QJsonObject commands = json.value(QLatin1String("commands")).toObject();
    // The file maps role to code, and the table is stored the other way round for lookup by code:
    // "8": 9 becomes roleOfCode[9] = 8. If two roles share a code, the one visited later replaces
    // the earlier. The role number is not compared with the Role values.
    for (auto it = commands.begin(); it != commands.end(); ++it) {
        bool ok = false;
        const int role = it.key().toInt(&ok);
        if (!ok || !it.value().isDouble())
            return fail(error,
                        QStringLiteral("command \"%1\" is not a number with a code").arg(it.key()));
        config.roleOfCode.insert(quint8(it.value().toInt()), role);
    }
    config.accessCode = quint8(number(json, "accessCode", 0));
    for (const QJsonValue &word : json.value(QLatin1String("accessWords")).toArray()) {
        quint32 value = 0;
        if (!hexWord(word, value))
            return fail(
                    error,
                    QStringLiteral("access word \"%1\" is not hexadecimal").arg(word.toString()));
        config.accessWords.append(value);
    }
    // The ID is optional, but hexWord refuses a missing value, so absence has to be tested first.
    // An explicit null counts as present and is refused.
    if (!json.value(QLatin1String("deviceId")).isUndefined()
        && !hexWord(json.value(QLatin1String("deviceId")), config.deviceId))
        return fail(error, QStringLiteral("deviceId is not hexadecimal"));
    for (const QJsonValue &value : json.value(QLatin1String("regions")).toArray()) {
        const QJsonObject object = value.toObject();
        Region region;
        quint32 kind = 0;
        if (!lookUp(kRegionKinds, object.value(QLatin1String("kind")).toString(), kind))
            return fail(error,
                        QStringLiteral("unknown region kind \"%1\"")
                                .arg(object.value(QLatin1String("kind")).toString()));
        region.kind = RegionKind(kind);
        region.start = number(object, "start", 0);
        region.cells = number(object, "cells", 0);
        // At least 1, because SimPicMemory divides by the step to find a cell. A region at 0x100
        // with 4 cells and a step of 2 covers addresses 0x100 to 0x107.
        region.step = qMax<quint32>(1, number(object, "step", 1));
        region.rowCells = number(object, "rowCells", 0);
        region.needsAccess = object.value(QLatin1String("needsAccess")).toBool();
        // Unlike the other numbers of a region, the mask has no fallback here: leaving it out
        // fails the whole configuration.
        if (!hexWord(object.value(QLatin1String("mask")), region.mask))
            return fail(error,
                        QStringLiteral("region %1 has no hexadecimal mask")
                                .arg(regionName(region.kind)));
        config.regions.append(region);
    }
    const QJsonObject registers = json.value(QLatin1String("registers")).toObject();
    for (auto it = registers.constBegin(); it != registers.constEnd(); ++it) {
        quint32 address = 0;
        // The address is stored in one byte, so a larger value is refused rather than cut down.
        if (!hexWord(it.value(), address) || address > 0xFF)
            return fail(error,
                        QStringLiteral("register %1 has no access-bank address").arg(it.key()));
        config.registers.insert(it.key(), quint8(address));
    }
    for (const QJsonValue &value : json.value(QLatin1String("eraseSelections")).toArray()) {
        // The helper has already set the reason when it returns false.
        if (!eraseSelection(value.toObject(), config, error))
            return false;
    }
    out = config;
    return true;
}

// {"trigger": "3C0004", "when": {"3C0005": "0F0F", ...}, "erase": ["program", "program 0 800"]}
bool SimPicPartConfig::eraseSelection(const QJsonObject &json, SimPicPartConfig &config,
                                      QString *error)
{
    EraseSelection selection;
    if (!hexWord(json.value(QLatin1String("trigger")), selection.trigger))
        return fail(error, QStringLiteral("an erase selection has no hexadecimal trigger"));
    const QJsonObject when = json.value(QLatin1String("when")).toObject();
    for (auto it = when.constBegin(); it != when.constEnd(); ++it) {
        bool ok = false;
        // Addresses are compared as numbers, so "3c0005" and "3C0005" are the same entry and the
        // later one wins.
        const quint32 address = it.key().toUInt(&ok, 16);
        quint32 word = 0;
        if (!ok || !hexWord(it.value(), word))
            return fail(error, QStringLiteral("erase control %1 is not hexadecimal").arg(it.key()));
        selection.when.insert(address, word);
    }
    for (const QJsonValue &target : json.value(QLatin1String("erase")).toArray()) {
        const QStringList parts = target.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        quint32 kind = 0;
        bool startOk = false;
        bool endOk = false;
        // "program 0 800" adds the range from 0 up to, but not including, 0x800, whereas "program"
        // alone has one part and selects the region as a whole below.
        if (parts.size() == 3 && parts.at(0) == QLatin1String("program")) {
            selection.programRanges.append(
                    {parts.at(1).toUInt(&startOk, 16), parts.at(2).toUInt(&endOk, 16)});
            // If either number is unreadable, control falls through to the failure below. The
            // range just appended does no harm, since the local selection is then discarded.
            if (startOk && endOk)
                continue;
        } else if (parts.size() == 1 && lookUp(kRegionKinds, parts.at(0), kind)) {
            selection.regions.append(RegionKind(kind));
            continue;
        }
        return fail(error, QStringLiteral("unknown erase target \"%1\"").arg(target.toString()));
    }
    config.eraseSelections.append(selection);
    return true;
}

bool SimPicPartConfig::fromFile(const QString &path, SimPicPartConfig &out, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read %1").arg(path));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse error leaves a null document, so this one test catches broken JSON as well as a
    // valid top-level array.
    if (!document.isObject())
        return fail(
                error,
                QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString()));
    return fromJson(document.object(), out, error);
}
