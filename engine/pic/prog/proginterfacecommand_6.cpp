/*
 * Erases two fixed spaces and writes configuration words, each operation as one transfer run at
 * once rather than queued. Reads go straight to the general PIC8 routine.
 */
#include "pic/prog/proginterfacecommand_6.h"

#include "link/protocol/protocoltransfer1.h"
#include "base/memorybuffer.h"

int ProgInterfaceCommand_6::bulkErase()
{
    auto transfer = makeProtocolTransfer1(1, 3);
    for (const uint32_t space : {kConfigurationSpace, kDataMemorySpace}) {
        // The wait travels behind its own erase command, so the second space is addressed only
        // after the first has had its 75 ms.
        transfer->addRequest(kCommandData, code(LoadPc), space);
        transfer->addRequest(kCommand, code(BulkErase), 0);
        transfer->addRequest(kWait, 0, kBulkEraseUs);
    }
    return execute(transfer);
}

int ProgInterfaceCommand_6::writeConfig(MemoryBuffer *buffer)
{
    const QList<uint16_t> words = bytesToWords(buffer->getData());
    setAddress(sectionStart(CONFIG));
    auto transfer = makeProtocolTransfer1(1, 3);
    for (const uint16_t word : words)
        addProgramWord(*transfer, word);
    return execute(transfer);
}

QByteArray ProgInterfaceCommand_6::readRange(uint32_t address, uint32_t length)
{
    return ProgrammingInterfacePic8::readRange(address, length);
}
