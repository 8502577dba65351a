/*
 * Turns a JSON register description into a list, taken either from an object the caller holds or
 * from the current MCU's data file, which is read and parsed before the same conversion.
 */
#include "base/registerdescription.h"

#include "base/mcuinfo.h"

#include <QJsonArray>
#include <QJsonDocument>

QList<DescribedRegister> describedRegisters(const QJsonObject &description)
{
    QList<DescribedRegister> registers;
    for (const QJsonValue &element : description.value(QLatin1String("registers")).toArray()) {
        const QJsonObject item = element.toObject();
        DescribedRegister described;
        described.name = item.value(QLatin1String("name")).toString();
        // The cast keeps the low 8 bits, so 256 would become 0.
        described.regNo = uint8_t(item.value(QLatin1String("regNo")).toInteger());
        described.addr = uint32_t(item.value(QLatin1String("addr")).toInteger());
        registers.append(described);
    }
    return registers;
}

QList<DescribedRegister> currentMcuDescribedRegisters()
{
    const QString path = McuInfo::dataFilePath(QStringLiteral("Registers description"));
    QByteArray bytes;
    if (path.isEmpty() || !McuInfo::readDataFile(path, &bytes))
        return {};
    // Bytes that are no JSON object parse to an empty object, hence an empty list.
    return describedRegisters(QJsonDocument::fromJson(bytes).object());
}
