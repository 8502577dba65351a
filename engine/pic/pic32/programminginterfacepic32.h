#pragma once

#include "pic/common/programminginterfacepic.h"

class EjtagAccess;

// The base of the PIC32 programming algorithms (MIPS32 cores reached over EJTAG): everything goes
// through the target's EjtagAccess. It enters EJTAG debug mode (the two-wire key and reset
// pulses, or the four-wire reset), erases the chip and polls the part's status through the
// part's own TAP (MTAP), and cuts program memory into blocks of the write-buffer size for the
// algorithm's writeBlock. A PIC32 has no EEPROM: its EEPROM operations succeed at once.
//
// MTAP status: ready when bit 3 is set and bit 2 (busy) clear. The poll gives up after 11 reads
// 10 ms apart with 71.
class BRISKTAP_CORE_EXPORT ProgrammingInterfacePic32 : public ProgrammingInterfacePic
{
    Q_OBJECT
public:
    ProgrammingInterfacePic32(PicDeviceInfo *deviceInfo, QObject *parent, EjtagAccess *ejtag);

    void configureProtocol() override;
    QByteArray readWords(uint32_t byteCount) override;
    // Opens the EJTAG port and configures the shift engine; the connect's status when it fails.
    int enterProgrammingMode(uint8_t port) override;
    // Mode bits, a reset pulse and the port closed; 54 when the probe fails.
    int exitProgrammingMode() override;
    void setProtocol(TargetProtocol *protocol) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
    // MTAP chip erase, then the status poll (71 when the part stays busy).
    int eraseChip() override;
    // Whole-chip and section erases are not used on PIC32: 0, nothing sent.
    int bulkErase() override;
    int eraseSection(uint32_t sectionType) override;
    // The buffer takes readBytes of its range; 0.
    int readEeprom(MemoryBuffer *buffer) override;
    QByteArray readBytes(uint32_t address, uint32_t length) override;
    // A PIC32 has no EEPROM: the data counts as done.
    int writeEeprom(const QByteArray &data) override;
    int writeBuffer(MemoryBuffer *buffer, bool jumpArea) override;
    int writeUserId(MemoryBuffer *buffer) override;
    // Blocks of the write-buffer size as 32-bit words, the last padded with erased words (a last
    // partial word with 0xFF bytes); the first failing block's status, 59 when the probe fails.
    int writeCode(MemoryBuffer *buffer) override;
    bool blankCheckEeprom(uint32_t size) override;
    // A pulse of the reset line; 50 when the probe refuses it.
    int resetTarget(uint8_t unused) override;
    int writeWords(MemoryBuffer *buffer) override;
    bool verifyEeprom(MemoryBuffer *buffer) override;

    virtual QByteArray readBlock(uint32_t address, uint32_t length) = 0;
    virtual int writeBlock(const QList<uint32_t> &words, uint32_t address) = 0;
    virtual int setClock(uint32_t clock);
    virtual int lockTargetInterface(uint8_t lock);
    // The EJTAG IDCODE.
    virtual uint32_t readDeviceId();
    // Readies the part for reads, writes, verifies, blank checks and sector erases.
    virtual int prepare() = 0;
    // Brings the part into EJTAG debug mode on the port of `protocol` (4 four-wire, 5 two-wire);
    // 71 when the part's status never gets ready or the probe fails.
    virtual int enterEjtagMode(TargetProtocol *protocol, bool extraReset);

    // The EJTAG port the protocol object is opened on (4 or 5).
    uint32_t getEjtagProtocol() const;
    EjtagAccess *ejtagAccess() const { return m_ejtag; }

    // The image bytes as little-endian 32-bit words; a last partial word is filled with 0xFF.
    static QList<uint32_t> bytesToWords32(const QByteArray &bytes);

protected:
    // The MTAP status poll.
    int waitMtapReady();
    // The default shift-engine configuration, restored after every MTAP exchange.
    void configureDefault();
    void configureMtap();

    EjtagAccess *m_ejtag;
};
