/*
 * Works out whether an identity word read from a chip fits the loaded MCU information. The JSON
 * values first become an address, a mask and a list of accepted ids; the word is then fetched
 * through a reader callback the caller supplies, and last it is masked and looked up in the list.
 * No state is kept here, so the caller carries the Expected value and the identity from one step
 * to the next.
 */
#include "arm/vendors/stmidentity.h"

#include "target/flashalgo/armprogramminginfo.h"
#include "base/mcuinfo.h"

#include <QJsonObject>

namespace {

struct IdentityRegister
{
    uint32_t address;
    int shift;
};

// In the order they are tried; each gives a 12-bit device id.
constexpr IdentityRegister kIdentityRegisters[] = {
        {0xE0042000, 0},
        {0x40015800, 0},
        {0x40004000, 12},
        {0x5C001000, 0},
};
// Applied after the shift: 0x10006413 with shift 0 gives 0x413, and 0x00413000 with shift 12 gives
// 0x413 too.
constexpr uint32_t kDeviceIdMask = 0xFFF;

// An absent or unreadable member reads as 0.
bool hexMember(const QJsonObject &object, const char *key, uint32_t &value)
{
    const bool ok
            = ArmProgrammingInfo::parseHex(object.value(QLatin1String(key)).toString(), value);
    if (!ok)
        value = 0;
    return ok;
}

} // namespace

StmIdentity::Expected StmIdentity::expected(const QJsonValue &mcuId, const QStringList &mcuIdList)
{
    Expected e;
    QStringList unreadable;
    e.mcuIds = ArmProgrammingInfo::parseHexList(mcuIdList, &unreadable);
    for (const QString &text : qAsConst(unreadable))
        e.warnings << QStringLiteral("The MCU_ID entry \"%1\" is not a hexadecimal number and is "
                                     "ignored")
                              .arg(text);
    if (e.mcuIds.isEmpty())
        e.warnings << QStringLiteral("The MCU information lists no MCU_ID: no part is recognized");

    if (!mcuId.isObject()) {
        // No identity entry: the identity registers are tried and their 12-bit device id
        // compared.
        e.warnings << QStringLiteral("The MCU information has no MCU ID: the STM32 identity "
                                     "registers are read and their device id compared");
        // The defaults stay in place here: address 0 sends readIdentity() through the register
        // table, and mask 0xFFF keeps the 12 id bits.
        return e;
    }
    const QJsonObject object = mcuId.toObject();
    uint32_t accessPort = 0;
    hexMember(object, "address", e.address);
    hexMember(object, "access_port", accessPort);
    e.accessPort = uint8_t(accessPort);
    // A missing mask has replaced the 0xFFF default with 0 by now, so isRecognized() looks up 0.
    if (!hexMember(object, "mask", e.mask))
        e.warnings << QStringLiteral("The MCU ID of the MCU information has no mask: the masked "
                                     "identity is 0 whatever the part");
    return e;
}

StmIdentity::Expected StmIdentity::expectedFromMcuInfo()
{
    return expected(McuInfo::getValue(QStringLiteral("MCU ID")),
                    McuInfo::getValueList(QStringLiteral("MCU_ID")));
}

int StmIdentity::readIdentity(uint32_t address, const WordReader &read, uint32_t &identity)
{
    identity = 0;
    if (address != 0) {
        const int status = read(address, identity);
        if (status != 0)
            identity = 0;
        return status;
    }
    int status = 0;
    // A failed read does not end the search, because a register may be absent on this series. A
    // later success therefore replaces an earlier error status, and a zero id counts as no answer.
    for (const IdentityRegister &r : kIdentityRegisters) {
        uint32_t word = 0;
        status = read(r.address, word);
        identity = status == 0 ? (word >> r.shift) & kDeviceIdMask : 0;
        if (identity != 0)
            break;
    }
    return status;
}

bool StmIdentity::isRecognized(uint32_t identity, const Expected &expected)
{
    // Only the identity is masked, not the list: an entry with bits outside the mask can never
    // match.
    return expected.mcuIds.contains(identity & expected.mask);
}
