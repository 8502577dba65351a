#pragma once

#include "simadaptercommandhandler.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QVersionNumber>

#include <memory>

class ProbeSimCore;

// A plain target behind the probe's own ports 3 to 11 (ICSP, EJTAG, UPDI, PDI, AVR ISP, AVR JTAG,
// RISC-V JTAG, debugWIRE) for the commands those ports share: the extended transfer (0x05) and the
// transfer block (0x06) on a register file with one register per argument byte, the shift-engine
// configuration (0x13) read by the probe's own firmware version, and the pin sequences (0x12,
// 0x14). It knows nothing of a family's protocol: write units store their value under their
// argument, read units return what is stored there (or the next word a test queued for it), and
// units with bit 3 are logged as commands.
//
// Installed for every port, it is asked only after the handlers installed for the connected port,
// so a family model installed for one port takes that port's commands and leaves the rest here.
//
// Thread-safe: the probe core calls in from its front's thread while a test sets up and reads the
// model from its own; m_mutex guards every member below it.
class SimGenericPortCommands : public SimAdapterCommandHandler
{
public:
    static constexpr int kFirstPort = 3;
    static constexpr int kLastPort = 11;

    // One shift-engine configuration (0x13) as the probe read it.
    struct Configuration
    {
        quint8 instructionLength = 0;
        quint8 dataLength = 0;
        quint16 parameter1 = 0;
        quint16 parameter2 = 0;
        // The interface's own bytes after the fixed part.
        QByteArray extras;
    };

    // One unit of an extended transfer (0x05), or one item of a transfer block (0x06) in one
    // cycle, as the probe reads it: the value is there when the request carries data (bit 2):
    // four bytes with bit 0, else the command's word width.
    struct Unit
    {
        quint8 request = 0;
        quint8 argument = 0;
        bool hasValue = false;
        quint32 value = 0;
    };

    // 05 units16 width 00 u32 0, then the units. False when the request is malformed (a model
    // then changes nothing and answers FF).
    static bool parseTransfer(const QByteArray &command, int &width, QList<Unit> &units);
    // 06 cycles16 width items u32 0, a request and an argument per item, then per cycle one word
    // per item that carries data: the units of every cycle in order. False when malformed.
    static bool parseTransferBlock(const QByteArray &command, int &width,
                                   QList<QList<Unit>> &cycles);
    // Id, u16 count and the reply data of the two data commands.
    static QByteArray countedReply(quint8 id, int count, const QByteArray &data);
    static void appendWord(QByteArray &bytes, quint32 word, int width);

    // Builds the model and installs it as the handler for every port of the probe.
    static std::shared_ptr<SimGenericPortCommands> install(ProbeSimCore &probe);

    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &reply) override;

    // Length of the fixed part of a configuration (0x13) for a firmware version: id and the two
    // lengths; six reserved zero bytes from 1.6.7 on; the two u16 parameters above 1.3.0.
    static int configurationFixedLength(const QVersionNumber &firmware);

    quint32 registerValue(int port, quint8 argument) const;
    void setRegisterValue(int port, quint8 argument, quint32 value);
    // The next read units and read block items of the argument return these words, in order,
    // before they fall back to the register.
    void queueReadWords(int port, quint8 argument, const QList<quint32> &words);
    // Every word written under the argument, in arrival order.
    QList<quint32> writtenWords(int port, quint8 argument) const;
    // The argument bytes of the units and block items with bit 3 (commands), in arrival order.
    QList<quint8> commands(int port) const;
    QList<Configuration> configurations(int port) const;
    // The pair bytes of every sequence (0x12 and 0x14), one entry per command.
    QList<QByteArray> sequences(int port) const;

private:
    struct PortState
    {
        QHash<quint8, quint32> registers;
        QHash<quint8, QList<quint32>> readQueues;
        QHash<quint8, QList<quint32>> written;
        QList<quint8> commands;
        QList<Configuration> configurations;
        QList<QByteArray> sequences;
    };

    QByteArray transfer(PortState &port, const QByteArray &command);
    QByteArray transferBlock(PortState &port, const QByteArray &command);
    QByteArray configure(SimAdapterContext &context, PortState &port, const QByteArray &command);
    QByteArray sequence(SimAdapterContext &context, PortState &port, const QByteArray &command);
    static void store(PortState &port, quint8 argument, quint32 value);
    static quint32 load(PortState &port, quint8 argument, int width);

    mutable QMutex m_mutex;
    QHash<int, PortState> m_ports;
};
