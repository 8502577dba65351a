#pragma once

#include "simprobesettings.h"

#include <QByteArray>

// The probe's firmware-update mode (control group 4) with its flash.
class SimBootloader
{
public:
    explicit SimBootloader(const SimProbeSettings &settings);

    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    QByteArray flash() const { return m_flash; }
    quint32 flashBase() const { return m_flashBase; }

    // Answers one group 4 command: returns the status; replyPayload is the payload to send;
    // closeLinks is set when the probe leaves the mode and restarts its links.
    quint8 handle(quint8 command, const QByteArray &payload, QByteArray &replyPayload,
                  bool &closeLinks);

    static constexpr int kWriteFieldSize = 992;

private:
    quint8 erase(const QByteArray &payload);
    quint8 write(const QByteArray &payload);
    quint8 verify(const QByteArray &payload) const;
    int sectorSize() const;

    bool m_active;
    QByteArray m_info;
    QByteArray m_flash;
    quint32 m_flashBase;
};
