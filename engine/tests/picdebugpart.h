#pragma once

// A simulated PIC with its byte-command debug executive on the ICSP port, and the engine's
// executive command set on the same link. The port is connected, so the executive's commands go
// straight to the part, which runs (reset released, no Vpp) and listens.

#include "pic/debug/debug16f.h"
#include "pic/debug/debug18fk.h"
#include "picsimpart.h"
#include "simpicbyteexecutive.h"

#include <memory>

namespace PicDebugTest {

// The executive command set the debugger picks for the part.
inline std::unique_ptr<DebugCommand> commandFor(PicSimPart &part)
{
    std::unique_ptr<DebugCommand> command;
    if (part.device().getMcuName().contains(QLatin1String("PIC16")))
        command = std::make_unique<Debug16F>(&part.device());
    else
        command = std::make_unique<Debug18FK>(&part.device());
    command->setProtocol(&part.channel());
    return command;
}

// Runs f on the part's executive and memory.
inline void withExecutive(PicSimPart &part,
                          const std::function<void(SimPicByteExecutive &, SimPicMemory &)> &f)
{
    QVERIFY(part.port().withExecutive(f));
}

inline QStringList executiveLog(PicSimPart &part)
{
    QStringList log;
    part.port().withExecutive([&](SimPicByteExecutive &e, SimPicMemory &) { log = e.log(); });
    return log;
}

// The units of every extended transfer the probe received since the records were cleared (the
// queue lead byte and the transfer header left out), one entry per transfer.
inline QList<QByteArray> transferUnits(PicSimPart &part)
{
    QList<QByteArray> units;
    for (QByteArray request : part.adapterRequests()) {
        if (!request.isEmpty() && quint8(request.at(0)) == 0xA1)
            request.remove(0, 1);
        if (!request.isEmpty() && request.at(0) == 0x05)
            units << request.mid(9);
    }
    return units;
}

} // namespace PicDebugTest
