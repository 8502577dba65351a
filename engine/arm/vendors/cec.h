#pragma once

#include "arm/target/targetprogrammingarm.h"

#include <QByteArray>

// Microchip CEC embedded controllers: the probe itself reads, writes and erases their flash on
// one command of its control group 2, so no RAM algorithm runs. Every operation asks the probe
// afresh which interface reaches the part. A reply that does not echo the request's lead and
// operation, or none at all, fails the operation.
class BRISKTAP_CORE_EXPORT CEC : public TargetProgrammingArm
{
    Q_OBJECT
public:
    // The probe command: 1024-byte request, little-endian fields; the reply is as long as its
    // operation needs.
    static constexpr int kRequestLength = 1024;
    static constexpr uint8_t kLead = 0xA0;
    static constexpr uint8_t kGroup = 0x02;
    enum Operation : uint8_t { MassErase = 1, Write = 2, Read = 3, QueryInterface = 4 };
    static constexpr int kReadBlock = 512;
    static constexpr int kWriteBlock = 256;
    // Where a reply holds its data and the interface letter.
    static constexpr int kReplyData = 8;
    static constexpr int kReplyInterface = 10;

    static constexpr uint32_t kIdentityByte = 0x400FFF20;
    static constexpr uint32_t kCec1302Size = 0x20000;
    static constexpr uint32_t kDefaultSize = 0x200000;

    CEC(const QString &mcuName, const QString &vendor);
    ~CEC() override;

    // The byte at 0x400FFF20 on a bare debug port connect, one of the "MCU_ID" list. Result: the
    // status of the read.
    int detectTarget(bool *recognized) override;
    // The CODE section, 512 bytes per request. 0, or 56 when an exchange fails.
    int readChip(MemoryManager *image) override;
    // Always a read-back, whatever the type. 0, or 58 when an exchange fails.
    int verifyChip(MemoryManager *image, bool *equal, int verifyType) override;
    // 256 bytes per request, the last one filled up with 0xFF. 59 for an empty image or a failed
    // exchange.
    int writeChip(MemoryManager *image, uint8_t flag) override;
    // 0, or 60 when the exchange fails.
    int eraseChipMass() override;
    // Reads the whole flash (0x20000 bytes on a CEC1302, else 0x200000). 0, or 62 when an
    // exchange fails.
    int checkChipBlank(bool *blank, uint8_t mode) override;
    // The probe's command erases only the whole chip: 251.
    int eraseRange(uint32_t start, uint32_t end) override;
    // The probe programs the part itself.
    QString flashAlgorithmProblem() const override;

    // Interface 1 when the probe answers 'A' to it, else 2 when it answers 'I', else 0.
    uint8_t queryInterface();

    // The request of one operation.
    static QByteArray request(Operation operation, uint8_t interface, uint32_t address = 0,
                              uint32_t length = 0, const QByteArray &data = QByteArray());

private:
    // One exchange; the reply must echo the lead and the operation. Result: the exchange's
    // status, 15 for a reply that is not this request's.
    int exchange(Operation operation, uint8_t interface, uint32_t address, uint32_t length,
                 const QByteArray &data, QByteArray &reply);
    // Reads `length` bytes from `address` in 512-byte requests, each handed to `take` (which
    // returns false to stop). Result: 0 or the failing exchange's status.
    template<typename Take> int readRange(uint32_t address, uint32_t length, Take take);
    void reportProgress(uint64_t done, uint64_t total);

    int m_lastProgress = -1;
};
