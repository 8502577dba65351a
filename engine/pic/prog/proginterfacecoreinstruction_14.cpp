/*
 * Sends program writes, program reads and configuration reads through the programming executive,
 * and falls back on the core instructions of ProgInterfaceCoreInstruction_13 for the erase. The
 * two ways of talking to the part exclude each other, so bulkErase re-enters ICSP first and
 * restarts the executive at the end.
 */
#include "pic/prog/proginterfacecoreinstruction_14.h"

#include "link/protocol/dapexception.h"
#include "base/statustable.h"

ProgInterfaceCoreInstruction_14::ProgInterfaceCoreInstruction_14(PicDeviceInfo *deviceInfo,
                                                                 QObject *parent)
    : ProgInterfaceCoreInstruction_13(deviceInfo, parent)
{
    m_padBlocks = true;
}

int ProgInterfaceCoreInstruction_14::loadExecutive(int mode)
{
    return loadAndStart(mode);
}

int ProgInterfaceCoreInstruction_14::bulkErase()
{
    try {
        // Each step runs even after an earlier one has failed, and the first nonzero status is the
        // one returned. The base erase turns its own DapException into a status, so the executive
        // is still loaded after it.
        int status = reenterIcsp();
        const int erased = ProgInterfaceCoreInstruction_13::bulkErase();
        status = status != 0 ? status : erased;
        const int loaded = loadExecutive(0);
        status = status != 0 ? status : loaded;
        m_freshEntry = true;
        enterPart();
        // The re-entry starts the executive; its channel is set up for it again.
        const int started = startExecutive();
        return status != 0 ? status : started;
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

int ProgInterfaceCoreInstruction_14::setAddress(uint32_t address)
{
    // Nothing is queued: core instructions must not reach a running executive, so the address is
    // just kept for the next block.
    m_targetAddress = address;
    return 0;
}

QByteArray ProgInterfaceCoreInstruction_14::readRange(uint32_t address, uint32_t length)
{
    try {
        if (!isProgramMemory(address))
            return readConfigWords(address, length / 2);
        // Shares the chunk loop of the base class, but leaves out the reset vector exits that
        // readRangeIcsp sends.
        return readProgramChunks(address, length,
                                 [this](uint32_t at, uint32_t words, QByteArray &out) {
                                     return readProgram(at, words, out);
                                 });
    } catch (const DapException &) {
        return {};
    }
}

int ProgInterfaceCoreInstruction_14::prepareWrite()
{
    return m_executiveRunning ? 0 : ProgInterfaceCoreInstruction_13::prepareWrite();
}

int ProgInterfaceCoreInstruction_14::writeBlock(const QList<uint16_t> &packed)
{
    return progpCommand(packed, false);
}

QByteArray ProgInterfaceCoreInstruction_14::readDeviceRange(uint32_t address, uint32_t length)
{
    return readDeviceRangeIcsp(address, length);
}

int ProgInterfaceCoreInstruction_14::checkExecutive()
{
    return sanityCheck(true);
}

QByteArray ProgInterfaceCoreInstruction_14::readConfigWords(uint32_t address, uint32_t words)
{
    return readcCommand(address, words);
}

int ProgInterfaceCoreInstruction_14::readProgram(uint32_t address, uint32_t words, QByteArray &out)
{
    QByteArray raw;
    const int status = readpCommand(address, words, true, raw);
    // Appended only on success, so a failed command leaves `out` as it was. The inherited blank
    // check also reads through this override.
    if (status == 0)
        out.append(unpackPackedWords(raw));
    return status;
}
