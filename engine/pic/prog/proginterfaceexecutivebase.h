#pragma once

#include "pic/common/programminginterfacepic16.h"

#include <QSharedPointer>

class MemoryBuffer;
class ProtocolTransfer1;

// What the two flash-controller styles of the PIC24F executive family share: the part is driven
// by core instructions shifted in one by one (SIX) and 16-bit values shifted out of VISI
// (REGOUT) until a programming executive, downloaded into executive memory at 0x800000, takes
// over with 16-bit command words.
//
// Register map: NVMCON 0x0760, NVMADR 0x0762, NVMADRU 0x0764, NVMKEY 0x0766, VISI 0x0784, TBLPAG
// from the command-set file. Every instruction and read goes into one request list that the
// next execute sends; each execute hands back only the read results of its own requests.
//
// Executive frames: (opcode << 12) | length (every word counted), then the data words, each a
// 4-byte write item (request 4), the wait value (request 5) and one read item (request 2) per
// reply word, whose bytes 0-1 hold the word. A passed command answers 0x1000 | opcode << 8 and
// the reply length in words.
//
// Never created itself: ProgInterfaceCoreInstruction_13 (style A) derives from it.
class BRISKTAP_CORE_EXPORT ProgInterfaceExecutiveBase : public ProgrammingInterfacePic16
{
    Q_OBJECT
public:
    static constexpr uint16_t kNvmcon = 0x0760;
    static constexpr uint16_t kNvmadr = 0x0762;
    static constexpr uint16_t kNvmadru = 0x0764;
    static constexpr uint16_t kNvmkey = 0x0766;
    static constexpr uint16_t kVisi = 0x0784;
    static constexpr uint32_t kExecutiveStart = 0x800000;

    // Opcodes of the programming executive.
    enum ExecutiveOpcode : uint16_t {
        SCHECK = 0x0,
        READC = 0x1,
        READP = 0x2,
        PROG2W = 0x3,
        PROGP = 0x5,
        QVER = 0xB,
        QBLANK = 0xE,
    };

    // Instruction words.
    static constexpr uint32_t kNop = 0x000000;
    static constexpr uint32_t kGoto200 = 0x040200;
    static constexpr uint32_t kSetWr = 0xA8E761; // BSET NVMCON, #15

    ProgInterfaceExecutiveBase(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);
    ~ProgInterfaceExecutiveBase() override;

    // The regular ICSP channel; ends executive mode.
    void configureProtocol() override;
    // These parts have no such reads: `count` bytes of 0xEE, nothing sent.
    QByteArray readWords(uint32_t count) override;
    QByteArray readBytes(uint32_t address, uint32_t length) override;
    int readEeprom(MemoryBuffer *) override;
    int writeEeprom(const QByteArray &) override;
    int writeBuffer(MemoryBuffer *, bool) override;
    int eraseChip() override { return bulkErase(); }
    int exitResetVector() override;
    int loadNvmcon(uint32_t) override { return 0; }
    int loadExecutive(int) override { return 0; }
    QByteArray readDeviceRange(uint32_t address, uint32_t length) override
    {
        return readRange(address, length);
    }
    // Configuration words, one per 4 buffer bytes, from the buffer's address on, each with its
    // own commit; first back to ICSP when the executive runs.
    int writeConfig(MemoryBuffer *buffer) override;

    // 251 here; the executive's sanity check where an executive is.
    virtual int checkExecutive();
    virtual QByteArray readConfigWords(uint32_t address, uint32_t words) = 0;
    virtual int readProgram(uint32_t address, uint32_t words, QByteArray &out) = 0;

    // Whether executive memory holds the configured application ID.
    virtual bool checkApplicationId(uint8_t id) = 0;
    // Writes the image (placed at 0x800000) into executive memory. Mode 0 writes nothing when an
    // executive is there already and gives 103 when the application ID is wrong afterwards.
    int downloadExecutive(MemoryBuffer *image, int mode);
    // Program mode entered again by core instructions: the executive no longer runs.
    int reenterIcsp();
    // Starts the flash operation NVMCON holds and waits for its end.
    virtual int commitNvm(uint32_t sleepMs, uint16_t expected) = 0;
    // Queues the packed words into the write latches, six at a time.
    void writeLatches(const QList<uint16_t> &packed);
    void loadTableAddress(uint32_t address, uint8_t workingRegister);
    void setNvmcon(uint16_t value, uint8_t workingRegister);
    // Three read results per instruction pair into two image words: r0 b1, r0 b2, r1 b1, r0 b0;
    // r2 b1, r2 b2, r1 b2, r2 b0.
    static QByteArray unpackReadWords(const QByteArray &raw);
    // Three executive reply words per instruction pair (4 bytes each, word in bytes 0-1) into
    // two image words; an odd last instruction's 4 bytes dropped.
    static QByteArray unpackPackedWords(const QByteArray &data);
    // Reply words of a READP of `count` instructions, the header included.
    static uint32_t readpReplyWords(uint32_t count);

