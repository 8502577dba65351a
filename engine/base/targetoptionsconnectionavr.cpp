/*
 * Builds the connection options of AVR targets from the loaded MCU information. Protocols are the
 * listed names that match a fixed table, speeds come from two lists read side by side, and the
 * programming type depends on a flag. The constructor fills all of these before it loads the
 * stored choice, which is checked against them.
 */
#include "base/targetoptionsconnectionavr.h"

#include "base/logging.h"
#include "base/mcuinfo.h"

#include <algorithm>

namespace {

const QString kSettingsGroup = QStringLiteral("TargetOptionsConnectionAvr");

} // namespace

TargetOptionsConnectionAvr::TargetOptionsConnectionAvr(QObject *parent, const QString &settingsFile)
    : TargetOptionsConnection(parent, settingsFile)
{
    fillAvailableOptions();
    createOptionMap();
    createInfoMap();
    loadValues(kSettingsGroup);
}

TargetOptionsConnectionAvr::~TargetOptionsConnectionAvr()
{
    saveValues(kSettingsGroup);
}

void TargetOptionsConnectionAvr::fillAvailableOptions()
{
    addProtocols();
    addSpeeds();
    // Added before "Regular", so the 12 V entry is never the default and has to be chosen.
    if (McuInfo::isFlagSet(QStringLiteral("12V Programming Entry")))
        addValue(m_programmingTypeOption, QStringLiteral("12V Entry"), 1);
    addValue(m_programmingTypeOption, QStringLiteral("Regular"), 0);
}

// The entries of "Programming Protocol" that the probe speaks, as the information writes them.
void TargetOptionsConnectionAvr::addProtocols()
{
    static const QList<QPair<QString, int>> kProtocols{
            {QStringLiteral("UPDI"), 6},
            {QStringLiteral("PDI"), 7},
            {QStringLiteral("ISP"), 8},
            {QStringLiteral("JTAG"), 9},
    };
    const QStringList entries = McuInfo::getValueList(QStringLiteral("Programming Protocol"));
    for (const QString &entry : entries) {
        const QString text = entry.trimmed();
        for (const auto &protocol : kProtocols) {
            // Case and outer spaces are ignored, but the information's own spelling is kept as the
            // option text: " updi " is offered as "updi" with number 6. Entries outside the table
            // are dropped, and the last match becomes the default.
            if (text.compare(protocol.first, Qt::CaseInsensitive) == 0) {
                addValue(m_protocolOption, text, protocol.second);
                break;
            }
        }
    }
}

// "Showed Speeds" and "Achieved Speeds" are parallel lists: the clock texts and the same clocks
// in Hz. Only the entries present in both lists are offered, in the order of "Showed Speeds".
void TargetOptionsConnectionAvr::addSpeeds()
{
    const QStringList shown = McuInfo::getValueList(QStringLiteral("Showed Speeds"));
    const QStringList achieved = McuInfo::getValueList(QStringLiteral("Achieved Speeds"));
    if (shown.size() != achieved.size()) {
        qCWarning(coreWarningCategory,
                  "The MCU information lists %lld shown speeds and %lld achieved speeds; only "
                  "the pairs are offered",
                  static_cast<long long>(shown.size()), static_cast<long long>(achieved.size()));
    }
    // Walks backwards because addValue prepends. With three shown and two achieved speeds it
    // starts at index 1 and then adds index 0, so the first shown speed heads the list and is the
    // default. If either list is empty, the index starts at -1 and nothing is added.
    for (qsizetype i = std::min(shown.size(), achieved.size()) - 1; i >= 0; --i) {
        bool ok = false;
        const uint hertz = achieved.at(i).toUInt(&ok, 10);
        // A clock that does not parse as a decimal number is still offered, with 0 as its number.
        addValue(m_speedOption, shown.at(i), ok ? static_cast<int>(hertz) : 0);
    }
}

void TargetOptionsConnectionAvr::createOptionMap()
{
    mapProgrammingOptions();
}

void TargetOptionsConnectionAvr::createInfoMap()
{
    describeProgrammingOptions();
}
