/*
 * Gives tests a bench that starts a simulated probe, installs a simulated Arm part on it and opens
 * the engine's link. SimArmBench::start has to succeed before the part is used, since the part's
 * object is empty until then. programFlash and waitHalted go through the Coresight driver the
 * caller passes, while busBytes reads the part's bus directly, so a test can check the driver's
 * work without relying on the driver.
 */
#pragma once

// A CoreSight driver on the network transport, connected to the simulated probe with a
// simulated Cortex-M part behind its SWD port.

#include "arm/target/armtargetdescription.h"
#include "arm/dap/coresight.h"
#include "link/transport/networkcontroller.h"
#include "logging.h"

#include "simarmadaptercommands.h"
#include "simbus.h"
#include "simflashcontroller.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpartdescription.h"
#include "simprobelink.h"
#include "simtestclient.h"
#include "testwaits.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QtEndian>
#include <memory>

namespace coresightsim {


inline SimPartDescription loadPart(const QString &name)
{
    SimPartDescription part;
    QString error;
    // A part that does not load ends the test program through qFatal, so callers need no error
    // check.
    if (!SimPartDescription::fromFile(
                QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/%1.json").arg(name), part,
                &error))
        qFatal("part %s: %s", qPrintable(name), qPrintable(error));
    return part;
}

// Bytes as the part's bus holds them, read past the debug port.
inline QByteArray busBytes(SimArmAdapterCommands &arm, quint32 address, int length)
{
    return arm.withTarget([&](SimArmTarget &target) {
        QByteArray out;
        for (int i = 0; i < length; ++i) {
            quint32 value = 0;
            // Single-byte reads let the address and the length be unaligned.
            target.bus().read(address + quint32(i), 1, value, SimBusMaster::Debugger);
            out.append(char(value));
        }
        return out;
    });
}

// One core on access port 0; core registers through DCRSR and DCRDR.
inline QSharedPointer<ArmTargetDescription> hostPathDescription()
{
    const QJsonObject information{{QStringLiteral("Core id"), QStringLiteral("0xC24")},
                                  {QStringLiteral("type"), QStringLiteral("Cortex-M4")},
                                  {QStringLiteral("Firmware acceleration"), false}};
    // The lambda holds its own copy of the object, so it may outlive this function; a key that is
    // not listed yields an undefined value.
    return ArmTargetDescription::fromKeys(
            [information](const QString &key) { return information.value(key); });
}

inline QByteArray u32Bytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A simulated probe with a part behind it, reached over its own link.
struct SimArmBench
{
    SimProbeLink probeLink;
    std::shared_ptr<SimArmAdapterCommands> arm;
    SimPartDescription part;

    bool start(const SimPartDescription &description, const char *address = "127.0.0.2")
    {
        part = description;
        QString error;
        if (!probeLink.start(SimProbeSettings(), address, &error)) {
            qWarning() << error;
            return false;
        }
        // The part is installed on the running probe before the link opens, so it is in place when
        // the first command arrives.
        arm = SimArmAdapterCommands::install(probeLink.probe().core(), part);
        return link().open(probeLink.device(), OPERATION_DEBUG_LINK);
    }
    SimNetworkProbe &probe() { return probeLink.probe(); }
    NetworkController &link() { return probeLink.link(); }

    // Bytes as the target's bus holds them, read past the debug port.
    QByteArray busBytes(quint32 address, int length)
    {
        return coresightsim::busBytes(*arm, address, length);
    }
};

// Programs flash through the part's flash controller, from a staging area in RAM.
inline int programFlash(Coresight &coresight, const SimPartDescription &part, quint32 address,
                        QByteArray image)
{
    // The staging area is the last page of the first RAM region: RAM at 0x20000000 with 0x5000
    // bytes and 0x400-byte pages gives 0x20004C00. Whatever the part held there is overwritten.
    const quint32 staging = part.ram.first().base + part.ram.first().size - part.flashPageSize;
    const quint32 fc = part.flashControllerBase;
    const quint32 page = part.flashPageSize;
    // Pads the image with 0xFF to whole pages. With 1024-byte pages, 1500 bytes get 548 more; the
    // outer modulo keeps an exact multiple from gaining an extra page.
    image.append(QByteArray(int((page - image.size() % page) % page), char(0xFF)));
    // The two keys are written in this order before any command; a failed write skips everything
    // after it, the page loop included.
    bool ok = coresight.writeMemoryValue(fc + SimFlashController::Key, SimFlashController::kKey1, 32)
            && coresight.writeMemoryValue(fc + SimFlashController::Key, SimFlashController::kKey2,
                                          32);
    for (quint32 offset = 0; ok && offset < quint32(image.size()); offset += page) {
        // The command comes last, once the page is in RAM and the source, address and length
        // registers are set for it.
        ok = coresight.writeMemory(staging, page,
                                   reinterpret_cast<const uint8_t *>(image.constData()) + offset)
                && coresight.writeMemoryValue(fc + SimFlashController::Src, staging, 32)
                && coresight.writeMemoryValue(fc + SimFlashController::Addr, address + offset, 32)
                && coresight.writeMemoryValue(fc + SimFlashController::Len, page, 32)
                && coresight.writeMemoryValue(fc + SimFlashController::Cmd,
                                              SimFlashController::ProgramPage, 32);
    }
    return ok ? 0 : 1;
}

inline bool waitHalted(Coresight &coresight, int milliseconds = TestWaits::kAnswerMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (coresight.isHalted())
            return true;
    }
    // One more look after the deadline counts a halt that came since the last poll, and makes a
    // limit of 0 still ask once.
    return coresight.isHalted();
}

} // namespace coresightsim
