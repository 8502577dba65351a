/*
 * Turns a command-set file into lookups that fall back to empty or zero values. The constructor
 * parses the file once, fills the command map and keeps the root object, from which the named
 * fields are looked up on each call. getDocumentValue alone goes back to the file, so it can see a
 * change that the other lookups do not.
 */
#include "pic/common/piccommandset.h"

#include "base/mcuinfo.h"

namespace {

uint32_t parseHex(const QString &text)
{
    bool ok = false;
    // Base 16 takes the text with or without a prefix: "0x1F" and "1F" both give 31. Text that is
    // not a number, or exceeds 32 bits, gives 0.
    const uint32_t value = text.trimmed().toUInt(&ok, 16);
    return ok ? value : 0;
}

PicCommand commandFrom(const QJsonObject &object)
{
    PicCommand command;
    command.name = object.value(QLatin1String("Name")).toString();
    command.valueLength = uint8_t(object.value(QLatin1String("Value Length")).toInt());
    // "Value" is read twice, here as a number and below as text. JSON values are not converted
    // between the two, so a text leaves this 0 and a number leaves valueText empty.
    command.value = uint8_t(object.value(QLatin1String("Value")).toInt());
    command.payloadLength = uint8_t(object.value(QLatin1String("Payload Length")).toInt());
    command.valueText = object.value(QLatin1String("Value")).toString();
    // The cast keeps the low 16 bits: 70000 would become 4464.
    command.timeout = uint16_t(object.value(QLatin1String("Timeout")).toInt());
    return command;
}

} // namespace

PicCommandSet::PicCommandSet(const QString &filePath)
    : m_filePath(filePath)
{
    m_root = loadDocument(filePath).object();
    // A key that is not a decimal number is filed under 0.
    const QJsonObject commands = m_root.value(QLatin1String("Commands")).toObject();
    // QJsonObject lists its members sorted by name ("10" before "9"); a later member replaces
    // an earlier one of the same number ("07" and "7").
    for (auto it = commands.begin(); it != commands.end(); ++it)
        m_commands.insert(it.key().toInt(), commandFrom(it.value().toObject()));
}

QJsonDocument PicCommandSet::loadDocument(const QString &path)
{
    QByteArray bytes;
    if (path.isEmpty() || !McuInfo::readDataFile(path, &bytes))
        return {};
    return QJsonDocument::fromJson(bytes);
}

PicCommand PicCommandSet::getCommand(int number) const
{
    // QMap builds an empty record for an unknown number without inserting it; hasCommand tells the
    // two apart.
    return m_commands.value(number);
}

QString PicCommandSet::hexField(const char *group, const QString &name, const char *field) const
{
    const QJsonValue value = m_root.value(QLatin1String(group))
                                     .toObject()
                                     .value(name)
                                     .toObject()
                                     .value(QLatin1String(field));
    // A field written as a JSON number also reads as "0", since only text is accepted.
    return value.isString() ? value.toString() : QStringLiteral("0");
}

uint32_t PicCommandSet::getBulkEraseOption(const QString &name) const
{
    return parseHex(hexField("BulkEraseOptions", name, "Content"));
}

uint8_t PicCommandSet::getExecutiveInfo(const QString &name) const
{
    // Higher bits are dropped: "1A5" gives 0xA5.
    return uint8_t(parseHex(hexField("ExecutiveInfo", name, "Value")) & 0xFF);
}

uint8_t PicCommandSet::getRegisterAddress(const QString &name) const
{
    return uint8_t(parseHex(hexField("RegisterAddress", name, "Address")) & 0xFF);
}

int PicCommandSet::getTiming(const QString &name) const
{
    const QJsonValue value = m_root.value(QLatin1String("Timing"))
                                     .toObject()
                                     .value(name)
                                     .toObject()
                                     .value(QLatin1String("Time_ms"));
    // toInt gives 0 for a fraction such as 2.5, so only whole milliseconds count.
    return value.isDouble() ? value.toInt() : 0;
}

QJsonValue PicCommandSet::getDocumentValue(const QString &key) const
{
    const QJsonDocument document = loadDocument(m_filePath);
    // A member that is itself null looks the same to the caller as an absent one.
    if (!document.isObject() || !document.object().contains(key))
        return QJsonValue(QJsonValue::Null);
    return document.object().value(key);
}
