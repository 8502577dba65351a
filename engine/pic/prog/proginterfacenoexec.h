#pragma once

#include "pic/pic32/programminginterfacepic32.h"

// PIC32 programming without the programming executive: the probe feeds the halted core single
// instructions (processor access) that drive the part's flash controller at 0xBF80F400. A row is
// written by storing its words into RAM at 0xA0000000 and letting the controller program it from
// there; reads fetch one word per processor-access exchange.
//
// The sequences keep their registers (a0-a3, s0-s3, t0) in the halted core between calls, so each
// erase and program loads them again. Each answers the first failed exchange's status.
class BRISKTAP_CORE_EXPORT ProgInterfaceNoExec : public ProgrammingInterfacePic32
{
    Q_OBJECT
public:
    ProgInterfaceNoExec(PicDeviceInfo *deviceInfo, QObject *parent, EjtagAccess *ejtag);

    int setAddress(uint32_t address) override;
    // Erases the flash page at `address`.
    int eraseRow(uint32_t address) override;
    int writeConfig(MemoryBuffer *buffer) override;
    bool blankCheckSection(MemorySection *section) override;
    // One word a processor-access exchange; the length made up to whole words.
    QByteArray readBlock(uint32_t address, uint32_t length) override;
    int writeBlock(const QList<uint32_t> &words, uint32_t address) override;
    int prepare() override;

public slots:
    virtual int selectNvmController();
    virtual int writeNvmControl();
    virtual int programRow(uint32_t address);
    virtual int setSourceAddress();

protected:
    // Loads the registers the sequences use: a1 the operation (4 page erase, 3 row program) with
    // write enable, a2 the write bit, a3 write enable, s1/s2 the unlock words, s0 0.
    int setupOperation(uint32_t operation);
    // Unlocks the controller, starts the operation and waits for the write bit to clear.
    int startAndWait();
    int endOperation();
    // Runs between selecting the controller and setting the address of an erase or program:
    // nothing here; the layout with a boot-flash write protect opens it.
    virtual int openBootFlash() { return 0; }
    // Instructions by processor access, then one execution; its status.
    int run(std::initializer_list<uint32_t> words);
    // Executed at once, one by one; the first failure.
    int runEach(std::initializer_list<uint32_t> words);
};
