// SPDX-License-Identifier: MIT
// ScenePattern: the moving test pattern that `record --scene` shows in its window, as pure
// functions of the scene's size and time, so that whoever reads the recorded frames can tell what
// each one must show.
//
// The picture: eight vertical colour bars of equal width across the whole scene (column x belongs
// to bar x * 8 / width), and one black square of SceneSquareSide(width, height) pixels that
// bounces between the edges, horizontally with a period of 2 s and vertically with one of 1.3 s.
// The square always lies wholly inside the scene; no bar is black.
#ifndef RECORD_SCENEPATTERN_H
#define RECORD_SCENEPATTERN_H

#include <windows.h>

const int kSceneBars = 8;

struct SceneColour {
    BYTE b, g, r;
};

// The colour of bar 0 to 7.
SceneColour SceneBarColour(int bar);
// The colour of scene column x.
SceneColour SceneColumnColour(int x, int width);
// The square's side for a scene of this size: a fifth of the shorter side, at least 1.
int SceneSquareSide(int width, int height);
// The square's top-left corner at the scene's time, in milliseconds since the scene began.
POINT SceneSquarePosition(int width, int height, double milliseconds);
// Draws the scene at that time into a 24-bit top-down image with rows of `stride` bytes.
void RenderScene(BYTE* image, int stride, int width, int height, double milliseconds);

#endif
