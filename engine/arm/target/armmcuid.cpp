/*
 * Turns the identity in the loaded MCU information into an address, a mask and accepted values,
 * then checks a target against them. detect reads one word and accepts it only when the read
 * succeeded and the masked word is in the list. Missing fields are no error: the defaults stay in
 * place.
 */
#include "arm/target/armmcuid.h"

#include "target/flashalgo/armprogramminginfo.h"
#include "arm/dap/coresight.h"
#include "base/logging.h"
#include "base/mcuinfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

ArmMcuId ArmMcuId::fromMcuInfo()
{
    ArmMcuId id;
    // The list is never empty: without a usable value it stays {0}, which together with the
    // default mask 0 matches every word.
    id.values << 0;
    const QJsonValue value = McuInfo::getValue(QStringLiteral("MCU ID"));
    if (!value.isObject())
        return id;
    id.present = true;
    const QJsonObject object = value.toObject();
    ArmProgrammingInfo::parseHex(object.value(QLatin1String("address")).toString(), id.address);
    id.hasMask
            = ArmProgrammingInfo::parseHex(object.value(QLatin1String("mask")).toString(), id.mask);
    const QJsonValue values = object.value(QLatin1String("value"));
    QStringList texts;
    if (values.isArray()) {
        for (const QJsonValue &entry : values.toArray())
            texts << entry.toString();
    } else {
        // Kept only for a single text; with an array valueText stays empty.
        id.valueText = values.toString();
        texts << id.valueText;
    }
    const QList<uint32_t> parsed = ArmProgrammingInfo::parseHexList(texts);
    if (!parsed.isEmpty())
        id.values = parsed;
    return id;
}

bool ArmMcuId::matchesMasked(uint32_t word) const
{
    for (const uint32_t value : values) {
        // Only the word is masked: with mask 0xFFF, word 0x12345678 gives 0x678 and matches value
        // 0x678, while a value of 0x5678 could never match.
        if ((word & mask) == value)
            return true;
    }
    return false;
}

QString ArmMcuId::looseIdentityWarning() const
{
    if (!present)
        return QStringLiteral("The MCU information has no MCU ID: any part is accepted");
    if (!hasMask || mask == 0)
        return QStringLiteral("The MCU ID of the MCU information has no mask: any part is "
                              "accepted");
    return QString();
}

int ArmMcuId::readWord(Coresight &coresight, uint32_t address, uint32_t &word)
{
    uint8_t bytes[4] = {};
    const int status = coresight.readMemoryStatus(address, sizeof bytes, bytes);
    word = status == 0 ? qFromLittleEndian<uint32_t>(bytes) : 0;
    return status;
}

int ArmMcuId::detect(Coresight &coresight, bool *recognized) const
{
    uint32_t word = 0;
    // The status has to be checked along with the match, because a failed read leaves 0 in the
    // word and 0 may be an accepted value.
    const int status = readWord(coresight, address, word);
    *recognized = status == 0 && matchesMasked(word);
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("Identity 0x%1 at 0x%2: %3")
                       .arg(word, 8, 16, QLatin1Char('0'))
                       .arg(address, 8, 16, QLatin1Char('0'))
                       .arg(*recognized ? QStringLiteral("recognized")
                                        : QStringLiteral("not recognized"));
    return status;
}
