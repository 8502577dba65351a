/*
 * Answers the probe's control group requests against an in-memory flash array. Each request is
 * logged, checked for its lead byte and minimum size, decoded at fixed offsets and dispatched by
 * operation, and each outcome goes back in the same reply frame. Erase, write and read work only
 * when the request names the interface the part currently answers on. One mutex guards the flash,
 * the interface, the erase count and the log.
 */
#include "simcecflash.h"

#include "probesimcore.h"

#include <QtEndian>

namespace {

constexpr quint8 kLead = 0xA0;
constexpr quint8 kEnd = 0x45;
constexpr quint8 kStatusOk = 0;
constexpr quint8 kStatusFailed = 1;
constexpr int kInterfaceAt = 8;
constexpr int kAddressAt = 9;
constexpr int kLengthAt = 13;
constexpr int kDataAt = 17;
constexpr int kReadBlock = 512;
constexpr int kWriteBlock = 256;
constexpr int kInterfaceLetterAt = 2; // of the reply payload: reply byte 10

} // namespace

SimCecFlash::SimCecFlash(const SimPartDescription &part)
    : m_flash(int(part.cecFlashSize), char(0xFF))
    , m_interface(int(part.cecInterface))
{ }

std::shared_ptr<SimCecFlash> SimCecFlash::install(ProbeSimCore &probe,
                                                  const SimPartDescription &part)
{
    auto flash = std::make_shared<SimCecFlash>(part);
    probe.installControlGroupHandler(kGroup, flash);
    return flash;
}

QByteArray SimCecFlash::flash() const
{
    QMutexLocker lock(&m_mutex);
    // The copy shares its data until a later write detaches it, so the caller keeps a stable
    // snapshot.
    return m_flash;
}

void SimCecFlash::setInterface(int interface)
{
    QMutexLocker lock(&m_mutex);
    m_interface = interface;
}

int SimCecFlash::massErases() const
{
    QMutexLocker lock(&m_mutex);
    return m_massErases;
}

QList<QByteArray> SimCecFlash::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void SimCecFlash::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

// Called with m_mutex held and must not lock it, as the mutex is not recursive. The first five
// request bytes are echoed, so the request must have at least five for the status to land at
// offset 5.
QByteArray SimCecFlash::reply(const QByteArray &request, quint8 status,
                              const QByteArray &payload) const
{
    QByteArray bytes = request.left(5);
    bytes.append(char(status));
    QByteArray length(2, '\0');
    qToLittleEndian<quint16>(quint16(payload.size()), length.data());
    return bytes + length + payload + char(kEnd);
}

QByteArray SimCecFlash::handleControlRequest(const QByteArray &request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
    if (request.size() < kDataAt || quint8(request.at(0)) != kLead)
        return reply(request.leftJustified(5, '\0'), kStatusFailed, {});
    // Short or malformed requests were logged and refused above, so the fixed header can be read
    // from here on.
    const quint8 operation = quint8(request.at(2));
    const int interface = quint8(request.at(kInterfaceAt));
    const quint32 address = qFromLittleEndian<quint32>(request.constData() + kAddressAt);
    const quint32 length = qFromLittleEndian<quint32>(request.constData() + kLengthAt);
    // Interface 0 is never reachable, even when the part is set to 0.
    const bool reachable = interface != 0 && interface == m_interface;
    const auto inFlash = [this](quint32 at, quint32 count) {
        // Summed in 64 bits: address 0xFFFFFF00 plus 256 would wrap to 0 and pass as in range.
        return quint64(at) + count <= quint64(m_flash.size());
    };

    switch (operation) {
    case QueryInterface: {
        QByteArray payload(3, '\0');
        // An unreachable interface is still a successful query; the letter just stays 0.
        if (reachable)
            payload[kInterfaceLetterAt] = interface == 1 ? 'A' : 'I';
        return reply(request, kStatusOk, payload);
    }
    case MassErase:
        if (!reachable)
            return reply(request, kStatusFailed, {});
        m_flash.fill(char(0xFF));
        ++m_massErases;
        return reply(request, kStatusOk, {});
    case Write:
        // Everything is checked before the first byte changes, so a refused write leaves the flash
        // untouched.
        if (!reachable || length != kWriteBlock || request.size() < kDataAt + kWriteBlock
            || !inFlash(address, length))
            return reply(request, kStatusFailed, {});
        // Flash bits only go from 1 to 0.
        for (int i = 0; i < kWriteBlock; ++i)
            m_flash[int(address) + i]
                    = char(m_flash.at(int(address) + i) & request.at(kDataAt + i));
        return reply(request, kStatusOk, {});
    case Read: {
        if (!reachable || length != kReadBlock)
            return reply(request, kStatusFailed, {});
        QByteArray data(kReadBlock, char(0xFF));
        // Reads past the end succeed and are padded with 0xFF. With 4096 bytes of flash, a read at
        // 3840 returns 256 stored bytes and 256 of padding.
        if (address < quint32(m_flash.size()))
            data.replace(0, int(qMin<quint64>(kReadBlock, quint64(m_flash.size()) - address)),
                         m_flash.mid(int(address), kReadBlock));
        return reply(request, kStatusOk, data);
    }
    default:
        return reply(request, kStatusFailed, {});
    }
}
