/*
 * Reads program and configuration memory through READP. readProgram hands over the packed reply,
 * and readRange and blankCheckRange unpack it before use.
 */
#include "pic/prog/proginterfacecoreinstruction_17.h"

#include "link/protocol/dapexception.h"

ProgInterfaceCoreInstruction_17::ProgInterfaceCoreInstruction_17(PicDeviceInfo *deviceInfo,
                                                                 QObject *parent)
    : ProgInterfaceCoreInstruction_14(deviceInfo, parent)
{ }

int ProgInterfaceCoreInstruction_17::readProgram(uint32_t address, uint32_t words, QByteArray &out)
{
    QByteArray raw;
    const int status = readpCommand(address, words, false, raw);
    // Appended on failure too, so callers go by the status and not by the size of `out`.
    out.append(raw);
    return status;
}

QByteArray ProgInterfaceCoreInstruction_17::readRange(uint32_t address, uint32_t length)
{
    try {
        if (!isProgramMemory(address)) {
            QByteArray raw;
            return readProgram(address, length / 2, raw) == 0 ? unpackPackedWords(raw)
                                                                : QByteArray();
        }
        return readProgramChunks(address, length,
                                 [this](uint32_t at, uint32_t words, QByteArray &out) {
                                     // Unpacking happens per chunk, because readProgram leaves the
                                     // reply in packed form.
                                     QByteArray raw;
                                     const int status = readProgram(at, words, raw);
                                     out.append(unpackPackedWords(raw));
                                     return status;
                                 });
    } catch (const DapException &) {
        return {};
    }
}

int ProgInterfaceCoreInstruction_17::blankCheckRange(uint32_t address, uint32_t words, bool &blank)
{
    QByteArray raw;
    const int status = readProgram(address, words, raw);
    // `blank` is only cleared here, so the caller sets it to true beforehand; a failed read leaves
    // it as it was and shows in the status.
    if (status == 0 && !allErased(unpackPackedWords(raw)))
        blank = false;
    return status;
}
