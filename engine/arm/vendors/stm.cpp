/*
 * Checks the debug identity of the chip against the values expected from the MCU information. The
 * constructor loads those values and logs their warnings; detectTarget supplies the memory read
 * that StmIdentity uses to fetch the identity.
 */
#include "arm/vendors/stm.h"

#include "arm/dap/coresight.h"
#include "base/logging.h"

#include <QtEndian>

STM::STM(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
    , m_expected(StmIdentity::expectedFromMcuInfo())
{
    m_coresight->setIrLengths(QByteArray::fromHex("0405"));
    for (const QString &warning : qAsConst(m_expected.warnings))
        qCWarning(coredllCategory).noquote() << mcuName + QStringLiteral(":") << warning;
}

STM::~STM() = default;

int STM::detectTarget(bool *recognized)
{
    *recognized = false;
    // The identity may sit behind another access port than the core, so the port is selected
    // before the read.
    m_coresight->selectAp(m_expected.accessPort);
    const auto readWord = [this](uint32_t address, uint32_t &word) {
        uint8_t bytes[4] = {};
        const int status = m_coresight->readMemoryStatus(address, sizeof bytes, bytes);
        word = qFromLittleEndian<uint32_t>(bytes);
        return status;
    };
    uint32_t identity = 0;
    const int status = StmIdentity::readIdentity(m_expected.address, readWord, identity);
    // Runs before the status is examined, so a failed read also returns to the current core.
    m_coresight->selectCore(-1);
    *recognized = status == 0 && StmIdentity::isRecognized(identity, m_expected);
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("Identity 0x%1: %2")
                       .arg(identity, 0, 16)
                       .arg(*recognized ? QStringLiteral("recognized")
                                        : QStringLiteral("not recognized"));
    return status;
}
