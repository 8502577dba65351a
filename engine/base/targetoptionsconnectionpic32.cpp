/*
 * Offers the connection choices of these parts and keeps the chosen values between runs: the
 * constructor fills choices and maps, then loads the stored values over them, and the destructor
 * saves them under the same group.
 */
#include "base/targetoptionsconnectionpic32.h"

namespace {

const QString kSettingsGroup = QStringLiteral("TargetOptionsConnectionPic32");

} // namespace

TargetOptionsConnectionPic32::TargetOptionsConnectionPic32(QObject *parent,
                                                           const QString &settingsFile)
    : TargetOptionsConnection(parent, settingsFile)
{
    // Called from a constructor, so these run this class's versions even for an object of a
    // further derived class.
    fillAvailableOptions();
    createOptionMap();
    createInfoMap();
    loadValues(kSettingsGroup);
}

TargetOptionsConnectionPic32::~TargetOptionsConnectionPic32()
{
    saveValues(kSettingsGroup);
}

void TargetOptionsConnectionPic32::fillAvailableOptions()
{
    addValue(m_protocolOption, QStringLiteral("4-wire EJTAG"), 4);
    addValue(m_protocolOption, QStringLiteral("2-wire EJTAG"), 5);
    addStandardSpeeds();
    addValue(m_programmingTypeOption, QStringLiteral("With Executive"), 1);
}

void TargetOptionsConnectionPic32::createOptionMap()
{
    mapProgrammingOptions();
}

void TargetOptionsConnectionPic32::createInfoMap()
{
    describeProgrammingOptions();
}
