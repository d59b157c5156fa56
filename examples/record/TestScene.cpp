// SPDX-License-Identifier: MIT
#include "TestScene.h"

#include "ScenePattern.h"

namespace {

const wchar_t kWindowClass[] = L"DXGICaptureRecordScene";

std::string LastErrorText(const char* what) {
    return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

}  // namespace

TestScene::TestScene()
    : window_(nullptr), imageDC_(nullptr), image_(nullptr), oldBitmap_(nullptr), bits_(nullptr), width_(0),
      height_(0), stride_(0), square_() {}

TestScene::~TestScene() { Close(); }

bool TestScene::Open(const RECT& rect, std::string& error) {
    Close();
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
    stride_ = (width_ * 3 + 3) & ~3;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    imageDC_ = CreateCompatibleDC(nullptr);
    image_ = imageDC_ ? CreateDIBSection(imageDC_, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!image_) {
        error = LastErrorText("the scene's image: CreateDIBSection");
        Close();
        return false;
    }
    bits_ = static_cast<BYTE*>(bits);
    oldBitmap_ = SelectObject(imageDC_, image_);
    RenderScene(bits_, stride_, width_, height_, 0.0);
    square_ = SceneSquarePosition(width_, height_, 0.0);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    if (!GetClassInfoW(instance, kWindowClass, &windowClass)) {
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClass;
        if (!RegisterClassW(&windowClass)) {
            error = LastErrorText("the scene's window class: RegisterClassW");
            Close();
            return false;
        }
    }
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kWindowClass, L"record: test scene", WS_POPUP,
                              rect.left, rect.top, width_, height_, nullptr, nullptr, instance, this);
    if (!window_) {
        error = LastErrorText("the scene's window: CreateWindowExW");
        Close();
        return false;
    }
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    return true;
}

void TestScene::Show(double milliseconds) {
    if (!window_) return;
    const POINT square = SceneSquarePosition(width_, height_, milliseconds);
    if (square.x == square_.x && square.y == square_.y) return;
    const int side = SceneSquareSide(width_, height_);

    // Bars back where the square was, the square where it is now; then the union of both on
    // the window at once.
    for (int y = square_.y; y < square_.y + side; ++y) {
        BYTE* row = bits_ + static_cast<long long>(y) * stride_;
        for (int x = square_.x; x < square_.x + side; ++x) {
            const SceneColour c = SceneColumnColour(x, width_);
            row[x * 3 + 0] = c.b;
            row[x * 3 + 1] = c.g;
            row[x * 3 + 2] = c.r;
        }
    }
    for (int y = square.y; y < square.y + side; ++y) {
        BYTE* row = bits_ + static_cast<long long>(y) * stride_;
        for (int x = square.x; x < square.x + side; ++x) row[x * 3 + 0] = row[x * 3 + 1] = row[x * 3 + 2] = 0;
    }
    const LONG left = square.x < square_.x ? square.x : square_.x;
    const LONG top = square.y < square_.y ? square.y : square_.y;
    const LONG right = (square.x > square_.x ? square.x : square_.x) + side;
    const LONG bottom = (square.y > square_.y ? square.y : square_.y) + side;
    square_ = square;

    HDC windowDC = GetDC(window_);
    BitBlt(windowDC, left, top, right - left, bottom - top, imageDC_, left, top, SRCCOPY);
    ReleaseDC(window_, windowDC);
    GdiFlush();
}

void TestScene::Close() {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    if (imageDC_ && oldBitmap_) SelectObject(imageDC_, oldBitmap_);
    oldBitmap_ = nullptr;
    if (image_) DeleteObject(image_);
    image_ = nullptr;
    bits_ = nullptr;
    if (imageDC_) DeleteDC(imageDC_);
    imageDC_ = nullptr;
}

void TestScene::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    const RECT& r = paint.rcPaint;
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, imageDC_, r.left, r.top, SRCCOPY);
    EndPaint(window_, &paint);
}

LRESULT CALLBACK TestScene::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    TestScene* scene = reinterpret_cast<TestScene*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT:
        if (scene && scene->window_ == window) {
            scene->Paint();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers every pixel
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
