/*
 * The identity is taken once, at construction, so the MCU information must be loaded before then;
 * detectTarget compares the target's word with that stored copy.
 */
#include "silabs.h"

#include "coresight.h"
#include "logging.h"

SILABS::SILABS(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
    , m_mcuId(ArmMcuId::fromMcuInfo())
{
    m_coresight->setIrLengths(QByteArray::fromHex("0405"));
    const QString warning = m_mcuId.looseIdentityWarning();
    if (!warning.isEmpty())
        qCWarning(coredllCategory).noquote() << mcuName + QStringLiteral(": ") + warning;
}

SILABS::~SILABS() = default;

int SILABS::detectTarget(bool *recognized)
{
    return m_mcuId.detect(*m_coresight, recognized);
}
