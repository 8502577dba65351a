#pragma once

#include "pic/debug/breakpointhandler.h"

#include <QByteArray>
#include <QJsonObject>

// The on-chip breakpoint registers of the PIC12/16/18 and PIC24/dsPIC parts, written into the
// debug executive's RAM. Which registers exist, where they lie and which bytes arm them comes
// from the device's breakpoint description: "Start Addresses" (one register block per slot),
// "Fixed Values" (one byte each, written by every set), "Enables" (16-bit enable words of the
// 16-bit families), "BP" (register layouts by breakpoint type) and "Types" (the hardware's code
// of each type).
//
// A type that no layout serves is refused (94) with nothing written: arming an empty image would
// report a breakpoint the part does not have. Setting an address that is already armed takes no
// second slot.
class BRISKTAP_CORE_EXPORT HardwareBreakpointHandler : public BreakpointHandler
{
public:
    HardwareBreakpointHandler(PicDeviceInfo *device, DebugCommand *command);

    int set(uint32_t address, uint8_t data, uint8_t passCount, uint8_t type) override;
    int clear(uint32_t address) override;
    // Every slot back to its default image; the first failed write is the answer.
    int clearAll() override;
    uint32_t getType(uint32_t address) override;

    // The slot image of a breakpoint; empty when no layout lists the type.
    QByteArray breakpointImage(uint32_t address, uint8_t data, uint8_t passCount,
                               uint8_t type) const;
    QByteArray defaultImage() const;

private:
    bool isSixteenBitFamily() const;
    bool isEFamily() const;
    int writeRegisters(uint32_t address, const QByteArray &bytes);
    void writeEnablesForSet();
    void writeEnablesForClear(uint32_t index);
    const BreakpointEntry *slotWithIndex(int index) const;
};
