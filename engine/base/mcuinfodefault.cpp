/*
 * Makes up a minimal information object for an MCU from its name alone. getDefaultInformation
 * matches the name against the prefix table that the constructor fills, and createInformation then
 * writes the keys of the family found, handing AVR names to addAvrKeys. The object carries
 * programming options but no addresses or memory sizes, so a MemoryDescriptor built on an ARM one
 * ends up with no sections. A name that matches no prefix is treated as ARM.
 */
#include "base/mcuinfodefault.h"

#include <QJsonArray>

namespace {

// Flags are stored as text, not as JSON booleans, because McuInfo::isFlagSet reads the text of a
// key as a decimal number.
const QString kOne = QStringLiteral("1");

QJsonArray toJsonArray(const QStringList &texts)
{
    return QJsonArray::fromStringList(texts);
}

void addAvrKeys(QJsonObject &info, const QString &mcuName)
{
    // Unlike the tests in createInformation, these ignore letter case, which is what lets the
    // "Atmega" spelling below match "ATmega328P".
    auto startsWith = [&mcuName](const char *prefix) {
        return mcuName.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };

    QStringList protocols;
    bool lowerClocks = false;
    if (startsWith("AT90") || startsWith("Atmega")) {
        protocols = {QStringLiteral("ISP"), QStringLiteral("JTAG")};
        lowerClocks = true;
    } else if (startsWith("ATtiny")) {
        protocols = {QStringLiteral("ISP"), QStringLiteral("UPDI")};
        lowerClocks = true;
    } else if (startsWith("ATxmega")) {
        protocols = {QStringLiteral("PDI")};
    }
    // A name that came here through the plain "AVR" prefix, such as "AVR128DA48", matches no
    // branch above; the key is then left out instead of holding an empty array.
    if (!protocols.isEmpty())
        info.insert(QStringLiteral("Programming Protocol"), toJsonArray(protocols));

    // The two lists run in parallel: each label in shown belongs to the number at the same index
    // in achieved, so both must be extended together. "ATmega328P" gets eight pairs starting with
    // "16 KHz" and "16000"; "ATxmega128A1" gets five, starting with "500 KHz" and "500000".
    QStringList shown;
    QStringList achieved;
    if (lowerClocks) {
        shown << QStringLiteral("16 KHz") << QStringLiteral("100 KHz") << QStringLiteral("250 KHz");
        achieved << QStringLiteral("16000") << QStringLiteral("100000") << QStringLiteral("250000");
    }
    shown << QStringLiteral("500 KHz") << QStringLiteral("1 MHz") << QStringLiteral("2 MHz")
          << QStringLiteral("4 MHz") << QStringLiteral("8 MHz");
    achieved << QStringLiteral("500000") << QStringLiteral("1000000") << QStringLiteral("2000000")
             << QStringLiteral("4000000") << QStringLiteral("8000000");
    info.insert(QStringLiteral("Showed Speeds"), toJsonArray(shown));
    info.insert(QStringLiteral("Achieved Speeds"), toJsonArray(achieved));
}

} // namespace

McuInfoDefault::McuInfoDefault(QObject *parent)
    : QObject(parent)
{
    // The order of these inserts does not matter, since QMap sorts its keys, but ARM is searched
    // first. Its PIC prefix therefore has to stay as narrow as "PIC32C": a plain "PIC32" here
    // would take the "PIC32M" parts away from their own family.
    m_prefixes.insert(QStringLiteral("ARM"),
                      {QStringLiteral("STM32"), QStringLiteral("MK"), QStringLiteral("TM4"),
                       QStringLiteral("ATSAM"), QStringLiteral("LM4"), QStringLiteral("PIC32C"),
                       QStringLiteral("MSP32"), QStringLiteral("RENESAS"),
                       QStringLiteral("NUVOTON"), QStringLiteral("INFINEON"),
                       QStringLiteral("GIGADEVICE"), QStringLiteral("SILABS")});
    m_prefixes.insert(QStringLiteral("AVR"),
                      {QStringLiteral("ATmega"), QStringLiteral("ATXmega"),
                       QStringLiteral("ATtiny"), QStringLiteral("AT90"), QStringLiteral("AVR")});
    m_prefixes.insert(QStringLiteral("PIC"),
                      {QStringLiteral("PIC10"), QStringLiteral("PIC12"), QStringLiteral("PIC16"),
                       QStringLiteral("PIC18F")});
    m_prefixes.insert(QStringLiteral("PIC32"), {QStringLiteral("PIC32M")});
    m_prefixes.insert(QStringLiteral("RISCV"), {QStringLiteral("GD32VF")});
    m_prefixes.insert(QStringLiteral("dsPIC"),
                      {QStringLiteral("dsPIC"), QStringLiteral("PIC24"), QStringLiteral("PIC33")});
}

