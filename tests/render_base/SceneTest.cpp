// Scene nodes, their matrices and frustums, visibility, and the convex
// volume tests with polygon clipping and occluder volumes.

#include "RenderBaseTestSupport.h"

#include "core/math/ConvexVolume.h"
#include "engine/LevelRecords.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <cmath>

namespace
{
// Size is half the side, so Square(10) spans -10 to 10. The corners run counter-clockwise seen
// from +Z, which agrees with the normal written in by hand.
FScenePolygon Square(float Size, float Z = 0.0f)
{
    FScenePolygon Polygon;
    Polygon.Vertices[0] = FVector(-Size, -Size, Z);
    Polygon.Vertices[1] = FVector(Size, -Size, Z);
    Polygon.Vertices[2] = FVector(Size, Size, Z);
    Polygon.Vertices[3] = FVector(-Size, Size, Z);
    Polygon.NumVertices = 4;
    Polygon.Normal = FVector(0, 0, 1);
    return Polygon;
}

// The box from -1 to 1 as outward planes.
FPlaneVolume UnitBox()
{
    // A plane's normal points out of the volume and W is its distance along that normal, so a
    // point is outside when the dot product less W is positive. FPlane(-1, 0, 0, 1) gives -x - 1,
    // positive for x below -1.
    FPlaneVolume Box;
    Box.AddPlane(FPlane(1, 0, 0, 1));
    Box.AddPlane(FPlane(-1, 0, 0, 1));
    Box.AddPlane(FPlane(0, 1, 0, 1));
    Box.AddPlane(FPlane(0, -1, 0, 1));
    Box.AddPlane(FPlane(0, 0, 1, 1));
    Box.AddPlane(FPlane(0, 0, -1, 1));
    return Box;
}

// The static_cast rests on the class handed to MakeObject being AActor's own.
AActor* MakeActor()
{
    return static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
}
} // namespace

TEST_F(RenderBaseTest, VolumesClassifySpheresAndBoxes)
{
    const FPlaneVolume Box = UnitBox();
    EXPECT_EQ(Box.SphereCheck(FVector(), 0.5f), VC_Inside);
    // The centre is 0.5 beyond the plane x = 1, equal to the radius, and equality still counts as
    // crossing. At 1.6 the distance is 0.6 and the sphere is outside.
    EXPECT_EQ(Box.SphereCheck(FVector(1.5f, 0, 0), 0.5f), VC_Crossing); // touching from outside
    EXPECT_EQ(Box.SphereCheck(FVector(1.6f, 0, 0), 0.5f), VC_Outside);
    EXPECT_EQ(Box.BoxCheck(FVector(), FVector(0.5f, 0.5f, 0.5f)), VC_Inside);
    // The second argument is the half size: this box spans 0.5 to 1.5 on each axis and straddles
    // the planes at 1. The next one starts at x = 2.5, clear of the volume.
    EXPECT_EQ(Box.BoxCheck(FVector(1, 1, 1), FVector(0.5f, 0.5f, 0.5f)), VC_Crossing);
    EXPECT_EQ(Box.BoxCheck(FVector(3, 0, 0), FVector(0.5f, 0.5f, 0.5f)), VC_Outside);
    // No planes: everything is inside.
    EXPECT_EQ(FPlaneVolume().SphereCheck(FVector(1e6f, 0, 0), 1.0f), VC_Inside);
    // A volume has a fixed capacity. AddPlane reports a full one by returning false, so callers
    // that may exceed MaxVolumePlanes have to look at the result.
    FPlaneVolume Full;
    for (int32_t I = 0; I < MaxVolumePlanes; ++I)
        EXPECT_TRUE(Full.AddPlane(FPlane(1, 0, 0, float(I))));
    EXPECT_FALSE(Full.AddPlane(FPlane()));
}

