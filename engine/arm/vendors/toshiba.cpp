/*
 * Identifies a part by running its flash algorithm's init command on the target and reading the
 * parameter block back from target memory. One status runs through load, execution and read-back,
 * so a failed step skips those after it and the part is not recognized.
 */
#include "arm/vendors/toshiba.h"

#include "arm/dap/coresight.h"
#include "base/logging.h"

TOSHIBA::TOSHIBA(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
{
    m_coresight->setIrLengths(QByteArray::fromHex("0405"));
}

TOSHIBA::~TOSHIBA() = default;

int TOSHIBA::detectTarget(bool *recognized)
{
    *recognized = false;
    m_timeLimitMs = kIdentityLimitMs;
    // An algorithm that cannot be loaded and checked must not run: the identity stays 0.
    int status = loadAlgorithm();
    uint32_t identity = 0;
    if (status == 0) {
        setCommand(RamAlgorithmParameters::Init);
        // Zeroed before the run so that the host's copy holds no result of an earlier command.
        m_parameters.result = 0;
        status = executeAlgorithm();
    }
    if (status == 0) {
        QByteArray block(RamAlgorithmParameters::kSize, '\0');
        status = m_coresight->readMemoryStatus(m_algorithm.descriptor().parameterBlockAddress,
                                               uint32_t(block.size()),
                                               reinterpret_cast<uint8_t *>(block.data()));
        // Parsed into a separate object, which leaves m_parameters as it was set up for the run.
        RamAlgorithmParameters after;
        if (status == 0 && RamAlgorithmParameters::fromBytes(block, after))
            identity = after.result;
    }
    *recognized = status == 0 && m_info.mcuIds.contains(identity);
    qCDebug(coredllCategory).noquote() << QStringLiteral("Identity from the flash algorithm: 0x%1")
                                                  .arg(identity, 8, 16, QLatin1Char('0'));
    return status;
}
