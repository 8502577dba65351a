#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The probe's extended transfer (0x05) as a port model receives it:
//   05 units16 width 00 u32 0, then per unit a request byte, an argument byte and the value the
//   request carries: four bytes with request bits 0 and 2, `width` bytes with bit 2 alone.
// The reply is 05 count16 followed by `width` bytes per unit with request bit 1.
class SimTransferUnits
{
public:
    static constexpr quint8 kCommandId = 0x05;
    static constexpr quint8 kValueIs32Bit = 0x01;
    static constexpr quint8 kReturnsData = 0x02;
    static constexpr quint8 kCarriesData = 0x04;
    static constexpr quint8 kIsCommand = 0x08;
    static constexpr int kHeaderLength = 9;
    static constexpr int kMaxWidth = 4;

    struct Unit
    {
        quint8 request = 0;
        quint8 argument = 0;
        quint32 value = 0;
    };

    // Reads the whole request before anything runs, so a malformed one changes nothing. False
    // when the header, the width or a unit is cut short or out of range.
    static bool parse(const QByteArray &command, int &width, QList<Unit> &units);
    // The reply to a transfer whose read units answered `data` (count words of `width` bytes).
    static QByteArray reply(int count, const QByteArray &data);
    static void appendWord(QByteArray &bytes, quint32 word, int width);
};
