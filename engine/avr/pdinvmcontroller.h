#pragma once

#include <cstdint>

// The ATxmega NVM controller as PDI reaches it in the data space (PDI address 0x01000000 + data
// address): its command, control A and status registers, and the commands the PDI programming
// and debug back ends give it.
namespace PdiNvmController {

constexpr uint32_t kNvmCommand = 0x010001CA;
constexpr uint32_t kNvmCtrlA = 0x010001CB;
constexpr uint32_t kNvmStatus = 0x010001CF;
constexpr uint8_t kNvmBusy = 0x80; // in the status register
constexpr uint8_t kNvmExecute = 0x01; // in control A

enum NvmCommand : uint8_t {
    NoCommand = 0x00,
    ReadEeprom = 0x06,
    ReadFuse = 0x07,
    EraseApplicationPage = 0x22,
    LoadFlashBuffer = 0x23,
    WriteApplicationPage = 0x24,
    EraseBootPage = 0x2A,
    WriteBootPage = 0x2C,
    LoadEepromBuffer = 0x33,
    WriteEepromPage = 0x34,
    ChipErase = 0x40,
    ReadNvm = 0x43,
    WriteFuse = 0x4C,
};

} // namespace PdiNvmController
