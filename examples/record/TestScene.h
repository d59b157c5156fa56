// SPDX-License-Identifier: MIT
// TestScene: the window that `record --scene` opens and records, showing the moving test pattern
// of ScenePattern.h.
//
// A borderless, topmost window exactly over the rectangle it is given. Show() moves the pattern to
// a time and puts the change on the window in one blit, so the screen never holds a half-drawn
// picture. Window messages are the owner's to pump, on the thread that made the window. Owns the
// window and its image; Close() or destruction releases them.
#ifndef RECORD_TESTSCENE_H
#define RECORD_TESTSCENE_H

#include <windows.h>

#include <string>

class TestScene {
public:
    TestScene();
    ~TestScene();
    TestScene(const TestScene&) = delete;
    TestScene& operator=(const TestScene&) = delete;

    // Opens the window over rect (screen coordinates) showing the scene at time 0. On failure
    // returns false and says why in error.
    bool Open(const RECT& rect, std::string& error);
    // Shows the scene as it is `milliseconds` after it began.
    void Show(double milliseconds);
    void Close();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();

    HWND window_;
    HDC imageDC_;
    HBITMAP image_;
    HGDIOBJ oldBitmap_;
    BYTE* bits_;
    int width_;
    int height_;
    int stride_;
    POINT square_;
};

#endif
