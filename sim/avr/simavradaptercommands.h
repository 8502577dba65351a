#pragma once

#include "simadaptercommandhandler.h"
#include "simavrchip.h"
#include "simavrpdifront.h"
#include "simavrupdifront.h"

#include <QList>
#include <QMutex>

#include <memory>

class ProbeSimCore;

// One simulated AVR part behind the probe's UPDI port (6) or PDI port (7), whichever its front
// is. It takes the extended transfers (0x05) of that port and plays their units on the line:
//   request 8 sends the instruction byte in the argument, request 4 the low byte of the value,
//   request 2 receives one byte (answered as a `width`-byte value), request 29 waits the value in
//   microseconds (recorded, not slept), request 13 is the programming entry (value 0 regular,
//   1 with the 12 V pulse).
// A burst may span several transfers: the line state carries over from one to the next. The
// clock (0x11) and the disconnect (0x03) are seen on the way and left to the probe's own
// handlers. The part is powered from the probe's target supply.
//
// Thread-safe: the probe core calls in from its front's thread while a test inspects the part
// or injects faults through the accessors; m_mutex guards every member below it.
class SimAvrAdapterCommands : public SimAdapterCommandHandler
{
public:
    static constexpr int kUpdiPort = 6;
    static constexpr int kPdiPort = 7;

    struct Unit
    {
        quint8 request = 0;
        quint8 argument = 0;
        quint32 value = 0;
    };

    explicit SimAvrAdapterCommands(const SimAvrPartDescription &part);

    // Builds the part and installs it on the port of its front.
    static std::shared_ptr<SimAvrAdapterCommands> install(ProbeSimCore &probe,
                                                          const SimAvrPartDescription &part);

    int port() const { return m_port; }

    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &reply) override;
    void linkClosed(int linkId) override;

    template<typename F> auto withChip(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_chip);
    }
    template<typename F> auto withUpdi(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_updi);
    }
    template<typename F> auto withPdi(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_pdi);
    }

    // The units of every extended transfer on the port, one list per transfer, in order.
    QList<QList<Unit>> transfers() const;
    void clearTransfers();
    // Every clock (0x11) set while the port was connected, in Hz.
    QList<quint32> clocks() const;
    // The values of the programming entries (request 13), in order.
    QList<quint32> entries() const;
    // The k-th transfer from now (1 = the next) that receives anything answers only its first
    // `answers` values.
    void cutTransfer(int k, int answers);

private:
    QByteArray transfer(const QByteArray &command);
    SimAvrInstructionDecoder &decoder();

    int m_port;
    mutable QMutex m_mutex;
    SimAvrChip m_chip;
    SimAvrUpdiFront m_updi;
    SimAvrPdiFront m_pdi;
    QList<QList<Unit>> m_transfers;
    QList<quint32> m_clocks;
    QList<quint32> m_entries;
    int m_cutIn = 0;
    int m_cutAnswers = 0;
};
