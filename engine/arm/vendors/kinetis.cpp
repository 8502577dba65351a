/*
 * Matches the configured part name against two identification words of the chip, and routes
 * connect and mass erase through KinetisCoresight. The name is split into series, family,
 * attributes and flash size, and each piece is held against its bits. The connect plan is handed
 * over before the base class connects.
 */
#include "arm/vendors/kinetis.h"

#include "arm/vendors/kinetiscoresight.h"
#include "base/logging.h"
#include "base/statustable.h"
#include "base/targetoptionsconnection.h"
#include "target/connectpurpose.h"

#include <QRegularExpression>
#include <QtEndian>

namespace {

// The expected FAMID (SIM_SDID bits 6:4 in place) for the family number, or -1 for none.
int expectedFamilyId(int n)
{
    // The tens digit selects the group, and within some groups the last digit changes the value.
    // Family 25 gives 0x30, family 22 gives (2 - 1) * 16 = 0x10.
    const int d = n / 10;
    const int odd = n & 1;
    if (d == 0)
        return -1;
    if (d < 5) {
        if (d == 1 && odd)
            return 0x20;
        if (n >= 20 && n <= 29 && odd)
            return 0x30;
        return (d - 1) * 16;
    }
    if (d == 5)
        return 0x60 + odd * 0x10;
    if (d == 6)
        return odd ? 0x20 : 0x40;
    // Tens digits 7, 8 and 9 give 0x50, 0x60 and 0x70. Larger ones exceed the 0x70 mask and cannot
    // match.
    return d * 16 - 32;
}

int seriesId(const QString &letters)
{
    if (letters.endsWith(QLatin1Char('L')))
        return 1;
    if (letters.endsWith(QLatin1Char('W')))
        return 5;
    if (letters.endsWith(QLatin1Char('V')))
        return 6;
    if (letters.endsWith(QLatin1Char('E')))
        return 2;
    return 0;
}

} // namespace

Kinetis::Kinetis(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
{
    // kinetisCoresight() casts without a check, so m_coresight must keep holding this type.
    m_coresight = std::make_unique<KinetisCoresight>(m_description);
}

Kinetis::~Kinetis() = default;

KinetisCoresight &Kinetis::kinetisCoresight() const
{
    return static_cast<KinetisCoresight &>(*m_coresight);
}

int Kinetis::connectTarget(int connectMode, QVersionNumber firmwareVersion)
{
    // KinetisCoresight::connect reads this plan, so it has to be set first. Any nonzero
    // connectMode forces the halt, whatever the option says.
    kinetisCoresight().setConnectPlan(optionValue(TargetOptionsConnection::CONNECTION, 0) != 0,
                                      optionValue(TargetOptionsConnection::HALT_ON_CONNECT, 0) != 0
                                              || connectMode != 0,
                                      connectMode == ConnectMode::ToWriteOrErase);
    return TargetProgrammingArm::connectTarget(connectMode, firmwareVersion);
}

bool Kinetis::matchPartNumber(const QString &mcuName, uint32_t sdid, uint32_t fcfg1)
{
    // A name such as MKL25Z128VLK4 splits into MKL, 25, Z, 128 and VLK4. The fourth group admits M
    // so that 1M0 stays in one piece.
    static const QRegularExpression pattern(
            QStringLiteral("(M\\D+)(\\d+)(\\D+)(\\d+[M\\d]*)(\\D*\\d+)"));
    const QRegularExpressionMatch match = pattern.globalMatch(mcuName).next();
    if (!match.hasMatch())
        return false;
    const QString series = match.captured(1);
    const int family = match.captured(2).toInt();
    const QString attributes = match.captured(3);
    const QString flashSize = match.captured(4);

    if (int((sdid >> 20) & 0xF) != seriesId(series))
        return false;
    // Either field is enough: the part is rejected only when both the family bits and the top four
    // bits of SDID disagree. A one-digit family expects -1, so for it only the top bits, which
    // must be 0, can match.
    if (int(sdid & 0x70) != expectedFamilyId(family) && int(sdid >> 28) != family / 10)
        return false;
    if (attributes.endsWith(QLatin1Char('X'), Qt::CaseInsensitive) && (fcfg1 >> 28) == 0)
        return false;
    static const QHash<QString, uint32_t> sizes = {
            {QStringLiteral("8"), 0x0},    {QStringLiteral("16"), 0x1},
            {QStringLiteral("32"), 0x3},   {QStringLiteral("64"), 0x5},
            {QStringLiteral("128"), 0x7},  {QStringLiteral("256"), 0x9},
            {QStringLiteral("512"), 0xB},  {QStringLiteral("1M0"), 0xD},
            {QStringLiteral("2M0"), 0xF}};
    const uint32_t pfsize = (fcfg1 >> 24) & 0xF;
    // A size of no table entry passes only with PFSIZE 0xF.
    return pfsize == 0xF || (sizes.contains(flashSize) && sizes.value(flashSize) == pfsize);
}

bool Kinetis::matchPartNumber(uint32_t sdid, uint32_t fcfg1) const
{
    return matchPartNumber(m_info.name, sdid, fcfg1);
}

int Kinetis::detectTarget(bool *recognized)
{
    *recognized = false;
    uint8_t sdid[4] = {};
    uint8_t fcfg1[4] = {};
    const int sdidStatus = m_coresight->readMemoryStatus(kSimSdid, sizeof sdid, sdid);
    const int status = m_coresight->readMemoryStatus(kSimFcfg1, sizeof fcfg1, fcfg1);
    *recognized = sdidStatus == 0 && status == 0
            && matchPartNumber(qFromLittleEndian<uint32_t>(sdid),
                               qFromLittleEndian<uint32_t>(fcfg1));
    return status;
}

int Kinetis::eraseChipMass()
{
    return kinetisCoresight().massErase() ? int(Status::Success) : int(Status::MassEraseFailed);
}

void Kinetis::prepareImage(QByteArray &code)
{
    // An image that ends before the security byte has nothing to change and is left alone.
    if (code.size() <= kFsecOffset)
        return;
    const uint8_t fsec = uint8_t(code.at(kFsecOffset));
    // Setting bits 5:4 keeps the other bits of the byte: 0xEE becomes 0xFE.
    if (((fsec >> 4) & 3) == 2)
        code[kFsecOffset] = char(fsec | 0x30);
}
