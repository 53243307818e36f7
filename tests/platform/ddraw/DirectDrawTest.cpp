// The video-memory query answers the adapter profile's amount, for both kinds
// of memory the renderer asks about.

#include "platform/d3d9/Backend.h"
#include "platform/ddraw/DirectDraw.h"

#include <gtest/gtest.h>

using namespace plat;

// Sets a memory size in the adapter profile, creates a DirectDraw object and checks the total it
// reports, then that bad arguments are refused. The profile is shared state: each case sets it
// before creating its object, and it is cleared after the loop.
TEST(DirectDraw, VideoMemoryComesFromTheAdapterProfile)
{
    struct FCase
    {
        uint64_t Bytes;
        ddraw::DWORD Expected;
    };
    // The answer has 32 bits, so 8 GB is capped at the largest value; plain truncation of 2^33
    // would give 0.
    const FCase Cases[] = {{100ull << 20, 100u << 20}, {256ull << 20, 256u << 20}, {8ull << 30, 0xFFFFFFFFu}, {0, 0}};
    for (const FCase& Case : Cases)
    {
        d3d9::FAdapterProfile Profile = d3d9::MakeDefaultAdapterProfile();
        Profile.VideoMemoryBytes = Case.Bytes;
        d3d9::SetAdapterProfile(Profile);
        void* Made = nullptr;
        ASSERT_EQ(ddraw::DirectDrawCreateEx(nullptr, &Made, ddraw::IID_IDirectDraw7, nullptr), ddraw::DD_OK);
        auto* Draw = static_cast<ddraw::IDirectDraw7*>(Made);
        for (ddraw::DWORD Caps : {ddraw::DDSCAPS_TEXTURE, ddraw::DDSCAPS_VIDEOMEMORY | ddraw::DDSCAPS_LOCALVIDMEM})
        {
            ddraw::DDSCAPS2 Query;
            Query.dwCaps = Caps;
            // Starting from 1 shows that the zero case really writes its answer.
            ddraw::DWORD Total = 1, Free = 1;
            EXPECT_EQ(Draw->GetAvailableVidMem(&Query, &Total, &Free), ddraw::DD_OK);
            EXPECT_EQ(Total, Case.Expected);
        }
        EXPECT_EQ(Draw->GetAvailableVidMem(nullptr, nullptr, nullptr), ddraw::DDERR_INVALIDPARAMS);
        EXPECT_EQ(Draw->Release(), 0u);
    }
    d3d9::ClearAdapterProfile();
    void* Made = nullptr;
    const d3d9::GUID Other{1, 2, 3, {}};
    // An unknown interface id must leave Made null.
    EXPECT_EQ(ddraw::DirectDrawCreateEx(nullptr, &Made, Other, nullptr), ddraw::E_NOINTERFACE);
    EXPECT_EQ(Made, nullptr);
}
