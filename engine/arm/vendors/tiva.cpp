/*
 * Identifies a part from two device identification words read over the debug link after a short
 * settling delay. The second word alone decides the match.
 */
#include "arm/vendors/tiva.h"

#include "arm/target/armmcuid.h"
#include "arm/dap/coresight.h"
#include "base/logging.h"

#include <QThread>

namespace {
// The system control block answers only a little after the debug connect.
constexpr unsigned long kSettleMs = 10;
} // namespace

Tiva::Tiva(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
{
    m_coresight->setIrLengths(QByteArray::fromHex("04"));
}

Tiva::~Tiva() = default;

int Tiva::detectTarget(bool *recognized)
{
    QThread::msleep(kSettleMs);
    uint32_t did0 = 0;
    uint32_t did1 = 0;
    // The status is dropped on purpose of the result: DID0 only goes to the log line.
    ArmMcuId::readWord(*m_coresight, kDid0, did0);
    const int status = ArmMcuId::readWord(*m_coresight, kDid1, did1);
    // For example, a DID1 of 0x10A1606E gives part number 0xA1.
    const uint32_t partNumber = (did1 >> 16) & 0xFF;
    *recognized = status == 0 && m_info.mcuIds.contains(partNumber);
    qCDebug(coredllCategory).noquote() << QStringLiteral("DID0 0x%1, part number 0x%2")
                                                  .arg(did0, 8, 16, QLatin1Char('0'))
                                                  .arg(partNumber, 2, 16, QLatin1Char('0'));
    return status;
}
