/*
 * Keeps in one place the texts and output numbers that board pages have in common, so that they
 * agree on wording and on the keys of their rows. The inline constants are one object each, shared
 * by the source files that include them.
 */
#pragma once

#include <QString>
#include <QStringList>

// Texts the board outputs pages share: the value dialogs' messages, the charging choices and the
// help keywords.
namespace PowerBoardTexts {

inline const QString kBoardVoltageMessage = QStringLiteral(
        "Set voltage for target board (V).\n\nPlease check electrical characteristics for your "
        "target board,\nand make sure that applied voltage will not harm your components.");
inline const QString kVoltageReferenceMessage = QStringLiteral(
        "Set voltage reference for target board (V).\n\nPlease check electrical characteristics "
        "for your target board,\nand make sure that applied voltage will not harm your "
        "components.");
inline const QString kChargingCurrentMessage = QStringLiteral(
        "Set current for target board battery charger (mA).\n\nPlease check electrical "
        "characteristics for your battery,\nand make sure that charging current will not harm "
        "it.");
inline const QString kFixedBoardVoltageMessage = QStringLiteral(
        "Set voltage for target board (V).\n\nThis target board does not allow changing supply "
        "voltage.\nBoard voltage has a constant value of 3.3V.");

inline const QString kChargingLow = QStringLiteral("100");
inline const QString kChargingHigh = QStringLiteral("500 (200 if external power supply used)");
// Low comes first, so index 0 is 100 mA and index 1 the high current. The Alderboard page reports
// the active choice with these same constants, so the wording stays identical in both uses.
inline QStringList chargingChoices()
{
    return {kChargingLow, kChargingHigh};
}

inline const QString kBoardVoltageLabel = QStringLiteral("Board Voltage (V):");
inline const QString kChargingCurrentLabel = QStringLiteral("Charging Current (mA):");

// "board_voltage_rowanBoard" becomes "brisktap_suite.htm#board_voltage_rowanBoard"; the anchor
// must be null-terminated Latin-1.
inline QString helpKeyword(const char *anchor)
{
    return QStringLiteral("brisktap_suite.htm#") + QLatin1String(anchor);
}

} // namespace PowerBoardTexts

// Output ids of the board pages.
namespace PowerOutputId {
// The same numbers as kBoardTargetOutput, kChargingOutput and kVtrefOutput in
// PowerBoardTargetWidget.
constexpr int kBoardSupply = 13;
constexpr int kChargingCurrent = 16;
constexpr int kVoltageReference = 17;
} // namespace PowerOutputId
