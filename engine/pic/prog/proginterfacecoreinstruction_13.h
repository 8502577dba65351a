#pragma once

#include "pic/prog/proginterfaceexecutivebase.h"

#include <functional>

// The PIC24F executive family with the flash controller of style A: NVMCON codes 0x4001 (row),
// 0x4003 (word), 0x4042 (page), 0x404F (bulk), no unlock, and the end of an operation taken
// from a fixed sleep (500 ms bulk, 25 ms page, 10 ms executive row, 4 ms row, 0 ms word). The
// application ID sits at 0x8007F0; executive memory is two pages.
//
// Never created itself: ProgInterfaceCoreInstruction_14 (type 13) and _17 (type 15) are.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_13 : public ProgInterfaceExecutiveBase
{
    Q_OBJECT
public:
    ProgInterfaceCoreInstruction_13(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    int bulkErase() override;
    // Executive memory, whatever section is asked for.
    int eraseSection(uint32_t sectionType) override;
    // Queues the table address set-up with W7.
    int setAddress(uint32_t address) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
    int eraseRow(uint32_t address) override;
    bool blankCheckSection(MemorySection *section) override;
    int prepareWrite() override;
    int writeBlock(const QList<uint16_t> &packed) override;

    // Clears `blank` at the first read instruction that is not erased.
    virtual int blankCheckRange(uint32_t address, uint32_t words, bool &blank);
    QByteArray readConfigWords(uint32_t address, uint32_t words) override;
    int readProgram(uint32_t address, uint32_t words, QByteArray &out) override;
    bool checkApplicationId(uint8_t id) override;
    int commitNvm(uint32_t sleepMs, uint16_t expected) override;

    // Words per chunk of a program read or blank check of `words` words: an eighth, made even,
    // and never 0 (a read of 2 to 15 bytes still ends).
    static uint32_t chunkWords(uint32_t words);

protected:
    // The configuration defaults go after a short last block that ends where they start.
    void completeBlock(QList<uint16_t> &block, uint32_t endAddress) override;
    // Reads `words` words at `address`, appending to `out`; a status.
    using ChunkReader = std::function<int(uint32_t address, uint32_t words, QByteArray &out)>;
    // Program memory read in chunks of chunkWords by `read`, the progress moved per chunk; empty
    // when a chunk fails.
    QByteArray readProgramChunks(uint32_t address, uint32_t length, const ChunkReader &read);
    QByteArray readRangeIcsp(uint32_t address, uint32_t length) override;
    int writeExecutiveWords(QList<uint16_t> &words, uint32_t start) override;
    bool freshEntryOnDownload() const override { return true; }
};
