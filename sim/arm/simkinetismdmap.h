#pragma once

#include "simaccessport.h"

#include <QList>

#include <functional>

// The MDM-AP of a Kinetis-like part (access port 1), which answers while the chip is secured:
//   0x00 Status   0 mass erase acknowledge, 1 flash ready, 2 system security, 5 mass erase
//                 enable, 16 core halted
//   0x04 Control  0 mass erase request (clears itself when the erase is done), 2 debug request,
//                 4 core hold reset
//   0xFC IDR      0x001C0000
class SimKinetisMdmAp : public SimAccessPort
{
public:
    static constexpr quint32 kIdr = 0x001C0000;
    static constexpr quint32 kStatusEraseAck = 1u << 0;
    static constexpr quint32 kStatusFlashReady = 1u << 1;
    static constexpr quint32 kStatusSecure = 1u << 2;
    static constexpr quint32 kStatusEraseEnabled = 1u << 5;
    static constexpr quint32 kStatusHalted = 1u << 16;
    static constexpr quint32 kControlErase = 1u << 0;
    static constexpr quint32 kControlDebugRequest = 1u << 2;
    static constexpr quint32 kControlHoldReset = 1u << 4;

    struct Chip
    {
        std::function<bool()> secure;
        std::function<bool()> massEraseEnabled;
        std::function<bool()> halted;
        std::function<void()> massErase;
        // The control bits that reach the core: hold it in reset, request a halt.
        std::function<void(bool hold, bool debugRequest)> control;
    };

    explicit SimKinetisMdmAp(Chip chip);

    bool read(quint8 reg, quint32 &value) override;
    bool write(quint8 reg, quint32 value) override;

    quint32 control() const { return m_control; }
    int massErases() const { return m_massErases; }
    // Every control word written, in order.
    const QList<quint32> &controlWrites() const { return m_controlWrites; }

private:
    Chip m_chip;
    quint32 m_control = 0;
    bool m_eraseAcknowledged = false;
    int m_massErases = 0;
    QList<quint32> m_controlWrites;
};
