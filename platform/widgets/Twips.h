// SPDX-License-Identifier: MIT
// The forms are laid out in twips, 1/1440 inch: 15 twips are one logical pixel.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <cmath>

namespace twips {

constexpr int PerPixel = 15;

constexpr int toPixels(int twips)
{
    return (twips + PerPixel / 2) / PerPixel;
}

constexpr int fromPixels(int pixels)
{
    return pixels * PerPixel;
}

inline QRect rect(int left, int top, int width, int height)
{
    return {toPixels(left), toPixels(top), toPixels(width), toPixels(height)};
}

inline QSize size(int width, int height)
{
    return {toPixels(width), toPixels(height)};
}

/// The forms' font: 8 points, the size their captions were measured for.
inline QFont formFont(const QFont &base)
{
    QFont font = base;
    font.setPointSize(8);
    return font;
}

} // namespace twips
