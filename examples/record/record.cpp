// record: a sample host for DXGICapture.dll. This first version runs one capture cycle of the
// primary screen's top-left corner for a second and reports what the engine delivered.
#include <DXGICapture.h>

#include <atomic>
#include <cstdio>

namespace {

class Host : public IDXGICaptureCallback {
public:
    explicit Host(RECT region) : region_(region), start_(GetTickCount()) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void STDMETHODCALLTYPE GetFrameRect(int, int* tag, RECT* region) override {
        *tag = 0;
        *region = region_;
    }
    void STDMETHODCALLTYPE OnFrameFailed(int, int) override { ++failed; }
    void STDMETHODCALLTYPE OnFrameCaptured(BYTE*, int, unsigned int) override { ++captured; }
    float STDMETHODCALLTYPE GetFramePosition(float* duration) override {
        *duration = 1000.0f / 30.0f;
        return static_cast<float>(GetTickCount() - start_) / *duration;
    }
    std::atomic<int> captured{0};
    std::atomic<int> failed{0};

private:
    RECT region_;
    DWORD start_;
};

}  // namespace

int main() {
    RECT rect{0, 0, 320, 240};
    Host host(rect);
    IDXGICapture* capture = nullptr;
    CreateDXGICaptureInstance(&capture);
    std::printf("Init (%ld,%ld)-(%ld,%ld)\n", rect.left, rect.top, rect.right, rect.bottom);
    capture->Init(&rect, &host);
    std::printf("Start\n");
    capture->Start();
    Sleep(1000);
    std::printf("Stop\n");
    capture->Stop();
    std::printf("Uninit\n");
    capture->Uninit();
    std::printf("frames delivered: %d, failed: %d\n", host.captured.load(), host.failed.load());
    return 0;
}
