// Zone visibility through view volumes and occluders, and cull distances.

#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "render/scene/ViewCulling.h"
#include "render_base/scene/PlaneVolume.h"

namespace
{
// An axis-aligned box as a volume of six outward planes.
FPlaneVolume BoxVolume(const FVector& Min, const FVector& Max)
{
    // Inside, the normal's dot product with the point minus W is negative for each plane, so a
    // minimum side negates both normal and distance: with Min.X = 200, X = 250 gives -250 + 200 =
    // -50 (inside) and X = 150 gives 50 (outside).
    FPlaneVolume Volume;
    Volume.AddPlane(FPlane(1, 0, 0, Max.X));
    Volume.AddPlane(FPlane(-1, 0, 0, -Min.X));
    Volume.AddPlane(FPlane(0, 1, 0, Max.Y));
    Volume.AddPlane(FPlane(0, -1, 0, -Min.Y));
    Volume.AddPlane(FPlane(0, 0, 1, Max.Z));
    Volume.AddPlane(FPlane(0, 0, -1, -Min.Z));
    return Volume;
}

FBox Cube(float X, float Half = 5.0f)
{
    return FBox(FVector(X - Half, -Half, -Half), FVector(X + Half, Half, Half));
}

TEST(ViewCullingTest, FirstReachingViewVolumeDecidesAgainstTheOccluders)
{
    FPlaneVolume Left = BoxVolume(FVector(0, -100, -100), FVector(100, 100, 100));
    FPlaneVolume Right = BoxVolume(FVector(200, -100, -100), FVector(300, 100, 100));
    FPlaneVolume Hidden = BoxVolume(FVector(40, -100, -100), FVector(100, 100, 100));
    // The cases keep pointers into this chain, so the links and their volumes must stay in scope
    // until the loop ends.
    FVolumeLink RightLink{&Right, nullptr};
    FVolumeLink LeftLink{&Left, &RightLink};
    FVolumeLink HiddenLink{&Hidden, nullptr};

    struct FCase
    {
        const char* Name;
        FZoneVisibility Zone;
        FBox Box;
        bool Visible;
    };
    // Hidden starts at X = 40: Cube(70) spans 65 to 75 and lies within it, while Cube(40) spans 35
    // to 45 and still shows its near part.
    const FCase Cases[] = {
        {"no view volumes", {nullptr, nullptr}, Cube(50), false},
        {"inside the only view volume", {&LeftLink, nullptr}, Cube(50), true},
        {"in the second view volume", {&LeftLink, nullptr}, Cube(250), true},
        {"outside every view volume", {&LeftLink, nullptr}, Cube(150), false},
        {"wholly inside an occluder volume", {&LeftLink, &HiddenLink}, Cube(70), false},
        {"straddling the occluder's boundary", {&LeftLink, &HiddenLink}, Cube(40), true},
        {"in front of the occluder", {&LeftLink, &HiddenLink}, Cube(20), true},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(IsBoxVisibleInZone(Case.Box, Case.Zone), Case.Visible) << Case.Name;
        FVector Centre, Half;
        Case.Box.CenterAndHalfSize(Centre, Half);
        // The sphere inscribed in the cube has the same extent along X, the axis on which the
        // cases differ, so both tests must agree.
        EXPECT_EQ(IsSphereVisibleInZone(FPlane(Centre.X, Centre.Y, Centre.Z, Half.X), Case.Zone), Case.Visible)
            << Case.Name;
    }
}

TEST(ViewCullingTest, CullDistanceScalesWithTheFieldOfView)
{
    struct FCase
    {
        float Cull, Fov, Distance;
        int32_t NoVisibility;
        bool Passes;
    };
    // At 90 degrees the limit is the cull distance itself; at 45 it grows by tan(45) / tan(22.5),
    // to about 2414, which 2410 and 2420 bracket. A cull distance of zero or less sets no limit.
    const FCase Cases[] = {
        {1000, 90, 999, 0, true},   {1000, 90, 1001, 0, false}, {1000, 45, 2410, 0, true},
        {1000, 45, 2420, 0, false}, {0, 90, 1e6f, 0, true},     {-10, 90, 1e6f, 0, true},
        {1000, 90, 5000, 1, true},  {1000, 90, 0, 0, true}, // the eye in the box
    };
    for (const FCase& Case : Cases)
    {
        // The box straddles the X axis, so its nearest point to the eye is exactly Distance away.
        const FBox Box(FVector(Case.Distance, -5, -5), FVector(Case.Distance + 10, 5, 5));
        EXPECT_EQ(PassesCullDistance(Case.Cull, Box, Case.Fov, Case.NoVisibility, FVector(0, 0, 0)), Case.Passes)
            << Case.Cull << " " << Case.Fov << " " << Case.Distance;
    }
    // The nearest point is (3, 0, 4), as the Y range spans the eye: 9 + 16 = 25.
    EXPECT_EQ(BoxDistanceSquared(FVector(0, 0, 0), FBox(FVector(3, -1, 4), FVector(5, 1, 6))), 25.0f);
}

TEST(ViewCullingTest, BatchListSetUpTakesItsStorageFromTheFrameStack)
{
    FMemoryStack Stack;
    FMemoryStackMark Mark(Stack);
    FStaticMeshBatchList List;
    int32_t Level = 0;
    InitStaticMeshBatchList(List, &Level, 3, Stack);
    EXPECT_EQ(List.Level, &Level);
    EXPECT_EQ(List.BatchCount, 0);
    EXPECT_EQ(List.NeedsSort, 1);
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_EQ(List.EntryLists[I], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(List.Batches) % 8, 0u);
    // Popped only after the last look at List, whose arrays lie in the stack's memory.
    Mark.Pop();
}
} // namespace
