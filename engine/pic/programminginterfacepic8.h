#pragma once

#include "programminginterfacepic.h"

#include <QList>

class ProgrammingEntryInterface;

// The base of every PIC10/12/16/18 programming algorithm: program mode in and out through the
// owned entry object, the probe's default ICSP configuration, the write loop of program memory
// with its deferred execution of the probe queue, chunked reads, blank checks, the EEPROM verify
// and the reset pulse. How a step reaches the part (numbered commands or core instructions)
// belongs to the algorithm classes.
//
// Program mode is entered only when the command-set file holds every command number the
// algorithm sends (requiredCommands): a command missing from the file would go out as code 0,
// which is a real command of the part. The entry then fails with 70 before anything is sent.
class BRISKTAP_CORE_EXPORT ProgrammingInterfacePic8 : public ProgrammingInterfacePic
{
    Q_OBJECT
public:
    // The write loop runs the queue whenever the write reaches an address that is a multiple of
    // this, and after the last block.
    static constexpr uint32_t kFlushAddresses = 0x1000;

    ProgrammingInterfacePic8(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);
    ~ProgrammingInterfacePic8() override;

    void configureProtocol() override;
    int enterProgrammingMode(uint8_t port) override;
    int exitProgrammingMode() override;
    void setProtocol(TargetProtocol *protocol) override { m_protocol = protocol; }
    QByteArray readRange(uint32_t address, uint32_t length) override;
    int writeCode(MemoryBuffer *buffer) override;
    bool blankCheckEeprom(uint32_t size) override;
    bool blankCheckSection(MemorySection *section) override;
    int resetTarget(uint8_t unused) override;
    bool verifyEeprom(MemoryBuffer *buffer) override;

    // Runs what the algorithm has queued; the core-instruction family also hands back the reply.
    virtual int flushQueue(QByteArray *reply = nullptr) = 0;
    // Queues the programming of one write block at the part's current address.
    virtual int writeBlock(const QList<uint16_t> &block) = 0;

    // Takes the entry object (the one held so far is deleted).
    void setProgrammingEntry(ProgrammingEntryInterface *entry);
    ProgrammingEntryInterface *programmingEntry() const { return m_entry; }

protected:
    // The command numbers of the command-set file this algorithm sends.
    virtual QList<int> requiredCommands() const { return {}; }

private:
    bool commandSetComplete() const;

    ProgrammingEntryInterface *m_entry = nullptr;
};
