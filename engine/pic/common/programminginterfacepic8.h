#pragma once

#include "pic/common/programminginterfacepic.h"

#include <QList>

// The base of every PIC10/12/16/18 programming algorithm: the probe's default ICSP
// configuration, the write loop of program memory with its deferred execution of the probe
// queue, chunked reads, blank checks and the EEPROM verify. How a step reaches the part
// (numbered commands or core instructions) belongs to the algorithm classes.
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
    void setProtocol(TargetProtocol *protocol) override { m_protocol = protocol; }
    QByteArray readRange(uint32_t address, uint32_t length) override;
    int writeCode(MemoryBuffer *buffer) override;
    bool blankCheckSection(MemorySection *section) override;
    bool verifyEeprom(MemoryBuffer *buffer) override;

    // Runs what the algorithm has queued; the core-instruction family also hands back the reply.
    virtual int flushQueue(QByteArray *reply = nullptr) = 0;
    // Queues the programming of one write block at the part's current address.
    virtual int writeBlock(const QList<uint16_t> &block) = 0;
};
