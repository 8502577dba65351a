/*
 * Describes a JTAG chain of two instruction registers, 4 and 5 bits long, and answers the identity
 * question without accessing the chip.
 */
#include "arm/vendors/fm.h"

#include "arm/dap/coresight.h"
#include "base/logging.h"

FM::FM(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
{
    m_coresight->setIrLengths(QByteArray::fromHex("0405"));
}

FM::~FM() = default;

int FM::detectTarget(bool *recognized)
{
    qCWarning(coredllCategory).noquote()
            << m_info.name + QStringLiteral(": FM parts are not identified: any part is accepted");
    *recognized = true;
    return 0;
}