    bool executiveRunning() const { return m_executiveRunning; }

    // One executive command: its frame, the wait value, 2 × replyWords − 2 reply reads. The
    // reply words as bytes (empty when the exchange delivered nothing).
    QByteArray sendExecutiveCommand(uint16_t opcode, uint16_t length, uint32_t replyWords,
                                    uint32_t wait, const QList<uint16_t> &data = {});
    QList<uint16_t> executiveCommand(uint16_t opcode, uint16_t length, uint32_t replyWords,
                                     uint32_t wait, const QList<uint16_t> &data = {});

protected:
    // MOV #k16, Wr.
    static uint32_t movLiteral(uint32_t value, uint8_t workingRegister);
    // MOV Wr, f.
    static uint32_t movToRegister(uint16_t address, uint8_t workingRegister);

    // Adds one instruction / one VISI read.
    void six(uint32_t instruction);
    void six(const QList<uint32_t> &instructions);
    void regout();
    // Sends what is queued; the read results in `response`.
    int execute(QByteArray *response = nullptr);
    // The VISI value of a 4-byte read result.
    static uint16_t visiValue(const QByteArray &result, int index = 0);

    // The parts of a download that differ by style: what runs before and after the erase of
    // executive memory and the writing of its words.
    virtual void saveDiagnostic() { }
    virtual int restoreDiagnostic() { return 0; }
    virtual int writeExecutiveWords(QList<uint16_t> &words, uint32_t start) = 0;
    virtual bool freshEntryOnDownload() const = 0;

    // The executive memory file of `mode` at 0x800000; false when it does not load.
    bool loadExecutiveImage(int mode, QByteArray &image) const;
    // Loads and downloads the executive, then starts it in mode 0; mode 1 leaves program mode.
    int loadAndStart(int mode);
    // Program mode entered again with the key that starts the executive, and the channel set up
    // for it.
    int startExecutive();

    // Table reads by core instructions from `address` on, two instructions a pass, appended to
    // `out` as image words; the exchange's status.
    int readProgramPasses(uint32_t address, uint32_t passes, QByteArray &out);
    // The little-endian u32 at `offset` (0xFFFFFFFF past the end).
    static uint32_t u32At(const QByteArray &bytes, int offset);
    // Whether every 4-byte image word of `data` holds the erased instruction.
    static bool allErased(const QByteArray &data);
    // readRange by core instructions, whatever the concrete class reads with.
    virtual QByteArray readRangeIcsp(uint32_t address, uint32_t length) = 0;
    // readRangeIcsp in a program-mode entry of its own; a running executive is started again.
    QByteArray readDeviceRangeIcsp(uint32_t address, uint32_t length);
    // The sanity check: SCHECK answered 0x1000 0x0002, then QVER logged. 0 or 71.
    int sanityCheck(bool logPassed);
    // READC of `words` configuration words: the read results after the header, or empty.
    QByteArray readcCommand(uint32_t address, uint32_t words);
    // READP of words / 2 instructions: 56 when the reply does not start with 0x1200, falls
    // short of its words, or (with `lengthTested`) announces another length. The data results
    // after the header in `raw`.
    int readpCommand(uint32_t address, uint32_t words, bool lengthTested, QByteArray &raw);
    // PROGP of a packed block at the target address; `bothWords`: the length word is tested too.
    int progpCommand(const QList<uint16_t> &packed, bool bothWords);
    bool isProgramMemory(uint32_t address) const;
    uint32_t sectionStart(int type) const;
    int enterPart();
    int reenterExecutive();

    QSharedPointer<ProtocolTransfer1> m_transfer;
    uint8_t m_sixCode = 0;
    uint8_t m_regoutCode = 0;
    uint32_t m_nvmconAddress = kNvmcon;
    bool m_executiveRunning = false;
    uint8_t m_applicationId = 0;
    uint32_t m_tblpagAddress = 0;
    // The third value of the executive channel's ICSP set-up.
    uint8_t m_executiveIcspTiming = 20;
};
