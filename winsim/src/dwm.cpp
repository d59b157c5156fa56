// SPDX-License-Identifier: MIT
// Simulated Desktop Window Manager: DwmIsCompositionEnabled with the answer a test configures.
#include "machine.h"

#include <dwmapi.h>

namespace winsim {
namespace {

struct Composition {
    std::mutex lock;
    HRESULT result = S_OK;
    BOOL enabled = TRUE;
};

Composition& TheComposition() {
    static Composition composition;
    return composition;
}

const bool registered = detail::OnReset([] { SetDwmComposition(S_OK, TRUE); });

}  // namespace

void SetDwmComposition(HRESULT result, BOOL enabled) {
    Composition& composition = TheComposition();
    std::lock_guard<std::mutex> guard(composition.lock);
    composition.result = result;
    composition.enabled = enabled;
}

}  // namespace winsim

HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled) {
    const auto fault = winsim::detail::Enter("DwmIsCompositionEnabled");
    if (fault) return static_cast<HRESULT>(*fault);
    if (!enabled) return E_INVALIDARG;
    winsim::Composition& composition = winsim::TheComposition();
    std::lock_guard<std::mutex> guard(composition.lock);
    *enabled = composition.enabled;
    return composition.result;
}
