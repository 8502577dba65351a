#pragma once

#include <QByteArray>
#include <QtGlobal>

// The reading conversions of the board drivers. The first step (the 12-bit or 16-bit scale)
// runs in single precision, the reference and divider factors in double precision, and the
// result is single precision again, so every driver gives the module's own numbers.
namespace PowerConversions {

// code / fullScale x reference x 2, the doubling done as the sum of the value with itself.
inline float doubled(quint16 code, float fullScale, double reference)
{
    const float scaled = float(code) / fullScale;
    const double volts = double(scaled) * reference;
    return float(volts + volts);
}

// code / fullScale x reference x 4.3 (the programming-voltage divider).
inline float vppDivider(quint16 code, float fullScale, double reference)
{
    const float scaled = float(code) / fullScale;
    return float(double(scaled) * reference * 4.3);
}

constexpr float k12Bit = 4096.0f;
constexpr float k16Bit = 65535.0f;
constexpr double kProbeReference = 3.23;
constexpr double kBoardReference = 3.3;

inline quint16 wordAt(const QByteArray &bytes, int offset)
{
    return quint16(quint8(bytes.at(offset)) | (quint8(bytes.at(offset + 1)) << 8));
}

} // namespace PowerConversions
