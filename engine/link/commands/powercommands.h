#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <cstdint>
#include <optional>

class Communication;

// Control group 5: the power module of the probe (and of a development board behind it). Most
// operations travel as an inner power request inside command 1:
//   request  code, 0,      u16 payload length, u16 0,        payload
//   reply    code, status, u16 payload length, u16 reserved, payload
// The module's own records (readings, information, events, the target-supply reading) are handed
// on byte for byte; this class decodes none of them.
//
// One process-wide holder: the engine binds the transport, and the engine's power operations and
// the PIC and AVR program-mode entry share it. Each operation answers 0, the module's non-zero
// status unchanged, or its own failure code when no matching reply came.
class BRISKTAP_CORE_EXPORT PowerCommands
{
public:
    // Bounds of the raw transfer: the inner request and reply fit one control record.
    static constexpr int kMaxInnerRequest = 1399;
    static constexpr int kMaxInnerReply = 1400;
    static constexpr int kInnerHeaderLength = 6;
    static constexpr int kMaxReadings = kMaxInnerReply - kInnerHeaderLength;
    static constexpr int kInfoLength = 48;
    static constexpr int kVccReadingLength = 8;
    static constexpr int kEventsLength = 1002;
    // First word of the module erase request: where the module's image starts.
    static constexpr uint32_t kModuleImageStart = 0x10008000;

    static PowerCommands *instance();
    static void destroy();

    bool setCommunication(Communication *communication);

    // The raw form: n inner request bytes out, m inner reply bytes back. n above
    // kMaxInnerRequest or m above kMaxInnerReply (or a missing buffer) is refused with 129
    // before anything is sent; 15 when no reply of command 1 came.
    int transfer(const uint8_t *innerRequest, int n, uint8_t *innerReply, int m);

    int setThreshold(uint8_t channel, float value);
    int switchPower(uint8_t output, uint8_t state);
    int setVoltage(uint8_t output, float volts);
    // The voltage last set on the output through this holder and accepted by the module since the
    // transport was bound; none when it was not set.
    std::optional<float> voltageSet(uint8_t output) const;
    int setBatteryOption(uint16_t value);
    // n at most kMaxReadings, else 124 before anything is sent.
    int getReadings(uint8_t *out, uint16_t n);
    int bootloaderErase(uint32_t sectorCount);
    // n at most kMaxInnerRequest - 14, else 128 before anything is sent.
    int bootloaderWrite(uint32_t address, uint32_t n, const uint8_t *data);
    // 0 whenever the module answered; verdict 0 for a matching image, 0x80 otherwise.
    int bootloaderVerify(uint32_t crc, uint32_t size, uint8_t &verdict);
    // The first word of the module's answer (0 = ready), or 128.
    int bootloaderGetInfo();
    int getInfo(uint8_t out[kInfoLength]);
    int setConfiguration();
    int getVccReadings(uint8_t out[kVccReadingLength]);

    int bootloaderActivate();
    int bootloaderReset();
    int getEvents(uint8_t out[kEventsLength]);

private:
    PowerCommands() = default;

    // One inner request through transfer. replyPayload receives the inner reply's payload
    // (payloadLength bytes asked), announcedLength the payload length the module gives.
    // Result: the inner status, or failureCode when no reply of this code came.
    int inner(uint8_t code, const QByteArray &payload, int payloadLength, int failureCode,
              QByteArray *replyPayload = nullptr, int *announcedLength = nullptr);
    int direct(uint8_t command, int replyPayloadLength, int failureCode, uint8_t *out = nullptr,
               int outLength = 0);

    Communication *boundLink() const;

    mutable QMutex m_mutex; // guards m_communication and m_voltagesSet
    Communication *m_communication = nullptr;
    QHash<uint8_t, float> m_voltagesSet;

    static PowerCommands *s_instance;
};
