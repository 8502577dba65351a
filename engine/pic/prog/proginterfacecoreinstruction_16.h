#pragma once

#include "pic/prog/proginterfacecoreinstruction_15.h"

// The PIC24F-K algorithm of type 14: the flash controller of style B by core instructions for
// the erase and the executive download; program memory written (PROGP, both reply words
// tested), read (READP) and blank-checked (QBLANK) through the programming executive,
// configuration words written in pairs (PROG2W) and other areas read with READC. An executive
// that fails its sanity check after the start leaves the part to core instructions.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_16 : public ProgInterfaceCoreInstruction_15
{
    Q_OBJECT
public:
    ProgInterfaceCoreInstruction_16(PicDeviceInfo *deviceInfo, QObject *parent = nullptr,
                                    int watchdogLimitMs = PicPollWatchdog::kDefaultLimitMs);

    // As type 13's, then the sanity check: when it fails the part goes back to ICSP (the
    // result stays 0).
    int loadExecutive(int mode) override;
    // Bulk erase by core instructions, then the executive loaded again; always 0.
    int bulkErase() override;
    // Core instructions while no executive runs, else READC / READP.
    QByteArray readRange(uint32_t address, uint32_t length) override;
    // Nothing while the executive runs: core instructions would reach it as frame garbage.
    int prepareWrite() override;
    int writeBlock(const QList<uint16_t> &packed) override;
    // PROG2W per pair of configuration words (a pair of two erased values is skipped): 59 at
    // the first pair not acknowledged.
    int writeConfig(MemoryBuffer *buffer) override;
    // One QBLANK over the section.
    bool blankCheckSection(MemorySection *section) override;
    QByteArray readDeviceRange(uint32_t address, uint32_t length) override;
    int checkExecutive() override;
    QByteArray readConfigWords(uint32_t address, uint32_t words) override;
    // Appends the reply words after a tested header, unconverted; 56 when the length is wrong.
    int readProgram(uint32_t address, uint32_t words, QByteArray &out) override;

    int programDoubleWord(uint32_t address, uint32_t first, uint32_t second);
    // Chunks of at most 32768 words, each converted from the packed form.
    QByteArray readProgramChunked(uint32_t address, uint32_t words);
};