QJsonObject McuInfoDefault::getDefaultInformation(const QString &mcuName) const
{
    // The first prefix that fits wins. "pic24fj64" passes ARM, AVR, PIC, PIC32 and RISCV without a
    // match and is taken by dsPIC.
    for (auto family = m_prefixes.cbegin(); family != m_prefixes.cend(); ++family) {
        for (const QString &prefix : family.value()) {
            if (mcuName.startsWith(prefix, Qt::CaseInsensitive))
                return createInformation(family.key(), mcuName);
        }
    }
    // An empty name ends here too, as it starts with none of the prefixes.
    return createInformation(QStringLiteral("ARM"), mcuName);
}

// The architecture must be spelled exactly like a key of m_prefixes; another text gives an object
// with only the three keys set first.
QJsonObject McuInfoDefault::createInformation(const QString &architecture,
                                              const QString &mcuName) const
{
    QJsonObject info{{QStringLiteral("Architecture"), architecture},
                     {QStringLiteral("Name"), mcuName},
                     {QStringLiteral("Supported"), false}};

    // The name tests inside a family keep letter case, unlike the family guess.
    if (architecture == QLatin1String("ARM")) {
        info.insert(QStringLiteral("SWD"), kOne);
        info.insert(QStringLiteral("JTAG"), kOne);
        // Letter case decides here: "STM32F103" gets this flag and "Unlock" below, while
        // "stm32f103" is ARM as well but gets neither.
        if (mcuName.startsWith(QLatin1String("STM32")) || mcuName.startsWith(QLatin1String("MK")))
            info.insert(QStringLiteral("Under reset"), kOne);
        if (mcuName.startsWith(QLatin1String("STM32")))
            info.insert(QStringLiteral("Unlock"), kOne);
        info.insert(QStringLiteral("Sector erase"), kOne);
        info.insert(QStringLiteral("CRC"), kOne);
    } else if (architecture == QLatin1String("PIC")) {
        // One value serves both entry keys: "0" for a name that starts with "PIC18FJ", "1" for
        // others such as "PIC18F4550".
        const QString vppVdd
                = mcuName.startsWith(QLatin1String("PIC18FJ")) ? QStringLiteral("0") : kOne;
        info.insert(QStringLiteral("Vpp First Entry Programming Type"), vppVdd);
        info.insert(QStringLiteral("Vdd First Entry Programming Type"), vppVdd);
        info.insert(QStringLiteral("Low-Voltage Programming Type"), kOne);
    } else if (architecture == QLatin1String("AVR")) {
        addAvrKeys(info, mcuName);
    } else if (architecture == QLatin1String("dsPIC")) {
        info.insert(QStringLiteral("Vdd First Entry Programming Type"), QStringLiteral("4"));
    } else if (architecture == QLatin1String("PIC32")) {
        info.insert(QStringLiteral("Sector erase"), kOne);
    } else if (architecture == QLatin1String("RISCV")) {
        info.insert(QStringLiteral("RISC_JTAG"), kOne);
        info.insert(QStringLiteral("Under reset"), kOne);
        info.insert(QStringLiteral("Sector erase"), kOne);
        info.insert(QStringLiteral("CRC"), kOne);
    }
    return info;
}
