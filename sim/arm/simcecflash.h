#pragma once

#include "simcontrolgrouphandler.h"
#include "simpartdescription.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <memory>

class ProbeSimCore;

// The probe's own programming of a CEC-like part: control group 2 over the part's flash array.
// Request (little-endian): A0 02 op 00 00 00 len_lo len_hi interface address[4] length[4]
// data...; op 1 mass erase, 2 write (256 data bytes), 3 read (512 bytes), 4 interface query.
// Reply: A0 02 op seq_lo seq_hi status len_lo len_hi payload 45, so that read data starts at
// reply byte 8 and the interface query's letter sits at byte 10 ('A' for interface 1, 'I' for
// interface 2, 0 when the part does not answer on the interface asked).
//
// Thread-safe: the probe core calls in from its front's thread while a test looks on.
class SimCecFlash : public SimControlGroupHandler
{
public:
    static constexpr quint8 kGroup = 2;
    enum Operation : quint8 { MassErase = 1, Write = 2, Read = 3, QueryInterface = 4 };

    explicit SimCecFlash(const SimPartDescription &part);

    // Builds the flash for a part and installs it as the probe's control group 2.
    static std::shared_ptr<SimCecFlash> install(ProbeSimCore &probe,
                                                const SimPartDescription &part);

    QByteArray handleControlRequest(const QByteArray &request) override;

    QByteArray flash() const;
    // 1 ('A'), 2 ('I') or 0 (the part answers on neither).
    void setInterface(int interface);
    int massErases() const;
    // The requests handled, whole (after the link's fragments are joined), oldest first.
    QList<QByteArray> requests() const;
    void clearRequests();

private:
    QByteArray reply(const QByteArray &request, quint8 status, const QByteArray &payload) const;

    mutable QMutex m_mutex;
    QByteArray m_flash;
    int m_interface = 1;
    int m_massErases = 0;
    QList<QByteArray> m_requests;
};