TEST_F(RenderBaseTest, PolygonsAreClippedToVolumes)
{
    FPlaneVolume Half;
    Half.AddPlane(FPlane(1, 0, 0, 0)); // keeps x <= 0
    const FScenePolygon Clipped = ClipPolygonToVolume(Half, Square(10.0f));
    // The cut replaces the two corners at x = 10 with two new ones at x = 0, so the count stays at
    // four. The small tolerance below allows for rounding at the cut.
    ASSERT_EQ(Clipped.NumVertices, 4);
    for (int32_t I = 0; I < Clipped.NumVertices; ++I)
        EXPECT_LE(Clipped.Vertices[I].X, 0.001f);
    // Wholly outside: empty.
    FPlaneVolume Away;
    // This volume keeps x >= 100, while the square reaches no further than x = 10.
    Away.AddPlane(FPlane(-1, 0, 0, -100));
    EXPECT_EQ(ClipPolygonToVolume(Away, Square(10.0f)).NumVertices, 0);

    // A polygon of 14 or more vertices is only classified, never cut.
    FScenePolygon Many;
    // Seven of these vertices have x above 0 and seven below, so a real cut at x = 0 would leave 7
    // + 2 = 9 vertices. Getting 14 back proves that the polygon was returned whole.
    for (int32_t I = 0; I < 14; ++I)
    {
        const float Angle = float(I) * 6.2831853f / 14.0f;
        Many.Vertices[I] = FVector(10 * std::cos(Angle), 10 * std::sin(Angle), 0);
    }
    Many.NumVertices = 14;
    EXPECT_EQ(ClipPolygonToVolume(Half, Many).NumVertices, 14);

    // Vertices closer than about 0.0316 are welded into one.
    FScenePolygon Close = Square(10.0f);
    // The two extra vertices lie 0.02 from a neighbour. The last one is close to vertex 0, so
    // welding must also compare across the end of the list. The volume used has no planes, which
    // leaves welding as the sole reason for the count to drop from 6 to 4.
    Close.Vertices[4] = Close.Vertices[3] + FVector(0.02f, 0, 0);
    Close.Vertices[5] = Close.Vertices[0] + FVector(0, 0.02f, 0);
    Close.NumVertices = 6;
    EXPECT_EQ(ClipPolygonToVolume(FPlaneVolume(), Close).NumVertices, 4);

    FScenePolygon Front, Back;
    // The square lies at z = 0. Against the plane z = 0 its distances are zero, against z = -5
    // they are +5, which is the front side, and the plane x = 0 divides it into two four-sided
    // halves.
    EXPECT_EQ(SplitPolygonByPlane(FPlane(0, 0, 1, 0), Square(1.0f), &Front, &Back), SP_Coplanar);
    EXPECT_EQ(SplitPolygonByPlane(FPlane(0, 0, 1, -5), Square(1.0f), &Front, &Back), SP_Front);
    EXPECT_EQ(SplitPolygonByPlane(FPlane(1, 0, 0, 0), Square(1.0f), &Front, &Back), SP_Split);
    EXPECT_EQ(Front.NumVertices, 4);
    EXPECT_EQ(Back.NumVertices, 4);
}

TEST_F(RenderBaseTest, BoxFacesAreSeenThroughVolumes)
{
    FConvexVolume Box;
    ComputeFrustumCorners(IdentityMatrix, Box); // the clip box: x, y in -1..1, z in 0..1
    FPlaneVolume Wide = UnitBox();
    EXPECT_TRUE(BoxFacesVisibleThroughVolume(Box, Wide));
    FPlaneVolume Far;
    // This volume starts at x = 50, so the clip box is wholly outside it and none of its faces can
    // be seen through it.
    Far.AddPlane(FPlane(-1, 0, 0, -50));
    EXPECT_FALSE(BoxFacesVisibleThroughVolume(Box, Far));
}

