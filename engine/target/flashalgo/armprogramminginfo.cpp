/*
 * Turns the texts of the loaded MCU information into the numbers and lists ARM programming works
 * with. Single numbers fall back to 0 when unreadable, whereas unreadable identity entries are
 * kept apart and logged. The hexadecimal parser is public and also serves the RISC-V target code.
 */
#include "target/flashalgo/armprogramminginfo.h"

#include "base/logging.h"
#include "base/mcuinfo.h"

namespace {

uint32_t hexOf(const QString &text)
{
    uint32_t value = 0;
    return ArmProgrammingInfo::parseHex(text, value) ? value : 0;
}

uint32_t firstHexOf(const QString &key)
{
    const QStringList texts = McuInfo::getValueList(key);
    // Only the first entry counts, so further RAM windows in the list are ignored; an empty list
    // gives 0.
    return texts.isEmpty() ? 0 : hexOf(texts.first());
}

int integerOf(const QString &key, int base)
{
    bool ok = false;
    const int value = McuInfo::getValueString(key).trimmed().toInt(&ok, base);
    return ok ? value : 0;
}

} // namespace

bool ArmProgrammingInfo::parseHex(const QString &text, uint32_t &value)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    bool ok = false;
    // On failure toUInt returns 0, so the caller's earlier value is overwritten even then. Empty
    // text, other characters and numbers above FFFFFFFF all fail.
    value = digits.toUInt(&ok, 16);
    return ok;
}

QList<uint32_t> ArmProgrammingInfo::parseHexList(const QStringList &texts, QStringList *unreadable)
{
    QList<uint32_t> values;
    for (const QString &text : texts) {
        uint32_t value = 0;
        if (parseHex(text, value))
            values << value;
        else if (unreadable)
            *unreadable << text;
    }
    return values;
}

ArmProgrammingInfo ArmProgrammingInfo::fromMcuInfo()
{
    ArmProgrammingInfo info;
    info.vendor = McuInfo::getValueString(QStringLiteral("Vendor"));
    info.name = McuInfo::getValueString(QStringLiteral("Name"));
    info.flashBase = hexOf(McuInfo::getValueString(QStringLiteral("Base Addr")));
    info.flashSize = hexOf(McuInfo::getValueString(QStringLiteral("Flash Size")));
    info.ramAddress = firstHexOf(QStringLiteral("RAM Addr"));
    // Address and size are taken from separate lists, so the first entries of both must describe
    // the same RAM window.
    info.ramSize = firstHexOf(QStringLiteral("RAM Size"));
    info.mcuIds
            = parseHexList(McuInfo::getValueList(QStringLiteral("MCU_ID")), &info.unreadableMcuIds);
    for (const QString &text : qAsConst(info.unreadableMcuIds))
        qCWarning(coreWarningCategory).noquote()
                << "The MCU_ID entry" << text << "is not a hexadecimal number and is ignored";
    info.algorithmPath = McuInfo::dataFilePath(QStringLiteral("Flash algorithm"));
    info.sectors = McuInfo::getValueList(QStringLiteral("Sectors"));
    // Base 8 makes the text 17 read as 15, while 8 is no octal digit and gives 0.
    info.prerequisite = integerOf(QStringLiteral("Prerequisite"), 8);
    info.unlockMode = integerOf(QStringLiteral("Unlock"), 10);
    return info;
}
