/*
 * Writes program memory in latched blocks with a fixed wait, while configuration and user IDs go
 * through the base word-by-word writer. Blocks are only queued here, so their failures show when
 * the queue runs.
 */
#include "pic/prog/proginterfacecommand_7.h"

#include "link/protocol/protocoltransfer1.h"
#include "base/statustable.h"

ProgInterfaceCommand_7::ProgInterfaceCommand_7(PicDeviceInfo *deviceInfo, QObject *parent)
    : ProgInterfaceCommand_4(deviceInfo, parent)
{
    m_writeBufferFailure = Status::Failed;
}

int ProgInterfaceCommand_7::writeConfig(MemoryBuffer *buffer)
{
    setAddress(sectionStart(CONFIG));
    return ProgInterfaceCommand::writeWords(buffer);
}

int ProgInterfaceCommand_7::writeUserId(MemoryBuffer *buffer)
{
    return ProgInterfaceCommand::writeWords(buffer);
}

int ProgInterfaceCommand_7::writeBlock(const QList<uint16_t> &block)
{
    if (isWordListEmpty(block))
        return 0;
    auto transfer = makeProtocolTransfer1(1, 3);
    addBlockLoads(*transfer, block);
    transfer->addRequest(kCommand, code(BeginProgramming), 0);
    transfer->addRequest(kWait, 0, kBlockProgramUs);
    // The increment follows the 3 ms wait, so the address does not move while the block is still
    // being programmed.
    transfer->addRequest(kCommand, code(Increment), 0);
    return queue(transfer);
}

QByteArray ProgInterfaceCommand_7::readRange(uint32_t address, uint32_t length)
{
    return ProgrammingInterfacePic8::readRange(address, length);
}
