#pragma once

#include "pic/common/picpollwatchdog.h"
#include "pic/prog/proginterfaceexecutivebase.h"

// The PIC24F-K executive family with the flash controller of style B: every operation unlocked
// through NVMKEY (0x55, 0xAA), its address in NVMADRU:NVMADR, NVMCON codes 0x4002 (row), 0x4003
// (page erase, word), 0x400E (bulk); rows are latched in table page 0xFA. The end of an
// operation is seen by polling NVMCON until it shows the code with WR clear, the poll bounded
// by a watchdog. The application ID sits at 0x800FF0; executive memory is five pages, whose
// eight diagnostic words at 0x8007F0 can be kept across its erase.
//
// Never created itself: ProgInterfaceCoreInstruction_16 (type 14) is.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_15 : public ProgInterfaceExecutiveBase
{
    Q_OBJECT
public:
    ProgInterfaceCoreInstruction_15(PicDeviceInfo *deviceInfo, QObject *parent = nullptr,
                                    int watchdogLimitMs = PicPollWatchdog::kDefaultLimitMs);

    int bulkErase() override;
    // Executive memory, whatever section is asked for.
    int eraseSection(uint32_t sectionType) override;
    // Stores the address the next row write programs.
    int setAddress(uint32_t address) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
    // Erases the page at `address` with the code NVMCON holds already.
    int eraseRow(uint32_t address) override;
    bool blankCheckSection(MemorySection *section) override;
    int prepareWrite() override;
    int writeBlock(const QList<uint16_t> &packed) override;

    QByteArray readConfigWords(uint32_t address, uint32_t words) override;
    int readProgram(uint32_t address, uint32_t words, QByteArray &out) override;
    bool checkApplicationId(uint8_t id) override;
    int commitNvm(uint32_t sleepMs, uint16_t expected) override;
    // Polls NVMCON through W`workingRegister` until it reads `expected` with WR clear: 0; 71
    // when the watchdog fires first.
    int waitForValue(uint16_t expected, uint8_t workingRegister);

    bool preservesDiagnostic() const { return m_preserveDiagnostic; }
    const PicPollWatchdog &watchdog() const { return m_watchdog; }

protected:
    QByteArray readRangeIcsp(uint32_t address, uint32_t length) override;
    // The table reads of `words` words at `address` by core instructions, appended to `out`.
    int readProgramIcsp(uint32_t address, uint32_t words, QByteArray &out);
    void saveDiagnostic() override;
    int restoreDiagnostic() override;
    int writeExecutiveWords(QList<uint16_t> &words, uint32_t start) override;
    bool freshEntryOnDownload() const override { return false; }

    bool m_preserveDiagnostic = false;
    PicPollWatchdog m_watchdog;
};