TEST_F(RenderBaseTest, OccludersHideWhatLiesBehindThem)
{
    // A unit cube occluder seen from x = -10.
    FVector Corners[8];
    // The low three bits of the index choose the signs of x, y and z: corner 5, binary 101, is (1,
    // -1, 1). The face table below depends on this numbering.
    for (int32_t I = 0; I < 8; ++I)
        Corners[I] = FVector(I & 1 ? 1.0f : -1.0f, I & 2 ? 1.0f : -1.0f, I & 4 ? 1.0f : -1.0f);
    // Each face is wound so that the cross product of its first two edges points outward, in
    // agreement with the plane of the same index. The order of the faces must match Planes, since
    // one index fills both.
    FVector FaceVertices[6][4] = {
        {Corners[1], Corners[3], Corners[7], Corners[5]}, // +x
        {Corners[0], Corners[4], Corners[6], Corners[2]}, // -x
        {Corners[2], Corners[6], Corners[7], Corners[3]}, // +y
        {Corners[0], Corners[1], Corners[5], Corners[4]}, // -y
        {Corners[4], Corners[5], Corners[7], Corners[6]}, // +z
        {Corners[0], Corners[2], Corners[3], Corners[1]}, // -z
    };
    const FPlane Planes[6] = {FPlane(1, 0, 0, 1),  FPlane(-1, 0, 0, 1), FPlane(0, 1, 0, 1),
                              FPlane(0, -1, 0, 1), FPlane(0, 0, 1, 1),  FPlane(0, 0, -1, 1)};
    FOccluderFace Faces[6];
    for (int32_t F = 0; F < 6; ++F)
    {
        Faces[F].Plane = Planes[F];
        // The face refers to the local array instead of holding its own vertices, so FaceVertices
        // has to outlive the hull.
        Faces[F].Vertices = FaceVertices[F];
        Faces[F].NumVertices = 4;
    }
    // The four edges of the -x face, with the side faces they border.
    const FOccluderEdge Edges[4] = {{{1, 3}, {0, 1}}, {{1, 4}, {1, 2}}, {{1, 2}, {2, 3}}, {{1, 5}, {3, 0}}};
    // An edge holds two face indices, then two positions in the first face's vertex list. {{1, 3},
    // {0, 1}} joins -x and -y along Corners[0] and Corners[4].
    FOccluderHull Hull{Faces, 6, Edges, 4};
    const FPlaneVolume Hidden = BuildOccluderVolume(FVector(-10, 0, 0), Hull, IdentityMatrix);
    // From x = -10 the -x face alone is turned towards the eye, so its four edges form the
    // silhouette. The volume is that face's plane plus one plane through the eye for each edge.
    EXPECT_EQ(Hidden.NumPlanes, 1 + 4);
    // A point is hidden when no plane has it on the positive side. A point lying exactly on a
    // plane counts as hidden.
    auto Inside = [&](const FVector& P)
    {
        for (int32_t I = 0; I < Hidden.NumPlanes; ++I)
            if (Hidden.Planes[I].PlaneDot(P) > 0.0f)
                return false;
        return true;
    };
    // The eye is 9 units from the front face, whose half width is 1, so the shadow's half width at
    // x is (x + 10) / 9. That is about 1.67 at x = 5, which leaves y = 10 outside, and 3.33 at x =
    // 20, which takes in y = 2.5.
    EXPECT_TRUE(Inside(FVector(5, 0, 0)));     // straight behind the cube
    EXPECT_FALSE(Inside(FVector(-5, 0, 0)));   // between the eye and the cube
    EXPECT_FALSE(Inside(FVector(5, 10, 0)));   // beside its shadow
    EXPECT_TRUE(Inside(FVector(20, 2.5f, 0))); // within the widening shadow
}

// ---------------------------------------------------------------------------
// Scene nodes.

