/*
 * Takes the expected identity from the MCU information at construction and leaves the whole check
 * to ArmMcuId, so that information must be loaded before an object is made.
 */
#include "arm/vendors/xmc.h"

#include "arm/dap/coresight.h"
#include "base/logging.h"

XMC::XMC(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
    , m_mcuId(ArmMcuId::fromMcuInfo())
{
    m_coresight->setIrLengths(QByteArray::fromHex("0405"));
    const QString warning = m_mcuId.looseIdentityWarning();
    if (!warning.isEmpty())
        qCWarning(coredllCategory).noquote() << mcuName + QStringLiteral(": ") + warning;
}

XMC::~XMC() = default;

int XMC::detectTarget(bool *recognized)
{
    return m_mcuId.detect(*m_coresight, recognized);
}
