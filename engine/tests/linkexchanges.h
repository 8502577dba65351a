#pragma once

// Exchanges whose replies show whether they answer their own request, for the tests that run the
// packet layer against the simulated probe under injected faults: each asks for a value the
// probe gives back, so a reply that answers another request shows as wrong data.

#include "link/transport/communication.h"
#include "link/packets/packettransaction.h"
#include "link/protocol/protocoltransferarm.h"
#include "testbytes.h"

#include "simadaptercommandhandler.h"
#include "simadaptercontext.h"

#include <QHash>
#include <QMetaType>
#include <QtEndian>

enum class ExchangeKind { Transact, Transfer, TransferBytes, Batch };

struct NamedExchangeKind
{
    const char *name;
    ExchangeKind kind;
};
inline constexpr NamedExchangeKind kExchangeKinds[]
        = {{"transact", ExchangeKind::Transact},
           {"transfer", ExchangeKind::Transfer},
           {"byte array transfer", ExchangeKind::TransferBytes},
           {"25-command batch", ExchangeKind::Batch}};

inline QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// DAP_Transfer: write `value` to DP register 4, read it back -> 05 02 01 value.
inline QByteArray writeAndReadBack(quint32 value)
{
    return hex("05 00 02 04") + u32(value) + hex("06");
}

// Group 8 command 2: the probe's value for `argument`.
constexpr quint8 valueFor(quint8 argument)
{
    return quint8(argument * 0x11);
}


// Answers the data commands that the simulated probe leaves to its target
// models: DAP_Transfer and DAP_TransferBlock on ports 1-2, the extended transfer on ports 3-11.
// Every read returns a known word.
class DataCommandHandler : public SimAdapterCommandHandler
{
public:
    static constexpr quint32 kReadWord = 0x2BA01477;

    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &reply) override
    {
        const int port = context.connectedPort();
        const auto id = quint8(command.at(0));
        if (id == 0x05 && (port == 1 || port == 2) && command.size() >= 3)
            return dapTransfer(command, reply);
        if (id == 0x06 && (port == 1 || port == 2))
            return dapTransferBlock(command, reply);
        if (id == 0x05 && port >= 3)
            return extendedTransfer(command, reply);
        return false;
    }

private:
    QHash<int, quint32> m_registers;

    static void appendWord(QByteArray &bytes, quint32 word, int width = 4)
    {
        for (int i = 0; i < width; ++i)
            bytes.append(char((word >> (8 * i)) & 0xFF));
    }

    // 05 index count {request [value32 for writes]} -> 05 executed response {value32 per read}.
    // A read returns what the last write to its register stored, kReadWord before any write.
    bool dapTransfer(const QByteArray &command, QByteArray &reply)
    {
        const int count = quint8(command.at(2));
        QByteArray data;
        int at = 3;
        for (int i = 0; i < count && at < command.size(); ++i) {
            const auto request = quint8(command.at(at++));
            const int reg = request & 0x0D; // APnDP and A[3:2]
            if (request & 0x02) {
                appendWord(data, m_registers.value(reg, kReadWord));
            } else {
                m_registers[reg] = qFromLittleEndian<quint32>(command.constData() + at);
                at += 4;
            }
        }
        reply = hex("05") + QByteArray(1, char(count)) + hex("01") + data;
        return true;
    }

    // 06 index count16 request [words] -> 06 count16 response [words for a read]
    static bool dapTransferBlock(const QByteArray &command, QByteArray &reply)
    {
        const int count = quint8(command.at(2)) | quint8(command.at(3)) << 8;
        reply = hex("06") + command.mid(2, 2) + hex("01");
        if (quint8(command.at(4)) & 0x02) {
            for (int i = 0; i < count; ++i)
                appendWord(reply, kReadWord + quint32(i));
        }
        return true;
    }

    // 05 units16 width 00 00000000 {unit} -> 05 count16 {width bytes per data-returning unit}
    static bool extendedTransfer(const QByteArray &command, QByteArray &reply)
    {
        const int units = quint8(command.at(1)) | quint8(command.at(2)) << 8;
        const int width = quint8(command.at(3));
        int at = 9;
        int count = 0;
        QByteArray data;
        for (int i = 0; i < units && at < command.size(); ++i) {
            const auto request = quint8(command.at(at));
            at += 2;
            if ((request & 0x01) && (request & 0x04))
                at += 4;
            else if (request & 0x04)
                at += width;
            if (request & 0x02) {
                ++count;
                appendWord(data, kReadWord, width);
            }
        }
        reply = hex("05") + QByteArray(1, char(count & 0xFF)) + QByteArray(1, char(count >> 8))
                + data;
        return true;
    }
};

// Group 8 command 2 for `argument`; rightData: the reply holds the probe's value for it.
inline int transactValue(Communication &link, quint8 argument, bool &rightData)
{
    QByteArray request = hex("a0 08 02 0000 0f 0100") + QByteArray(1, char(argument)) + hex("45");
    uint8_t record[PacketTransaction::kControlRecordLength];
    PacketTransaction::prefillReplyRecord(record);
    const int status = link.transact(reinterpret_cast<uint8_t *>(request.data()),
                                     int(request.size()), record, 10);
    rightData
            = record[1] == 8 && record[2] == 2 && record[5] == 0 && record[8] == valueFor(argument);
    return status;
}

// One exchange of `kind` whose values depend on `round`.
inline int runExchange(Communication &link, ExchangeKind kind, int round, bool &rightData)
{
    rightData = false;
    switch (kind) {
    case ExchangeKind::Transact:
        return transactValue(link, quint8(round), rightData);
    case ExchangeKind::Transfer: {
        const quint32 value = 0xC0DE0000 + quint32(round);
        const QByteArray request = writeAndReadBack(value);
        QByteArray reply(7, '\0');
        const int status = link.transfer(request.constData(), int(request.size()), reply.data(),
                                         int(reply.size()));
        rightData = reply == hex("05 02 01") + u32(value);
        return status;
    }
    case ExchangeKind::TransferBytes: {
        const quint32 value = 0xC0DE0000 + quint32(round);
        QByteArray reply;
        const int status = link.transfer(writeAndReadBack(value), reply, 7);
        // USB reports arrive padded to the report length.
        rightData = reply.left(7) == hex("05 02 01") + u32(value);
        return status;
    }
    case ExchangeKind::Batch: {
        QList<QSharedPointer<ProtocolCommand>> batch;
        QList<QSharedPointer<ProtocolTransferArm>> transfers;
        for (int i = 0; i < 25; ++i) {
            auto transfer = QSharedPointer<ProtocolTransferArm>::create();
            transfer->addRequest(0x04, quint32(round << 16 | i));
            transfer->addRequest(0x06, 0);
            transfers << transfer;
            batch << transfer;
        }
        const int status = link.transferCommands(batch);
        rightData = true;
        for (int i = 0; i < transfers.size(); ++i)
            rightData
                    = rightData && transfers.at(i)->getResponse() == u32(quint32(round << 16 | i));
        return status;
    }
    }
    return -1;
}


Q_DECLARE_METATYPE(ExchangeKind)
