#pragma once

// Carries out the requests of one GDB client on the worker thread: each request becomes calls of
// the GDB adapter under the process-wide GDB mutex, after selecting this port's core, and gets
// exactly one reply (a continue answers when the target stops: at once when it already has,
// else from the halt poll; a step answers before any request behind it, within
// kStepEndWaitMs; an interrupt with no continue outstanding is not answered).

#include "adapters/adapterinterfacegdb.h"
#include "rsp/commandsgdb.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>

class GdbClientWire;
class QSocketNotifier;
class QMutex;

class CommandExecuteGdb : public QObject
{
    Q_OBJECT
public:
    // A continue or step checks the target at once; while it still runs, the checks follow after
    // a pause that starts at kFirstPollMs and doubles up to the longest pause of its kind.
    static constexpr int kFirstPollMs = 1;
    static constexpr int kContinuePollMs = 50;
    static constexpr int kStepPollMs = 8;
    // One instruction ends in far less; a step still running after this never ends by itself.
    static constexpr int kStepEndWaitMs = 1000;
    // The longest memory read answered at once; a longer "m" gets this many bytes (a short read).
    static constexpr uint32_t kMaxReadBytes = 0x2000;
    static constexpr char kSupportedFeatures[]
            = "PacketSize=4000;qXfer:memory-map:read+;QStartNoAckMode+;hwbreak+;swbreak-;"
              "qXfer:features:read+";

    CommandExecuteGdb(const QString &settingsPath, int coreIndex, QObject *parent = nullptr);
    // Clears the breakpoints this client set and lets go of the adapter.
    ~CommandExecuteGdb() override;

    // Written on the worker thread, read by the processor on the main thread.
    bool ackMode() const { return m_ackMode.load(); }
    // From any thread: the client has gone. Its requests still queued are dropped (each still
    // reports signalCommandDone) and a running halt poll stops.
    void clientLeft() { m_clientGone.store(true); }

    // Before the executor moves to the worker thread: its replies go out through `wire` from the
    // worker thread, and signalRepliesWaiting asks the processor to move those the wire could
    // not send at once. Without a wire every reply is signalSendResponse.
    void setReplyWire(std::shared_ptr<GdbClientWire> wire) { m_wire = std::move(wire); }

    // The target description "target.xml" around the adapter's feature elements.
    static QByteArray targetDocument(const QString &features);

    // Held around every command and every halt poll of every GDB executor of the process.
    static QMutex &gdbMutex();

signals:
    void signalSendResponse(const QByteArray &reply);
    // Replies wait on the wire for the processor.
    void signalRepliesWaiting();
    // The worker has read requests of the client itself, and a read began or ended inside a
    // request: whether the bytes after it end inside one, and how many requests came whole.
    void signalClientProgress(bool inRequest, int completed);
    // The worker no longer reads the client: the processor reads again.
    void signalClientReadingReturned();
    // A request has been carried out (or dropped); its reply, if any, was sent before.
    void signalCommandDone();

public slots:
    void slotInitialize();
    void slotExecuteCommand(CommandsGDB command, const QByteArray &payload);
    void slotCheckIsHalted();
    // The processor has handed the reading of the client over (through the wire).
    void slotStartReadingClient();

private:
    using Handler = QByteArray (CommandExecuteGdb::*)(const QByteArray &payload);

    void buildCommandTable();
    void sendResponse(const QByteArray &reply);
    // Carries out one request and sends its reply; signalCommandDone follows when `reportDone`.
    void executeCommand(CommandsGDB command, const QByteArray &payload, bool reportDone);
    // Worker thread: reads what the client sent and carries it out, while the wire lets it.
    void readClient();
    void stopReadingClient();
    QByteArray execute(CommandsGDB command, const QByteArray &payload);
    // The reply of a session whose debug connection failed or whose probe was lost (`fault` says
    // why): no request reaches the target, no reply claims a stop of it (the stop reason is "no
    // process"), and each error takes the form gdb accepts for its packet, with the text where
    // gdb shows it.
    QByteArray unreachedTargetReply(CommandsGDB command, const QByteArray &payload,
                                    const QString &fault);
    // The reply to one request, under the GDB mutex with this port's core selected.
    QByteArray replyTo(CommandsGDB command, const QByteArray &payload);
    // After a failed `reply`: the session's fault when the probe no longer answers, else empty.
    QString faultAfterFailure(const QByteArray &reply);

    QByteArray wrongMessage(const QByteArray &payload);
    QByteArray interrupt(const QByteArray &payload);
    QByteArray resume(const QByteArray &payload);
    QByteArray step(const QByteArray &payload);
    QByteArray stopReason(const QByteArray &payload);
    QByteArray readRegisters(const QByteArray &payload);
    QByteArray writeRegisters(const QByteArray &payload);
    QByteArray readRegister(const QByteArray &payload);
    QByteArray writeRegister(const QByteArray &payload);
    QByteArray readMemory(const QByteArray &payload);
    QByteArray writeMemoryHex(const QByteArray &payload);
    QByteArray writeMemoryBinary(const QByteArray &payload);
    QByteArray insertSoftwareBreakpoint(const QByteArray &payload);
    QByteArray removeSoftwareBreakpoint(const QByteArray &payload);
    QByteArray insertHardwareBreakpoint(const QByteArray &payload);
    QByteArray removeHardwareBreakpoint(const QByteArray &payload);
    QByteArray supported(const QByteArray &payload);
    QByteArray startNoAckMode(const QByteArray &payload);
    QByteArray readFeatures(const QByteArray &payload);
    QByteArray readMemoryMap(const QByteArray &payload);
    QByteArray monitorCommand(const QByteArray &payload);
    QByteArray eraseChip(const QByteArray &payload);
    QByteArray detach(const QByteArray &payload);
    QByteArray flashErase(const QByteArray &payload);
    QByteArray flashWrite(const QByteArray &payload);
    QByteArray flashDone(const QByteArray &payload);
    QByteArray ok(const QByteArray &payload);

    QByteArray startRun(const QByteArray &reply, int longestPollMs);
    // The stop reply of a step that has started; empty when the core has not stopped within
    // kStepEndWaitMs, or when the client left meanwhile.
    QByteArray awaitStepStop();
    // A step that left the core running where it cannot stop by itself: the core is halted, and
    // the step's error reply says `why` and whether the halt succeeded.
    QByteArray haltUnendedStep(const QString &why);
    // The target's state under the GDB mutex: "OK" while it runs, else the stop reply.
    QByteArray checkStopped();
    QByteArray writeMemory(const QByteArray &payload, bool hexData);
    QByteArray changeBreakpoint(const QByteArray &payload, bool insert, bool software);
    void clearClientBreakpoints();
    bool pollRunning() const;
    void stopPoll();

    std::shared_ptr<AdapterInterfaceGdb> m_adapter;
    std::shared_ptr<GdbClientWire> m_wire;
    QSocketNotifier *m_clientNotifier = nullptr;
    int m_clientDescriptor = -1; // the notifier's own duplicate of the connection
    QPointer<QTimer> m_pollTimer;
    int m_longestPollMs = kContinuePollMs;
    QString m_settingsPath;
    int m_coreIndex;
    const bool m_reportHalt = true;
    std::atomic_bool m_ackMode{true};
    std::atomic_bool m_clientGone{false};
    QMap<CommandsGDB, Handler> m_commands;
    // Breakpoints set by this client, cleared when it detaches or leaves.
    QSet<uint32_t> m_softwareBreakpoints;
    QSet<uint32_t> m_hardwareBreakpoints;
};
