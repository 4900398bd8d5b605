#pragma once

// How readable one colour is on another: what the tests of the window's look measure.
#include <QColor>
#include <algorithm>
#include <cmath>

namespace orvello::test {

// The contrast of two colours as WCAG 2 measures it, from 1 (none) to 21 (black on white).
inline double contrastRatio(const QColor& one, const QColor& other)
{
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double lighter = std::max(luminance(one), luminance(other));
    const double darker = std::min(luminance(one), luminance(other));
    return (lighter + 0.05) / (darker + 0.05);
}

} // namespace orvello::test
