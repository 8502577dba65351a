#pragma once

#include "pic/common/programminginterfacepic.h"

#include <QList>

// The base of the PIC24/dsPIC programming algorithms. The image holds 4 bytes per instruction
// (low word, then the high byte and a phantom zero byte: two 16-bit words), one address step
// per two image bytes; the part takes instructions in packed pairs of three 16-bit words (low 0,
// high 1 << 8 | high 0, low 1). Program mode in and out, the block loop of program memory with
// its address reload, blank checks, the EEPROM verify and the instruction channel live here;
// the algorithm classes give the part's primitives.
class BRISKTAP_CORE_EXPORT ProgrammingInterfacePic16 : public ProgrammingInterfacePic
{
    Q_OBJECT
public:
    // The erased instruction.
    static constexpr uint32_t kEmptyInstruction = 0x00FFFFFF;

    ProgrammingInterfacePic16(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    int enterProgrammingMode(uint8_t port) override;
    void setProtocol(TargetProtocol *protocol) override { m_protocol = protocol; }
    // Erase rows count packed bytes: a row spans (row × 4 / 3) image bytes.
    uint32_t alignToEraseRow(uint32_t address) override;
    int writeCode(MemoryBuffer *buffer) override;
    int writeUserId(MemoryBuffer *buffer) override { return writeCode(buffer); }
    bool blankCheckSection(MemorySection *section) override;
    bool blankCheckEeprom(uint32_t size) override;
    // Moves the progress on only: the words of these parts go with writeCode.
    int writeWords(MemoryBuffer *buffer) override;
    bool verifyEeprom(MemoryBuffer *buffer) override;
    // The buffer's data becomes the part's bytes there, read right after a program-mode entry;
    // always 0 (a short read shows as an unrecognised ID).
    int readDeviceId(MemoryBuffer *buffer);

    // Whether the target's mass erase loads the programming executive first.
    bool loadsExecutiveBeforeErase() const { return m_loadsExecutiveBeforeErase; }

    virtual int prepareWrite() { return 0; }
    virtual int exitResetVector() = 0;
    virtual int loadNvmcon(uint32_t instruction) = 0;
    // Programs one packed write block at the address set last.
    virtual int writeBlock(const QList<uint16_t> &packed) = 0;
    virtual int loadExecutive(int mode) = 0;
    virtual QByteArray readDeviceRange(uint32_t address, uint32_t length) = 0;

    // Sends each instruction as one instruction-command unit of a transfer of `width` bytes and
    // runs it; the probe's status.
    int sendInstructions(const QList<uint32_t> &instructions, uint8_t width = 4);

    // Image words (low, high per instruction) into packed pairs: l0, (h1 << 8) | h0, l1; a last
    // single instruction gives l0, h0.
    static QList<uint16_t> packInstructionPairs(const QList<uint16_t> &words);
    // Every second word (the phantom high words of 16-bit data).
    static QList<uint16_t> dropHighWords(const QList<uint16_t> &words);
    // Packed read bytes into image bytes: every 6 bytes give two instructions; a rest of up to
    // 5 bytes gives one instruction from its first 3 bytes (missing bytes read as 0).
    static QByteArray unpackPackedBytes(const QByteArray &packed);
    // 16-bit words (little endian) into image bytes: each word, then two zero bytes.
    static QByteArray widenDataWords(const QByteArray &words);
    // As widenDataWords, cut to the input's length.
    static QByteArray widenDataWordsHalf(const QByteArray &words);
    // Whether every instruction is the erased one: even words 0xFFFF, odd words the high part
    // of `empty`.
    static bool isWordListBlank(const QList<uint16_t> &words, uint32_t empty);

protected:
    // (2 × block length) / 3 image words: the block length counts packed bytes.
    uint32_t writeBlockWords() const override { return 2 * m_blockLength / 3; }
    // An erase row counts packed bytes: (row × 4) / 3 image bytes.
    uint32_t eraseRowImageBytes() const override { return m_eraseRowSize * 4 / 3; }
    // A block as nextWriteBlock cut it, ending (before any padding) at `endAddress`, made ready
    // for writeBlock; as it is here.
    virtual void completeBlock(QList<uint16_t> &block, uint32_t endAddress)
    {
        Q_UNUSED(block);
        Q_UNUSED(endAddress);
    }
    // A short last block that ends exactly where the configuration words start takes their
    // defaults after its words; then erased words fill it up.
    void padBlockAtConfig(QList<uint16_t> &block, uint32_t endAddress, uint32_t configStart) const;
    // The packed form of an erased block, for the blank test of a packed block.
    bool isPackedBlank(const QList<uint16_t> &packed) const;
    uint32_t emptyInstruction() const;
    uint8_t instructionCode() const;
    uint8_t registerOutCode() const;
    QList<int> requiredCommands() const override { return {0, 1}; }

    bool m_freshEntry = false;
    bool m_loadsExecutiveBeforeErase = true;
    uint32_t m_targetAddress = 0xFFFFFFFF;
};
