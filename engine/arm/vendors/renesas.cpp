/*
 * Recognizes a part by the name stored in its own memory. The constructor installs a Renesas debug
 * port and keeps the address and the expected name; detection reads the text area, normalizes it
 * with nameFromArea and compares.
 */
#include "arm/vendors/renesas.h"

#include "arm/target/armmcuid.h"
#include "base/logging.h"
#include "arm/vendors/renesascoresight.h"

RENESAS::RENESAS(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
{
    // Replaces the port before the IR lengths are set, as they would otherwise go to the discarded
    // object. The static_cast in renesasCoresight relies on this type.
    m_coresight = std::make_unique<RenesasCoresight>(m_description);
    m_coresight->setIrLengths(QByteArray::fromHex("0405"));
    const ArmMcuId id = ArmMcuId::fromMcuInfo();
    m_nameAddress = id.address;
    m_expectedName = id.valueText;
    if (m_expectedName.isEmpty())
        qCWarning(coredllCategory).noquote() << mcuName
                        + QStringLiteral(": the MCU ID of the MCU information names no part: "
                                         "no part is recognized");
}

RENESAS::~RENESAS() = default;

RenesasCoresight &RENESAS::renesasCoresight() const
{
    return static_cast<RenesasCoresight &>(*m_coresight);
}

// "AB 12" followed by NUL bytes gives "AB12"; without a NUL the whole area is used.
QString RENESAS::nameFromArea(const QByteArray &area)
{
    const int end = area.indexOf('\0');
    QString name = QString::fromLatin1(end < 0 ? area : area.left(end));
    name.remove(QLatin1Char(' '));
    return name;
}

int RENESAS::detectTarget(bool *recognized)
{
    *recognized = false;
    QByteArray area(kNameLength, '\0');
    const int status = m_coresight->readMemoryStatus(m_nameAddress, uint32_t(area.size()),
                                                     reinterpret_cast<uint8_t *>(area.data()));
    // A failed read yields an empty name, which never matches.
    const QString name = status == 0 ? nameFromArea(area) : QString();
    *recognized = !name.isEmpty() && name == m_expectedName;
    qCDebug(coredllCategory).noquote() << QStringLiteral("Part name \"%1\"").arg(name);
    return status;
}
