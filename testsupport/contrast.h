#pragma once

// Contrast of colours as people see them: relative luminance and contrast ratio as WCAG 2 defines
// them, for the tests of the themes (text reads at 4.5:1, controls and pictures at 3:1). Only for
// tests that link Qt GUI.

#include <QColor>
#include <QImage>

#include <algorithm>

#include <cmath>

namespace Contrast {

inline double luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
            + 0.0722 * linear(colour.blueF());
}

// From 1 (the same luminance) to 21 (black on white).
inline double ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour seen where `top`, with its alpha, lies over the opaque `bottom`.
inline QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The colour a picture is drawn in: its most opaque pixel, the smoothing of its edges aside.
inline QColor pictureColour(const QImage &picture)
{
    QColor strongest = Qt::transparent;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).alpha() > strongest.alpha())
                strongest = picture.pixelColor(x, y);
    return QColor(strongest.rgb());
}

} // namespace Contrast
