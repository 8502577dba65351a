/*
 * Builds a part description from JSON and reports the first problem as text. fromFile() parses the
 * file and hands its "sim" object to fromJson(), which fills a local description and copies it out
 * once the checks have passed. On failure the caller's description therefore stays as it was;
 * error may be null.
 */
#include "simavrpartdescription.h"

#include <QFile>
#include <QJsonDocument>

namespace {
// Takes a JSON number or a string whose prefix sets the base: 32768 and "0x8000" agree, while
// "010" is octal 8. A missing key is neither type and fails.
bool number(const QJsonObject &object, const char *key, quint32 &out, QString *error)
{
    const QJsonValue value = object.value(QLatin1String(key));
    bool ok = false;
    if (value.isDouble()) {
        out = quint32(value.toDouble());
        ok = value.toDouble() >= 0;
    } else if (value.isString()) {
        out = value.toString().toUInt(&ok, 0);
    }
    if (!ok && error)
        *error = QStringLiteral("part key \"%1\" is missing or not a number").arg(key);
    return ok;
}

// A missing key gives an empty array. Characters that are not hex digits are skipped, so "01 02
// 03" is three bytes.
QByteArray hexBytes(const QJsonObject &object, const char *key)
{
    return QByteArray::fromHex(object.value(QLatin1String(key)).toString().toLatin1());
}
} // namespace

bool SimAvrPartDescription::fromJson(const QJsonObject &part, SimAvrPartDescription &out,
                                     QString *error)
{
    SimAvrPartDescription d;
    d.name = part.value(QStringLiteral("name")).toString();
    const QString front = part.value(QStringLiteral("front")).toString();
    if (front == QLatin1String("updi")) {
        d.front = Front::Updi;
    } else if (front == QLatin1String("pdi")) {
        d.front = Front::Pdi;
    } else if (front == QLatin1String("isp")) {
        d.front = Front::Isp;
    } else {
        if (error)
            *error = QStringLiteral("part front \"%1\" is not updi, pdi or isp").arg(front);
        return false;
    }
    d.nvmVersion = part.value(QStringLiteral("nvmVersion")).toInt();
    d.signature = hexBytes(part, "signature");
    d.fuses = hexBytes(part, "fuses");
    d.systemInformation = part.value(QStringLiteral("systemInformation")).toString().toLatin1();
    // Padded with spaces or cut, so the result has exactly 32 bytes.
    d.systemInformation = d.systemInformation.leftJustified(32, ' ', true);
    // SimAvrPdiFront::load() indexes the signature with 0 to 2, so a shorter one would be read
    // past its end.
    if (d.signature.size() != 3) {
        if (error)
            *error = QStringLiteral("part signature must be three bytes");
        return false;
    }
    // The chain stops at the first bad key, so error names that one.
    if (!number(part, "flashBase", d.flashBase, error)
        || !number(part, "flashSize", d.flashSize, error)
        || !number(part, "flashPageSize", d.flashPageSize, error)
        || !number(part, "eepromBase", d.eepromBase, error)
        || !number(part, "eepromSize", d.eepromSize, error)
        || !number(part, "eepromPageSize", d.eepromPageSize, error)
        || !number(part, "fuseBase", d.fuseBase, error)
        || !number(part, "signatureAddress", d.signatureAddress, error))
        return false;
    if (d.flashPageSize == 0 || d.eepromPageSize == 0) {
        if (error)
            *error = QStringLiteral("part page sizes must not be 0");
        return false;
    }
    // The key may be absent, but a malformed value fails the part. Left at 0, it makes every flash
    // page a boot page for SimAvrPdiFront::storeFlash().
    if (part.contains(QStringLiteral("bootAddress"))
        && !number(part, "bootAddress", d.bootAddress, error))
        return false;
    d.minimumVolts = float(part.value(QStringLiteral("minimumVolts")).toDouble(1.8));
    d.preserveEeprom = part.value(QStringLiteral("preserveEeprom")).toBool();
    d.updiPinDisabled = part.value(QStringLiteral("updiPinDisabled")).toBool();
    d.debugWire = part.value(QStringLiteral("debugWire")).toBool();
    d.jtag = part.value(QStringLiteral("jtag")).toBool();
    out = d;
    return true;
}

bool SimAvrPartDescription::fromFile(const QString &path, SimAvrPartDescription &out,
                                     QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open part file %1").arg(path);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("part file %1: %2").arg(path, parseError.errorString());
        return false;
    }
    // A missing "sim" object arrives as an empty one and is rejected for its front.
    return fromJson(document.object().value(QStringLiteral("sim")).toObject(), out, error);
}
