#pragma once

#include "swopacket.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>

class HalvaneInterface;
class UtilsHalvaneThread;

// Fetches the target's SWO trace from the selected probe while monitoring is on: switches the
// probe's capture on and off, reads the captured bytes one pause after the previous read was
// shown, and cuts each read into ITM stimulus packets appended to the page's list. Lives in the
// GUI thread; the probe work runs on two runners, one for reads and one for switching capture.
class TargetSwoTraceDriver : public QObject
{
    Q_OBJECT

public:
    // Bytes one read may deliver; the rest of the receive buffer is never parsed.
    static constexpr int kMaxReadBytes = 1020;
    static constexpr int kReceiveBufferSize = 1024;
    // How long the end of the driver waits for a switch of the capture that is still running.
    static constexpr int kShutdownWaitMs = 15000;

    TargetSwoTraceDriver(QList<SwoPacket> *packets, HalvaneInterface *engine);
    // Switches monitoring off, turns the probe's capture off when it was switched on, and waits
    // for both runners: a runner is never deleted with a procedure in flight.
    ~TargetSwoTraceDriver() override;
    // The same without the end: monitoring off, capture off, runners idle (bounded wait).
    void stop();

    void setEnabled(bool on);
    bool isEnabled() const { return enabled; }
    void setMonitoringInterval(int milliseconds) { monitoringInterval = milliseconds; }
    int getMonitoringInterval() const { return monitoringInterval; }
    void setBaudRate(uint32_t baud) { baudRate = baud; }

    static int countLineBreaks(const SwoPacket &packet);
    // Removes packets from the front until at least `lines` line breaks went with them; returns
    // the line breaks removed.
    int removeOldestLines(int lines);
    // Appends the packets of `count` bytes of ITM data; a synchronisation, overflow, time-stamp
    // or extension header, or a packet cut off by the end, ends the parsing.
    static void parsePackets(const uint8_t *data, int count, QList<SwoPacket> *packets);

    const QTimer &pollTimer() const { return timer; }
    // Why the last read that failed did: a lost probe named with its address; empty when the
    // read could not even start.
    QString lastReadFailure() const { return readFailure; }

signals:
    void signalNewSwoPacketsReady(bool overflow);
    void signalSwoRecieveError();

public slots:
    void slotStartNewMonitoringInterval();
    void slotSendSwoReadingRequest();
    void slotProcedureCompleted(int status, QString message = QString());

private slots:
    void slotControlCompleted();

private:
    enum class Control { Enable, Disable };

    void queueControl(Control control);
    void startNextControl();
    void startTimer();

    // Why a read failed, in words for the trace.
    QString readFailureText(int status, const QString &message) const;

    HalvaneInterface *engine;
    std::unique_ptr<UtilsHalvaneThread> readerRunner;
    std::unique_ptr<UtilsHalvaneThread> controlRunner;
    QList<SwoPacket> *packets;
    QTimer timer;
    uint8_t receiveBuffer[kReceiveBufferSize] = {};
    uint16_t receivedCount = 0;
    QString readFailure;
    bool enabled = false;
    int monitoringInterval = 1000;
    uint32_t baudRate = 57600;

    // A switch-on that came while a read was in flight; carried out when the read completes.
    bool enableAfterRead = false;
    // Switches of the capture waiting for the one in flight.
    QList<Control> controlQueue;
    // The timer ran out while a switch of the capture was running; the read follows it.
    bool readAfterControl = false;
    // The last switch started was a switch-on: the capture may be on.
    bool captureOn = false;
};
