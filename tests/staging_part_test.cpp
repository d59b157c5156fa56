// SPDX-License-Identifier: MIT
// The staging part's mapping: unmapped on every way out of the scope that mapped it, and never
// unmapped when its Map failed or there was nothing to map; checked against winsim's accounting
// (a second Map of a mapped texture and an Unmap of one not mapped are both misuse there).
#include "winsim_fixture.h"
#include "dxgi_test_support.h"

#include "dxgi/StagingPart.h"

#include <memory>
#include <stdexcept>

namespace {

class StagingMapping : public WinsimTest {
protected:
    void SetUp() override {
        WinsimTest::SetUp();
        d3d = std::make_unique<dxgitest::TestDevice>();
        part = std::make_unique<StagingPart>();
    }
    void TearDown() override {
        part.reset();
        d3d.reset();
        EXPECT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
        WinsimTest::TearDown();
    }

    std::unique_ptr<dxgitest::TestDevice> d3d;
    std::unique_ptr<StagingPart> part;
};

TEST_F(StagingMapping, UnmapsOnEveryWayOutOfItsScopeAndNeverAfterAFailedMap) {
    const UINT width = 8, height = 4;
    ASSERT_HR(part->Create(d3d->device, width, height, DXGI_FORMAT_B8G8R8A8_UNORM), S_OK);
    StagingPart source;
    ASSERT_HR(source.Create(d3d->device, width, height, DXGI_FORMAT_B8G8R8A8_UNORM), S_OK);
    const StagingPart::Narrowing how{Rotation::Upright, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 3 * 2};
    std::vector<BYTE> frame(static_cast<size_t>(how.frameStride) * 2);
    enum class Leave { BeforeNarrowing, BetweenNarrowings, ByException, AtTheEnd };
    struct Case {
        const char* name;
        Leave leave;
        HRESULT mapResult;  // a failure armed for the Map
        HRESULT expected;
        size_t unmaps;
    } cases[] = {
        {"an early return before narrowing", Leave::BeforeNarrowing, S_OK, S_FALSE, 1},
        {"an early return between two narrowings", Leave::BetweenNarrowings, S_OK, S_FALSE, 1},
        {"an exception between two narrowings", Leave::ByException, S_OK, E_UNEXPECTED, 1},
        {"the end of the scope", Leave::AtTheEnd, S_OK, S_OK, 1},
        {"a Map out of memory", Leave::AtTheEnd, E_OUTOFMEMORY, E_OUTOFMEMORY, 0},
        {"a Map of a removed device", Leave::AtTheEnd, DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_REMOVED, 0},
    };
    // Reads two 2 x 2 boxes of the part, leaving where the case says.
    auto read = [&](const Case& c) -> HRESULT {
        const StagingPart::Mapping mapping(d3d->context, *part);
        if (FAILED(mapping.Result())) return mapping.Result();
        if (c.leave == Leave::BeforeNarrowing) return S_FALSE;
        mapping.Narrow(how, POINT{0, 0}, 2, 2, frame.data());
        if (c.leave == Leave::BetweenNarrowings) return S_FALSE;
        if (c.leave == Leave::ByException) throw std::runtime_error("left by an exception");
        mapping.Narrow(how, POINT{6, 2}, 2, 2, frame.data());
        return S_OK;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::ClearCallLog();
        if (FAILED(c.mapResult)) winsim::FailCall("Map", c.mapResult);
        HRESULT hr;
        try {
            hr = read(c);
        } catch (const std::runtime_error&) {
            hr = E_UNEXPECTED;
        }
        EXPECT_HR(hr, c.expected);
        EXPECT_EQ(winsim::CallCount("Map"), 1u);
        EXPECT_EQ(winsim::CallCount("Unmap"), c.unmaps);
        // Not left mapped: a copy into it and another mapping are taken (winsim refuses both for a
        // mapped texture and records the misuse).
        part->TakeBox(d3d->context, 0, 0, source.Resource(), D3D11_BOX{0, 0, 0, 1, 1, 1});
        {
            const StagingPart::Mapping again(d3d->context, *part);
            EXPECT_HR(again.Result(), S_OK);
        }
        EXPECT_EQ(winsim::D3DMisuse(), std::vector<std::string>());
        winsim::ClearFaults();
    }
}

TEST_F(StagingMapping, APartWithoutATextureMapsNothing) {
    winsim::ClearCallLog();
    {
        const StagingPart::Mapping mapping(d3d->context, *part);
        EXPECT_HR(mapping.Result(), E_POINTER);
    }
    // Made anew after a failed creation: still nothing to map.
    winsim::FailCall("QueryInterface:ID3D11Resource", E_NOINTERFACE);
    EXPECT_HR(part->Create(d3d->device, 4, 4, DXGI_FORMAT_B8G8R8A8_UNORM), E_NOINTERFACE);
    EXPECT_FALSE(part->Made());
    {
        const StagingPart::Mapping mapping(d3d->context, *part);
        EXPECT_HR(mapping.Result(), E_POINTER);
    }
    EXPECT_EQ(winsim::CallCount("Map") + winsim::CallCount("Unmap"), 0u);
}

}  // namespace
