/*
 * Builds a target description, identity and cores, from key lookups. fromKeys does the work on
 * whatever reader it is given, and fromMcuInformation passes it the loaded MCU information. Two
 * layouts are understood for both identity and cores, a structured one and a flat one used when
 * the first is absent; missing keys become defaults, not errors.
 */
#include "arm/target/armtargetdescription.h"

#include "base/mcuinfo.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

uint32_t hexValue(const QJsonValue &value)
{
    // Accepts text with or without 0x; anything else, including a JSON number or a text beyond 32
    // bits, yields 0.
    return value.toString().trimmed().toUInt(nullptr, 16);
}

// "MCU_ID" is one hexadecimal text or a list of them; the first names the identity.
QJsonValue firstOf(const QJsonValue &value)
{
    // An empty list gives an undefined value, which hexValue turns into 0.
    return value.isArray() ? value.toArray().first() : value;
}

} // namespace

QSharedPointer<ArmTargetDescription> ArmTargetDescription::fromMcuInformation()
{
    return fromKeys([](const QString &key) { return McuInfo::getValue(key); });
}

QSharedPointer<ArmTargetDescription> ArmTargetDescription::fromKeys(const KeyReader &value)
{
    auto description = QSharedPointer<ArmTargetDescription>::create();

    const QJsonValue mcuId = value(QStringLiteral("MCU ID"));
    if (!mcuId.isNull() && !mcuId.isUndefined()) {
        const QJsonObject identity = mcuId.toObject();
        description->identity.address = hexValue(identity.value(QLatin1String("address")));
        description->identity.value = hexValue(identity.value(QLatin1String("value")));
        description->identity.accessPort
                = uint8_t(hexValue(identity.value(QLatin1String("access_port"))));
        description->identity.mask = hexValue(identity.value(QLatin1String("mask")));
    } else {
        // The flat key carries no address, access port or mask, so only the value is read and the
        // mask is fixed.
        description->identity.value = hexValue(firstOf(value(QStringLiteral("MCU_ID"))));
        description->identity.mask = 0xFFF;
    }

    const QJsonValue cores = value(QStringLiteral("Cores"));
    if (cores.isArray() && !cores.toArray().isEmpty()) {
        for (const QJsonValue &element : cores.toArray()) {
            const QJsonObject core = element.toObject();
            Core record;
            record.id = hexValue(core.value(QLatin1String("id")));
            record.type = core.value(QLatin1String("type")).toString();
            // Parsed as decimal, unlike the identity's access port: "10" is 10 here and 16 there.
            record.accessPort = core.value(QLatin1String("access_port")).toString().toUInt();
            description->cores.insert(core.value(QLatin1String("number")).toInt(), record);
        }
    } else {
        // A missing or empty list still yields one core, under number 0, which is also the
        // fallback for the default core.
        Core record;
        record.id = hexValue(value(QStringLiteral("Core id")));
        record.type = value(QStringLiteral("type")).toString();
        description->cores.insert(0, record);
    }

    description->defaultCore = value(QStringLiteral("Default Core")).toInt(0);
    const QJsonValue acceleration = value(QStringLiteral("Firmware acceleration"));
    // Acceleration is on unless the key holds a JSON false; a text "false" leaves it on.
    description->firmwareAcceleration = acceleration.isBool() ? acceleration.toBool() : true;
    return description;
}
