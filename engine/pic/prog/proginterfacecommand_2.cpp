/*
 * Positions the pointer with one queued PC load for every address, so resetting it and entering
 * the configuration area are just loads of a section start; the erase, read and write sequences
 * come from ProgInterfaceCommand.
 */
#include "pic/prog/proginterfacecommand_2.h"

#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"

ProgInterfaceCommand_2::ProgInterfaceCommand_2(PicDeviceInfo *deviceInfo, QObject *parent)
    : ProgInterfaceCommand(deviceInfo, parent)
{
    m_transferWidth = 3;
    // The inherited queueExecutiveAccess sends this command and word.
    m_accessCommand = 196;
    m_accessWord = 0x7E31;
}

QList<int> ProgInterfaceCommand_2::requiredCommands() const
{
    return {LoadData, ReadData, Increment, BeginProgramming, BulkErase, RowErase, LoadPc};
}

void ProgInterfaceCommand_2::configureProtocol()
{
    configureEightBitCommands();
}

int ProgInterfaceCommand_2::setAddress(uint32_t address)
{
    return queueLoadPc(address);
}

int ProgInterfaceCommand_2::resetAddress()
{
    return setAddress(sectionStart(CODE));
}

void ProgInterfaceCommand_2::loadConfiguration()
{
    setAddress(sectionStart(USER_ID));
}
