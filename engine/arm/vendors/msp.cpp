/*
 * Sets up a chain with one 4-bit instruction register and leaves identification to an ArmMcuId,
 * whose warning about a loose identity is logged once, at construction.
 */
#include "arm/vendors/msp.h"

#include "arm/dap/coresight.h"
#include "base/logging.h"

MSP::MSP(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
    , m_mcuId(ArmMcuId::fromMcuInfo())
{
    m_coresight->setIrLengths(QByteArray::fromHex("04"));
    const QString warning = m_mcuId.looseIdentityWarning();
    if (!warning.isEmpty())
        qCWarning(coredllCategory).noquote() << mcuName + QStringLiteral(": ") + warning;
}

MSP::~MSP() = default;

int MSP::detectTarget(bool *recognized)
{
    return m_mcuId.detect(*m_coresight, recognized);
}
