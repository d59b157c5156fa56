// SPDX-License-Identifier: MIT
#include "ScenePattern.h"

#include <cmath>

namespace {

const SceneColour kBars[kSceneBars] = {
    {0xFF, 0xFF, 0xFF},  // white
    {0x00, 0xFF, 0xFF},  // yellow
    {0xFF, 0xFF, 0x00},  // cyan
    {0x00, 0xFF, 0x00},  // green
    {0xFF, 0x00, 0xFF},  // magenta
    {0x00, 0x00, 0xFF},  // red
    {0xFF, 0x00, 0x00},  // blue
    {0x40, 0x40, 0x40},  // grey
};

// 0 at the start of every period, 1 in its middle: the position of a bouncing object.
double Triangle(double milliseconds, double period) {
    const double phase = std::fmod(milliseconds, period) / period;
    return phase < 0.5 ? phase * 2.0 : 2.0 - phase * 2.0;
}

}  // namespace

SceneColour SceneBarColour(int bar) { return kBars[bar]; }

SceneColour SceneColumnColour(int x, int width) {
    return kBars[static_cast<long long>(x) * kSceneBars / width];
}

int SceneSquareSide(int width, int height) {
    const int side = (width < height ? width : height) / 5;
    return side > 0 ? side : 1;
}

POINT SceneSquarePosition(int width, int height, double milliseconds) {
    const int side = SceneSquareSide(width, height);
    if (milliseconds < 0) milliseconds = 0;
    POINT corner;
    corner.x = static_cast<LONG>(Triangle(milliseconds, 2000.0) * (width - side));
    corner.y = static_cast<LONG>(Triangle(milliseconds, 1300.0) * (height - side));
    return corner;
}

void RenderScene(BYTE* image, int stride, int width, int height, double milliseconds) {
    for (int y = 0; y < height; ++y) {
        BYTE* row = image + static_cast<long long>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const SceneColour c = SceneColumnColour(x, width);
            row[x * 3 + 0] = c.b;
            row[x * 3 + 1] = c.g;
            row[x * 3 + 2] = c.r;
        }
    }
    const int side = SceneSquareSide(width, height);
    const POINT corner = SceneSquarePosition(width, height, milliseconds);
    for (int y = corner.y; y < corner.y + side; ++y) {
        BYTE* row = image + static_cast<long long>(y) * stride;
        for (int x = corner.x; x < corner.x + side; ++x) row[x * 3 + 0] = row[x * 3 + 1] = row[x * 3 + 2] = 0;
    }
}
