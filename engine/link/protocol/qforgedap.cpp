#include "link/protocol/qforgedap.h"

#include "link/protocol/dapexception.h"
#include "base/statustable.h"

#include <QtEndian>

namespace {

enum Command : uint8_t {
    ResetLine = 0x0A,
    Pins = 0x10,
    SwjSequence = 0x12,
    Sequence = 0x14,
};

// Both pin requests and the reset line request have a fixed length; the probe reads the unused
// bytes as zero.
constexpr int kResetRequestLength = 5;
constexpr int kPinsReadRequestLength = 5;
constexpr int kPinsReplyLength = 3;
// Pairs one count byte can announce.
constexpr int kMaxSequencePairs = 0xFF;

} // namespace

Qforgedap::Qforgedap(uint32_t port, QObject *parent)
    : TargetProtocol(port, parent)
{ }

int Qforgedap::resetTarget(uint8_t level)
{
    QByteArray request(kResetRequestLength, '\0');
    request[0] = static_cast<char>(ResetLine);
    request[1] = static_cast<char>(level);
    QByteArray reply;
    return exchange(request, reply);
}

int Qforgedap::readPins(uint8_t &a, uint8_t &b, uint8_t &c)
{
    QByteArray request(kPinsReadRequestLength, '\0');
    request[0] = static_cast<char>(Pins);
    QByteArray reply;
    const int status = exchange(request, reply);
    if (status != 0)
        return status;
    if (reply.size() < kPinsReplyLength)
        return Status::Failed;
    const auto pins = static_cast<uint8_t>(reply.at(1));
    a = (pins >> 1) & 1;
    b = pins & 1;
    c = static_cast<uint8_t>(reply.at(2));
    return 0;
}

int Qforgedap::writePins(uint8_t a, uint8_t b, uint8_t c, uint32_t d)
{
    QByteArray request(4, '\0');
    request[0] = static_cast<char>(Pins);
    request[1] = static_cast<char>(a);
    request[2] = static_cast<char>(b);
    request[3] = static_cast<char>(c);
    char raw[4];
    qToLittleEndian(d, raw);
    request.append(raw, 4);
    QByteArray reply;
    return exchange(request, reply);
}

int Qforgedap::swjSequence(const QByteArray &pairs)
{
    return sequence(SwjSequence, pairs);
}

int Qforgedap::icspSequence(const QByteArray &pairs)
{
    return sequence(Sequence, pairs);
}

int Qforgedap::sequence(uint8_t id, const QByteArray &pairs)
{
    // An odd byte or more pairs than the count byte can name would put bytes on the wire that
    // the probe reads as the next command.
    if (pairs.size() % 2 != 0 || pairs.size() / 2 > kMaxSequencePairs)
        throw DapException(QStringLiteral("Dap icsp sequence failed."),
                           DapException::kCommandFailed);
    QByteArray request(1, static_cast<char>(id));
    request.append(static_cast<char>(pairs.size() / 2));
    request.append(pairs);
    exchangeChecked(request, "Dap icsp sequence failed.", "Dap icsp sequence response error.");
    return 0;
}
