/*
 * Recognizes a part by one word of its memory. The constructor takes the expected identity from
 * the MCU information and forces a full 32-bit mask, then detection leaves the read and the
 * comparison to that identity object.
 */
#include "arm/vendors/nuvoton.h"

#include "arm/dap/coresight.h"
#include "base/logging.h"

NUVOTON::NUVOTON(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
    , m_mcuId(ArmMcuId::fromMcuInfo())
{
    m_coresight->setIrLengths(QByteArray::fromHex("0405"));
    m_mcuId.mask = 0xFFFFFFFF;
    m_mcuId.hasMask = true;
    if (!m_mcuId.present)
        qCWarning(coredllCategory).noquote() << mcuName
                        + QStringLiteral(": the MCU information has no MCU ID: the word at "
                                         "address 0 is compared with 0");
}

NUVOTON::~NUVOTON() = default;

int NUVOTON::detectTarget(bool *recognized)
{
    return m_mcuId.detect(*m_coresight, recognized);
}