TEST_F(RenderBaseTest, ViewMatricesFollowTheFieldOfView)
{
    UTestViewport* Viewport = MakeViewport(1600, 900);
    FViewSceneNode View(GetViewportRenderTarget(Viewport), Viewport, nullptr, FVector(), FRotator(), 90.0f);
    // A 90 degree view has a vertical scale of 4/3 on a 4:3 screen. Here that scale is kept and
    // the horizontal one shrinks with the wider shape: 4/3 * 900 / 1600 = 0.75.
    EXPECT_NEAR(View.Projection.M[0][0], 0.75f, 1e-5f);
    EXPECT_NEAR(View.Projection.M[1][1], 1.3333334f, 1e-5f);
    EXPECT_GT(View.Determinant, 0.0f);

    // A point ahead (+X) lands in the middle of the screen; right (+Y) to
    // the right, up (+Z) up.
    EXPECT_NEAR(FSceneView::ProjectPoint(FVector(100, 0, 0), View).X, 0.0f, 1e-5f);
    EXPECT_GT(FSceneView::ProjectPoint(FVector(100, 10, 0), View).X, 0.0f);
    EXPECT_GT(FSceneView::ProjectPoint(FVector(100, 0, 10), View).Y, 0.0f);
    // W keeps the depth along the view direction after the division, here the 100 units to the
    // point.
    const FPlane Depth = FSceneView::ProjectPoint(FVector(100, 0, 0), View);
    EXPECT_NEAR(Depth.W, 100.0f, 1e-3f);
    // A point on the camera plane (w = 0) is not divided.
    const FPlane OnPlane = FSceneView::ProjectPoint(FVector(0, 10, 0), View);
    EXPECT_FLOAT_EQ(OnPlane.W, 1.0f);
    // Undivided, X is the sideways offset times the horizontal scale: 10 * 0.75 = 7.5.
    EXPECT_NEAR(OnPlane.X, 7.5f, 1e-4f);

    // The frustum faces outward, in mirrored views as well.
    View.FarDistance = 1000.0f;
    for (float Mirror : {1.0f, -1.0f})
    {
        Viewport->ViewScaleX = Mirror;
        // The matrices and the determinant do not follow the viewport by themselves, so they are
        // rebuilt after the mirror scale changes. A negative scale turns the determinant negative,
        // and the plane directions must allow for that or inside and outside would swap.
        View.BuildViewMatrices();
        EXPECT_EQ(View.Determinant < 0.0f, Mirror < 0.0f);
        FPlaneVolume Frustum;
        View.GetViewFrustum(Frustum);
        ASSERT_EQ(Frustum.NumPlanes, 5);
        EXPECT_EQ(Frustum.SphereCheck(FVector(100, 0, 0), 1.0f), VC_Inside) << Mirror;
        EXPECT_EQ(Frustum.SphereCheck(FVector(-100, 0, 0), 1.0f), VC_Outside) << Mirror;
        // At x = 100 the view is 100 / 0.75, about 133, wide to either side, so y = 500 is well
        // out. The sphere at x = 2000 fails on the far distance of 1000.
        EXPECT_EQ(Frustum.SphereCheck(FVector(100, 500, 0), 1.0f), VC_Outside) << Mirror;
        EXPECT_EQ(Frustum.SphereCheck(FVector(2000, 0, 0), 1.0f), VC_Outside) << Mirror;
    }
    Viewport->ViewScaleX = 1.0f;
}

TEST_F(RenderBaseTest, NestedViewsTakeTheViewportsFreeBits)
{
    UTestViewport* Viewport = MakeViewport(640, 480);
    World.ZoneLocation = FVector(1000, 0, 0);
    FViewSceneNode View(GetViewportRenderTarget(Viewport), Viewport, nullptr, FVector(10, 20, 30), FRotator(), 90.0f);
    // The node takes the free bit and moves the viewport's mark one place up, from 1 to 2.
    Viewport->FreeNodeBits = 0x1;
    FBackdropSceneNode Sky(View, 3);
    EXPECT_EQ(Sky.ZoneMaskBit, 1);
    EXPECT_EQ(Viewport->FreeNodeBits, 2);
    EXPECT_EQ(Sky.Recursion, 1);
    EXPECT_EQ(Sky.ParentView, &View);
    EXPECT_EQ(Sky.ZoneNumber, 3);
    EXPECT_EQ(Sky.AsBackdropNode(), &Sky);
    EXPECT_EQ(View.AsBackdropNode(), nullptr);
    // The backdrop zone's origin appears at the eye.
    EXPECT_NEAR((Sky.ViewOrigin - FVector(1000, 0, 0)).Length(), 0.0f, 1e-3f);
    // Each node dies at the end of its pass, yet its bit is not given back. Seven more shifts take
    // 2 past the eighth bit, leaving 0: no bits free.
    for (int32_t I = 0; I < 7; ++I)
        FBackdropSceneNode More(View, 3);
    EXPECT_EQ(Viewport->FreeNodeBits, 0);

    FShadowViewSetup Setup;
    Setup.FrustumPlanes[0] = FPlane(1, 2, 3, 4);
    FShadowSceneNode Shadow(nullptr, Viewport, nullptr, &View, Setup);
    EXPECT_EQ(Shadow.GetParentNode(), &View);
    FPlaneVolume Frustum;
    Shadow.GetViewFrustum(Frustum);
    // The setup's planes are handed out with all four components negated, which turns them to the
    // outward direction that volumes use.
    EXPECT_EQ(Frustum.Planes[0], FPlane(-1, -2, -3, -4));
    EXPECT_FALSE(Shadow.ShouldDrawActorInNode(nullptr));
}

