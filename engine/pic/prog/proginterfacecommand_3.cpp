/*
 * Uses separate commands for data memory and restarts the program memory pointer with a reset
 * pulse instead of a command. The inherited setAddress calls this resetAddress for program memory,
 * so positioning there first runs the whole queue, while other addresses are only queued.
 */
#include "pic/prog/proginterfacecommand_3.h"

#include "base/firstfailure.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/protocoltransferblock.h"
#include "link/protocol/qforgedap.h"
#include "pic/common/picdelay.h"
#include "base/statustable.h"

QList<int> ProgInterfaceCommand_3::requiredCommands() const
{
    return {LoadData,         ReadData,  LoadDataMemory, ReadDataMemory,    Increment,
            BeginProgramming, BulkErase, RowErase,       LoadConfiguration, BulkEraseDataMemory};
}

int ProgInterfaceCommand_3::resetAddress()
{
    // The pulse does not go through the queue, so waiting commands must run first or they would
    // act on the restarted pointer.
    const int flushed = flushQueue();
    auto *dap = qobject_cast<Qforgedap *>(m_protocol);
    if (!dap)
        return Status::Failed;
    const int hold = dap->resetTarget(1);
    PicDelay::wait(1);
    // The release is sent even after a failed flush or hold, so that the part is not left in
    // reset; the earliest failure is returned.
    return firstFailure(firstFailure(flushed, hold), dap->resetTarget(0));
}

int ProgInterfaceCommand_3::eraseDataMemory()
{
    setAddress(sectionStart(DATA));
    auto transfer = newTransfer();
    transfer->addRequest(kCommand, code(BulkEraseDataMemory), 0);
    transfer->addRequest(kWait, 0, timeout(BulkEraseDataMemory));
    return execute(transfer);
}

// The data memory in chunks of the write-buffer size, one 16-bit word per cell.
QByteArray ProgInterfaceCommand_3::readBytes(uint32_t address, uint32_t length)
{
    if (!hasSizes(true, false, "readBytes"))
        return {};
    setAddress(address);
    QByteArray bytes;
    while (length > 0) {
        // An odd chunk rounds up to a whole word: 5 bytes request 3 words. The pointer moves on
        // after each word, so later chunks need no new address.
        const uint32_t n = qMin(length, m_writeBufferSize);
        auto block = makeProtocolTransferBlock<uint16_t>(1, (n >> 1) + (n & 1));
        block->addRequest(kCommandRead, code(ReadDataMemory));
        block->addRequest(kCommand, code(Increment));
        // Runs at once; a failure ends the loop, and the bytes of earlier chunks are still
        // returned.
        if (m_protocol->enqueue(block, true) != 0 || block->getStatus() != 0)
            break;
        bytes.append(block->getResponse());
        length -= n;
    }
    return bytes;
}

int ProgInterfaceCommand_3::writeEeprom(const QByteArray &data)
{
    const QList<uint16_t> words = bytesToWords(data);
    auto transfer = newTransfer();
    setAddress(sectionStart(DATA));
    for (const uint16_t word : words) {
        if (word != emptyWordAt(0))
            transfer->addRequest(kCommandData, code(LoadDataMemory), word);
        transfer->addRequest(kCommand, code(BeginProgramming), 0);
        transfer->addRequest(kWait, 0, timeout(BeginProgramming));
        transfer->addRequest(kCommand, code(Increment), 0);
    }
    const int status = execute(transfer);
    if (status == 0)
        addProgress(uint32_t(data.size()));
    return status;
}
