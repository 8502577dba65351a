/*
 * Loads the pointer of program and data memory directly instead of counting increments up to it;
 * other addresses still count up from the user ID start. Each load flushes the queue first, so
 * setting such an address also executes what was waiting.
 */
#include "pic/prog/proginterfacecommand_1.h"

#include "link/protocol/protocolconfigureicsp.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"

QList<int> ProgInterfaceCommand_1::requiredCommands() const
{
    return {LoadData,  ReadData, Increment,         BeginProgramming,
            BulkErase, RowErase, LoadConfiguration, LoadPc};
}

int ProgInterfaceCommand_1::loadPcAddress(uint32_t address)
{
    // What is queued was framed for 16-bit data: it goes out before the framing widens.
    if (m_protocol->queuedCommands() > 0) {
        const int status = flushQueue();
        if (status != 0)
            return status;
    }
    // A failed flush returns before this, with the 16-bit framing still in place.
    ProtocolConfigureIcsp wide(6, 24, 4, 7, 0, 0);
    m_protocol->configure(wide);
    auto transfer = makeProtocolTransfer1(1, 3);
    transfer->addRequest(kCommandData, code(LoadPc), address);
    // Sent at once, because the narrow framing is restored right after it.
    m_protocol->enqueue(transfer, true);
    ProtocolConfigureIcsp narrow(6, 16, 4, 7, 0, 0);
    m_protocol->configure(narrow);
    return 0;
}

int ProgInterfaceCommand_1::resetAddress()
{
    return loadPcAddress(sectionStart(CODE));
}

int ProgInterfaceCommand_1::setAddress(uint32_t address)
{
    if (inSection(CODE, address) || inSection(DATA, address))
        return loadPcAddress(address);
    loadConfiguration();
    const uint32_t base = sectionStart(USER_ID);
    // Guards the unsigned difference, which would wrap for an address below the start.
    queueIncrements(address >= base ? address - base : 0);
    return 0;
}
