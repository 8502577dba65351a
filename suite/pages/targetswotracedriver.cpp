#include "targetswotracedriver.h"

#include "halvaneinterface.h"
#include "link/records/tselecteddevice.h"
#include "runners/utilshalvanestatuspolicy.h"
#include "runners/utilshalvanethread.h"
#include "statustable.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

// A good read; 253 says the probe's trace buffer overflowed before it.
constexpr int kStatusOk = 0;
constexpr int kStatusOverflow = 253;

void waitUntilIdle(const UtilsHalvaneThread &runner, QDeadlineTimer deadline)
{
    while (runner.IsProcedureInProgress() && !deadline.hasExpired())
        QThread::msleep(5);
}

} // namespace

TargetSwoTraceDriver::TargetSwoTraceDriver(QList<SwoPacket> *packets_, HalvaneInterface *engine_)
    : engine(engine_)
    , readerRunner(std::make_unique<UtilsHalvaneThread>(engine))
    , controlRunner(std::make_unique<UtilsHalvaneThread>(engine))
    , packets(packets_)
{
    connect(readerRunner.get(), &UtilsHalvaneThread::SignalProcedureCompleted, this,
            &TargetSwoTraceDriver::slotProcedureCompleted);
    connect(controlRunner.get(), &UtilsHalvaneThread::SignalProcedureCompleted, this,
            &TargetSwoTraceDriver::slotControlCompleted);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &TargetSwoTraceDriver::slotSendSwoReadingRequest);
}

TargetSwoTraceDriver::~TargetSwoTraceDriver()
{
    stop();
    // The runners' own ends wait for anything still running past the deadline.
    disconnect(readerRunner.get(), nullptr, this, nullptr);
    disconnect(controlRunner.get(), nullptr, this, nullptr);
}

void TargetSwoTraceDriver::stop()
{
    timer.stop();
    enabled = false;
    enableAfterRead = false;
    controlQueue.clear();
    // Left capturing, the probe would keep the target interface claimed and every later
    // procedure would be refused.
    const QDeadlineTimer deadline(kShutdownWaitMs);
    waitUntilIdle(*controlRunner, deadline);
    if (captureOn && !controlRunner->IsProcedureInProgress()) {
        captureOn = false;
        controlRunner->SwoDisable();
    }
    waitUntilIdle(*controlRunner, deadline);
    waitUntilIdle(*readerRunner, deadline);
    readAfterControl = false;
}

void TargetSwoTraceDriver::setEnabled(bool on)
{
    if (on == enabled)
        return;
    timer.stop();
    enabled = on;
    if (!on) {
        enableAfterRead = false;
        queueControl(Control::Disable);
        return;
    }
    if (readerRunner->IsProcedureInProgress()) {
        // The capture is switched on once the read in flight has completed, before the next read.
        enableAfterRead = true;
        return;
    }
    queueControl(Control::Enable);
    startTimer();
}

int TargetSwoTraceDriver::countLineBreaks(const SwoPacket &packet)
{
    const uint32_t size = std::min<uint32_t>(packet.size, sizeof packet.value);
    return int(std::count(packet.value, packet.value + size, uint8_t(0x0A)));
}

int TargetSwoTraceDriver::removeOldestLines(int lines)
{
    if (lines < 1)
        return 0;
    int removed = 0;
    while (removed < lines && !packets->isEmpty())
        removed += countLineBreaks(packets->takeFirst());
    return removed;
}

void TargetSwoTraceDriver::parsePackets(const uint8_t *data, int count, QList<SwoPacket> *packets)
{
    int position = 0;
    int remaining = count;
    while (remaining > 0) {
        const uint8_t header = data[position];
        const int sizeCode = header & 0x03;
        if (sizeCode == 0)
            return;
        const int size = 1 << (sizeCode - 1);
        if (1 + size > remaining)
            return;
        SwoPacket packet;
        packet.port = uint32_t(header >> 3);
        packet.size = uint32_t(size);
        std::memcpy(packet.value, data + position + 1, size_t(size));
        packets->append(packet);
        position += 1 + size;
        remaining -= 1 + size;
    }
}

void TargetSwoTraceDriver::slotStartNewMonitoringInterval()
{
    if (enabled)
        startTimer();
}

void TargetSwoTraceDriver::slotSendSwoReadingRequest()
{
    if (!enabled || readerRunner->IsProcedureInProgress())
        return;
    // A read must not overtake a switch of the capture the user asked for before it.
    if (controlRunner->IsProcedureInProgress() || !controlQueue.isEmpty()) {
        readAfterControl = true;
        return;
    }
    receivedCount = 0;
    if (readerRunner->SwoGetData(receiveBuffer, &receivedCount) != 0) {
        readFailure.clear();
        emit signalSwoRecieveError();
    }
}

void TargetSwoTraceDriver::slotProcedureCompleted(int status, QString message)
{
    const bool good = status == kStatusOk || status == kStatusOverflow;
    const bool switchOnNow = enableAfterRead && enabled;
    enableAfterRead = false;
    if (!good) {
        readFailure = readFailureText(status, message);
        emit signalSwoRecieveError();
        return;
    }
    if (switchOnNow)
        queueControl(Control::Enable);
    if (receivedCount == 0 || receivedCount >= kReceiveBufferSize) {
        if (enabled)
            startTimer();
        return;
    }
    parsePackets(receiveBuffer, std::min<int>(receivedCount, kMaxReadBytes), packets);
    emit signalNewSwoPacketsReady(status == kStatusOverflow);
}

QString TargetSwoTraceDriver::readFailureText(int status, const QString &message) const
{
    // A probe that does not answer is named by the engine with the time it waited. One that
    // went away fails the read's connect or its exchange: the trace ran, so it stopped
    // answering.
    if (!UtilsHalvaneStatusPolicy::isProbeLost(status) || status == Status::ProbeNotAnswering
        || !engine)
        return message;
    TSelectedDevice device;
    engine->GetSelectedDevice(&device, nullptr);
    return UtilsHalvaneStatusPolicy::probeLostText(device, QStringLiteral("the trace"));
}

void TargetSwoTraceDriver::queueControl(Control control)
{
    controlQueue.append(control);
    startNextControl();
}

void TargetSwoTraceDriver::startNextControl()
{
    // A completion that arrives after the next switch already started is not its own.
    if (controlRunner->IsProcedureInProgress())
        return;
    if (controlQueue.isEmpty()) {
        if (readAfterControl) {
            readAfterControl = false;
            slotSendSwoReadingRequest();
        }
        return;
    }
    const Control control = controlQueue.takeFirst();
    captureOn = control == Control::Enable;
    if (control == Control::Enable)
        controlRunner->SwoEnable(baudRate);
    else
        controlRunner->SwoDisable();
}

void TargetSwoTraceDriver::slotControlCompleted()
{
    startNextControl();
}

void TargetSwoTraceDriver::startTimer()
{
    timer.start(monitoringInterval);
}
