#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <cstdint>

class MemoryBuffer;
class MemorySection;
class PicDeviceInfo;
class ProgrammingEntryInterface;
class PowerCommands;
class ProgressUpdater;
class TargetProtocol;

// The programming algorithm of a PIC: the operations through which the target access reads,
// erases, writes, verifies and blank-checks the part's memories over the probe. The family bases
// (ProgrammingInterfacePic8 for PIC10/12/16/18) and their algorithm classes implement it; this
// class keeps what every algorithm needs and the pieces they share: write blocks, row and
// write-buffer alignment, read-modify-write of erase rows, the section compare of verify, the
// configuration blank test and the byte/word conversions.
//
// Words are 16-bit, read little endian from the image. The erased word of program memory is the
// memory map's empty word; on maps that give it across 32 bits, even words take its low half and
// odd words its high half (the same on PIC10/12/16/18, where both halves are equal).
//
// Program mode is entered only when the command-set file holds every command number the
// algorithm sends (requiredCommands): a command missing from the file would go out as code 0,
// which is a real command of the part. The entry then fails with 70 before anything is sent.
//
// A size that the device record leaves at 0 never reaches a division or a loop: the operations
// that need it fail at once with their status and a "coreWarning" line.
class BRISKTAP_CORE_EXPORT ProgrammingInterfacePic : public QObject
{
    Q_OBJECT
public:
    // Reads are cut into chunks of at most this many bytes.
    static constexpr uint32_t kReadChunk = 16384;

    ProgrammingInterfacePic(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);
    ~ProgrammingInterfacePic() override;

    virtual void configureProtocol() = 0;
    // Reads that many bytes from the part's current address on.
    virtual QByteArray readWords(uint32_t byteCount) = 0;
    virtual int bulkErase() = 0;
    virtual int eraseSection(uint32_t sectionType) = 0;
    virtual QList<uint16_t> nextWriteBlock(QList<uint16_t> &words);
    virtual uint32_t alignToEraseRow(uint32_t address);
    virtual uint32_t alignToWriteBuffer(uint32_t address);
    virtual int writeIntoRow(const QByteArray &data, uint32_t address);
    // Opens the ICSP port, runs the owned entry and configures the probe's shift engine.
    virtual int enterProgrammingMode(uint8_t port);
    // Runs the entry's exit and closes the port; 54 when the probe fails.
    virtual int exitProgrammingMode();
    virtual void setProtocol(TargetProtocol *protocol) = 0;
    virtual int setAddress(uint32_t address) = 0;
    virtual QByteArray readRange(uint32_t address, uint32_t length) = 0;
    virtual int eraseChip() = 0;
    virtual int eraseRow(uint32_t address) = 0;
    virtual int writeConfig(MemoryBuffer *buffer) = 0;
    virtual int readEeprom(MemoryBuffer *buffer) = 0;
    virtual QByteArray readBytes(uint32_t address, uint32_t length) = 0;
    virtual int writeEeprom(const QByteArray &data) = 0;
    virtual int writeBuffer(MemoryBuffer *buffer, bool jumpArea) = 0;
    virtual int writeUserId(MemoryBuffer *buffer) = 0;
    virtual int writeCode(MemoryBuffer *buffer) = 0;
    // Reads the EEPROM's first `size` image bytes: blank when each equals its byte of the
    // EEPROM empty word.
    virtual bool blankCheckEeprom(uint32_t size);
    virtual bool blankCheckSection(MemorySection *section) = 0;
    // A reset pulse (held, then released, 100 ms each).
    virtual int resetTarget(uint8_t unused);
    virtual int writeWords(MemoryBuffer *buffer) = 0;
    virtual bool verifyEeprom(MemoryBuffer *buffer) = 0;
    virtual bool verifySection(MemoryBuffer *buffer);

    void setProgressUpdater(ProgressUpdater *progress) { m_progress = progress; }
    // Takes the entry object (the one held so far is deleted).
    void setProgrammingEntry(ProgrammingEntryInterface *entry);
    ProgrammingEntryInterface *programmingEntry() const { return m_entry; }
    // The buffer's data becomes what the part holds there. 56 when the part delivered fewer
    // bytes; the bytes it did deliver are stored all the same.
    int readSection(MemoryBuffer *buffer);
    bool isConfigBlank(MemorySection *section);
    bool isWordListEmpty(const QList<uint16_t> &words) const;
    QList<uint16_t> bytesToWords(const QByteArray &bytes) const;
    static QByteArray wordsToBytes(const QList<uint16_t> &words);
    bool isWriteBufferStart(uint32_t address) const;

signals:
    void signalUpdateProgress(int percent);

protected:
    // Image words of one write block.
    virtual uint32_t writeBlockWords() const { return m_blockLength / 2; }
    // Image bytes of one erase row.
    virtual uint32_t eraseRowImageBytes() const { return m_eraseRowSize; }
    // The command numbers of the command-set file this algorithm sends.
    virtual QList<int> requiredCommands() const { return {}; }
    // The erased value of word `index` of a word list.
    uint16_t emptyWordAt(int index) const;
    // Bytes per address of program memory (never 0).
    uint32_t wordWidth() const;
    // False, with a "coreWarning" line naming the operation, when a size it needs is 0.
    bool hasSizes(bool writeBuffer, bool eraseRow, const char *operation) const;
    void addProgress(uint32_t bytes);

    PowerCommands *m_power;
    PicDeviceInfo *m_deviceInfo;
    ProgressUpdater *m_progress = nullptr;
    TargetProtocol *m_protocol = nullptr;
    uint32_t m_writeBufferSize;
    uint32_t m_eraseRowSize;
    uint32_t m_blockLength;
    bool m_reloadAddress = true;
    bool m_padBlocks = true;

private:
    bool commandSetComplete() const;

    ProgrammingEntryInterface *m_entry = nullptr;
};
