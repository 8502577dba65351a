/*
 * Chooses an identity register by the prefix of the part name, then recognizes the part when the
 * word read there, with its revision bits cleared, is in the list of known IDs. The constructor
 * makes the choice once; detectTarget only uses the stored address and mask.
 */
#include "arm/vendors/sam.h"

#include "arm/target/armmcuid.h"
#include "arm/dap/coresight.h"
#include "base/logging.h"

namespace {

constexpr uint32_t kDieAndRevision = 0x0000FF00; // DSU DID bits 15:8
constexpr uint32_t kVersion = 0x0000000F; // CHIPID CIDR bits 3:0

struct SeriesGroup
{
    // Unused places hold nullptr, which the search skips.
    const char *prefixes[5];
    uint32_t address;
    uint32_t cleared;
};

// Tested in this order; a later match replaces an earlier one.
const SeriesGroup kGroups[] = {
        {{"ATSAMD", "ATSAMC", "ATSAML2", "PIC32CM", nullptr}, SAM::kDsuDid, kDieAndRevision},
        {{"ATSAM3", "ATSAMV7", "ATSAME7", "ATSAMS7", nullptr}, SAM::kChipIdCidr, kVersion},
        {{"ATSAM4S", "ATSAM4E", "ATSAM4N", "ATSAMG5", "ATSAM4L"}, SAM::kChipIdCidrSam4, kVersion},
        {{"PIC32CX", "ATSAME5", "ATSAMD5", nullptr, nullptr}, SAM::kDsuDid, kDieAndRevision},
};

} // namespace

SAM::SAM(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
{
    m_coresight->setIrLengths(QByteArray::fromHex("0405"));
    // There is no early exit, so each prefix is tried. A name starting with "ATSAMD5" matches
    // "ATSAMD" in the first group and "ATSAMD5" in the last; both give the same register and mask.
    for (const SeriesGroup &group : kGroups) {
        for (const char *prefix : group.prefixes) {
            if (prefix && mcuName.startsWith(QLatin1String(prefix), Qt::CaseSensitive)) {
                m_identityAddress = group.address;
                m_clearedBits = group.cleared;
            }
        }
    }
    if (m_identityAddress == 0)
        qCWarning(coredllCategory).noquote() << mcuName
                        + QStringLiteral(": no identity register is known for this series: "
                                         "the part is not recognized");
}

SAM::~SAM() = default;

int SAM::detectTarget(bool *recognized)
{
    *recognized = false;
    if (m_identityAddress == 0)
        return 0;
    uint32_t word = 0;
    const int status = ArmMcuId::readWord(*m_coresight, m_identityAddress, word);
    // With bits 15:8 cleared, 0x60060305 is looked up as 0x60060005, so one list entry covers the
    // different revisions of a part. The lookup counts only if the read succeeded.
    const uint32_t identity = word & ~m_clearedBits;
    *recognized = status == 0 && m_info.mcuIds.contains(identity);
    qCDebug(coredllCategory).noquote() << QStringLiteral("Identity 0x%1 at 0x%2, looked up as 0x%3")
                                                  .arg(word, 8, 16, QLatin1Char('0'))
                                                  .arg(m_identityAddress, 8, 16, QLatin1Char('0'))
                                                  .arg(identity, 8, 16, QLatin1Char('0'));
    return status;
}
