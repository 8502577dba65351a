#pragma once

#include "base/brisktapcore_global.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// The identity check of the STM32 parts, apart from the target: where the identity word is read,
// and whether a word read names the part the MCU information describes.
//
// The debug identity register (DBGMCU_IDCODE) keeps the device id in bits 11:0; it sits at
// 0xE0042000 on most series, at 0x40015800 on the Cortex-M0/M0+ series, and at 0x5C001000 on the
// dual-core series; one series keeps the id in bits 23:12 of the word at 0x40004000.
class BRISKTAP_CORE_EXPORT StmIdentity
{
public:
    // What the MCU information says: the "MCU ID" object (address, access port, mask as
    // hexadecimal texts) and the "MCU_ID" list of accepted identities.
    struct Expected
    {
        uint32_t address = 0; // 0: try the STM32 identity registers in turn
        uint8_t accessPort = 0;
        uint32_t mask = 0xFFF;
        QList<uint32_t> mcuIds;
        // Why the check may not tell this part from others; the caller logs them as warnings.
        QStringList warnings;
    };

    // `mcuId` is the value of "MCU ID" (null when absent), `mcuIdList` the "MCU_ID" texts.
    static Expected expected(const QJsonValue &mcuId, const QStringList &mcuIdList);
    // The same from the MCU information loaded in McuInfo.
    static Expected expectedFromMcuInfo();

    // Reads one 32-bit word of target memory; returns the access status (0 success).
    using WordReader = std::function<int(uint32_t address, uint32_t &word)>;
    // The identity word: the word at `address` when it is not 0; otherwise the first non-zero
    // device id of the STM32 identity registers in turn. The status is that of the last read;
    // `identity` is 0 when no read gave one.
    static int readIdentity(uint32_t address, const WordReader &read, uint32_t &identity);

    // The part is recognized when its identity, masked, is one of the accepted identities.
    static bool isRecognized(uint32_t identity, const Expected &expected);
};
