#pragma once

#include "simpartdescription.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One simulated RISC-V part: the memory map, flash geometry, flash controller, identity
// registers and JTAG IDCODE it shares in form with the Cortex-M parts (parsed by the same
// reader), plus what the RISC-V debug transport, debug module and hart add.
struct SimRiscvPartDescription
{
    // name, ram, flash and its controller, registers (the identity word), jtagIdcode. The
    // Cortex-M fields of this record are unused.
    SimPartDescription common;

    // Hart.
    quint32 resetVector = 0;
    int triggerCount = 4;
    // tdata1 type of every trigger: 2 is an address/data match trigger; another type (4, an
    // instruction count trigger) makes the part one whose triggers cannot hold breakpoints.
    int triggerType = 2;
    // dcsr.ebreakm after a hart reset: ebreak in machine mode enters debug mode.
    bool ebreakmAtReset = true;

    // Debug transport: address bits of the DMI and the idle cycles dtmcs advises.
    int abits = 7;
    int idle = 1;
    // dmstatus.version: 2 for 0.13, 1 for 0.11, 0 for no debug module.
    int debugModuleVersion = 2;

    // The emulator maps memory in pages of this size on RV32.
    static constexpr quint32 kPageSize = 0x1000;

    static bool fromJson(const QByteArray &json, SimRiscvPartDescription &part, QString *error);
    static bool fromFile(const QString &path, SimRiscvPartDescription &part, QString *error);
};