TEST_F(RenderBaseTest, ViewsHideWhatTheirViewerShouldNotSee)
{
    UTestViewport* Viewport = MakeViewport(640, 480);
    AActor* Viewer = MakeActor();
    AActor* Weapon = MakeActor();
    Weapon->Owner = Viewer;
    AActor* Other = MakeActor();
    FViewSceneNode View(GetViewportRenderTarget(Viewport), Viewport, Viewer, FVector(), FRotator(), 90.0f);

    EXPECT_TRUE(View.IsActorVisibleToView(nullptr));
    EXPECT_TRUE(IsActorDrawable(Weapon, View));
    // Weapon belongs to the view's own viewer, so this flag hides it. Seeing the viewer from
    // behind lifts the rule, and BehindView stays set for the rest of the test.
    World.ViewInfo[Weapon].bOwnerCannotSee = true;
    EXPECT_FALSE(IsActorDrawable(Weapon, View));
    World.BehindView = true;
    EXPECT_TRUE(IsActorDrawable(Weapon, View));

    // Other has no owner set, so it fails the owner test. The record is reset afterwards to keep
    // one flag from masking the next.
    World.ViewInfo[Other].bOnlyOwnerSees = true;
    EXPECT_FALSE(IsActorDrawable(Other, View));
    World.ViewInfo[Other] = FActorViewInfo();
    World.ViewInfo[Other].bCustomVisibility = true;
    EXPECT_FALSE(IsActorDrawable(Other, View));
    // With custom visibility the light query decides, until attachment to a skeletal base
    // overrides its yes.
    World.ViewInfo[Other].bLightQuery = true;
    EXPECT_TRUE(IsActorDrawable(Other, View));
    World.ViewInfo[Other].bAttachedToSkeletalBase = true;
    EXPECT_FALSE(IsActorDrawable(Other, View));
    World.ViewInfo[Other] = FActorViewInfo();
    World.ViewInfo[Other].bHidden = true;
    EXPECT_FALSE(IsActorDrawable(Other, View));

    HActor Proxy(Other);
    // Class names match without regard to case and along the parent chain, but not for a sibling
    // type.
    EXPECT_TRUE(Proxy.IsA(u"hactor"));
    EXPECT_TRUE(Proxy.IsA(u"HHitProxy"));
    EXPECT_FALSE(Proxy.IsA(u"HBsp"));
    EXPECT_EQ(std::u16string(Proxy.GetName()), u"HActor");

    FConvexVolume Clip;
    ComputeFrustumCorners(IdentityMatrix, Clip);
    EXPECT_TRUE(SphereInsideFrustum(Clip, FVector(0, 0, 0.5f), 0.1f));
    EXPECT_FALSE(SphereInsideFrustum(Clip, FVector(5, 0, 0.5f), 0.1f));
    EXPECT_FLOAT_EQ(MaxAbsComponent(FVector(1, -7, 3)), 7.0f);
}
