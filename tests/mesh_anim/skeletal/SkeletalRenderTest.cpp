// Drawing skeletal meshes: the level-of-detail choice with its hysteresis and
// detail setting, skinning a level with a pose, the stream that skins on
// demand, and the draw of skinned and rigid sections and overlays through a
// recording render interface.

#include "../MeshTestSupport.h"
#include "SkeletalFixture.h"

#include "mesh_anim/skeletal/SkeletalRender.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/resources/VertexPool.h"

#include <set>
#include <vector>

namespace
{
class SkeletalRenderTest : public MeshAnimTest
{
protected:
    void TearDown() override
    {
        FVertexPool::Reset();
        MeshAnimTest::TearDown();
    }
};

// Materials by index; the translucent ones are listed.
class FTestMaterials : public FSkeletalMaterialSource
{
public:
    UMaterial* SectionMaterial(int32_t Index) override
    {
        return Index >= 0 && size_t(Index) < Slots.size() ? Slots[size_t(Index)] : nullptr;
    }
    bool IsTranslucent(UMaterial* Material) override { return Translucent.count(Material) != 0; }

    std::vector<UMaterial*> Slots;
    std::set<UMaterial*> Translucent;
};

class FPoseSkinner : public FSkinVertexSource
{
public:
    void SkinVertices(TArray<FSkinnedVertex>& Out) override
    {
        ++Calls;
        SkinSkeletalLevel(*Mesh, 0, Pose, Out);
    }
    USkeletalMesh* Mesh = nullptr;
    std::vector<FCoords> Pose;
    int32_t Calls = 0;
};

std::vector<FCoords> ReferencePose(const USkeletalMesh& Mesh)
{
    std::vector<FCoords> Pose;
    for (const FCoords& Inverse : Mesh.InverseRefPose)
        Pose.push_back(FCoords(ZeroVector - Inverse.Origin, FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)));
    return Pose;
}

TEST_F(SkeletalRenderTest, LodChoiceFollowsScreenSizeWithHysteresisAndDetail)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    Mesh->AfterLoad();
    Mesh->LodDistanceFactor = 1.0f;
    Mesh->ScaledRadius = 10.0f;
    Mesh->LodLevels[0].SizeThreshold = 10.0f;
    FSkeletalLodInputs In;
    In.ViewportWidth = 1024;
    In.SkeletalDetail = 2;
    FSkeletalLodState State;

    // The screen size falls with distance.
    In.CentreDepth = 100.0f;
    const float Near = SkeletalScreenSize(*Mesh, In);
    In.CentreDepth = 400.0f;
    EXPECT_NEAR(SkeletalScreenSize(*Mesh, In), Near / 4.0f, Near * 1e-5f);

    // Depth giving a screen size just above 10: level 0.
    auto DepthFor = [&](float Size)
    {
        In.CentreDepth = 1.0f;
        return SkeletalScreenSize(*Mesh, In) / Size;
    };
    In.CentreDepth = DepthFor(10.5f);
    In.RenderFrameStamp = 1;
    ChooseSkeletalLod(*Mesh, In, State);
    EXPECT_EQ(State.LodIndex, 0);
    // 9.99 is within the hysteresis: level 0 stays; below 9.98 it does not.
    In.CentreDepth = DepthFor(9.99f);
    ChooseSkeletalLod(*Mesh, In, State); // same frame: not chosen again
    EXPECT_NEAR(State.ScreenSize, 10.5f, 1e-3f);
    In.RenderFrameStamp = 2;
    ChooseSkeletalLod(*Mesh, In, State);
    EXPECT_EQ(State.LodIndex, 0);
    In.CentreDepth = DepthFor(9.9f);
    In.RenderFrameStamp = 3;
    ChooseSkeletalLod(*Mesh, In, State);
    EXPECT_EQ(State.LodIndex, 1);

    // A tiny mesh takes the last level; a lower detail setting moves to
    // coarser levels but never past level 2 or the mesh's levels.
    In.CentreDepth = DepthFor(0.01f);
    In.RenderFrameStamp = 4;
    ChooseSkeletalLod(*Mesh, In, State);
    EXPECT_EQ(State.LodIndex, 2);
    In.CentreDepth = DepthFor(10.5f);
    In.SkeletalDetail = 1;
    In.RenderFrameStamp = 5;
    ChooseSkeletalLod(*Mesh, In, State);
    EXPECT_EQ(State.LodIndex, 1);
    In.SkeletalDetail = 7; // above 2: never below level 0
    In.RenderFrameStamp = 6;
    ChooseSkeletalLod(*Mesh, In, State);
    EXPECT_EQ(State.LodIndex, 0);
    // The close-up states force level 0 in PrepareFrame only.
    In.SkeletalDetail = 0;
    In.ForceFinest = true;
    In.RenderFrameStamp = 7;
    ChooseSkeletalLod(*Mesh, In, State);
    EXPECT_EQ(State.LodIndex, 0);
    In.FromPrepareFrame = false;
    In.RenderFrameStamp = 8;
    ChooseSkeletalLod(*Mesh, In, State);
    EXPECT_EQ(State.LodIndex, 2);

    // No distance factor: the finest level, no division by zero.
    Mesh->LodDistanceFactor = 0.0f;
    In.SkeletalDetail = 2;
    In.RenderFrameStamp = 9;
    ChooseSkeletalLod(*Mesh, In, State);
    EXPECT_EQ(State.LodIndex, 0);

    // One level: the index never changes.
    Mesh->LodLevels.Remove(1, 3);
    State.LodIndex = 0;
    In.CentreDepth = DepthFor(0.01f);
    In.RenderFrameStamp = 10;
    ChooseSkeletalLod(*Mesh, In, State);
    EXPECT_EQ(State.LodIndex, 0);
    EXPECT_EQ(State.LodStamp, 10u);

    // A pose saved more than one frame ago is not drawn.
    EXPECT_TRUE(SkeletalPoseIsDrawable(9, 10));
    EXPECT_TRUE(SkeletalPoseIsDrawable(10, 10));
    EXPECT_FALSE(SkeletalPoseIsDrawable(8, 10));
    EXPECT_TRUE(SkeletalPoseIsDrawable(0, 0));
}

TEST_F(SkeletalRenderTest, LevelSkinsWithThePoseAndOnDemand)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    Mesh->AfterLoad();
    FPoseSkinner Skinner;
    Skinner.Mesh = Mesh;
    Skinner.Pose = ReferencePose(*Mesh);
    TArray<FSkinnedVertex> Out;
    EXPECT_FALSE(SkinSkeletalLevel(*Mesh, 0, {}, Out));
    EXPECT_FALSE(SkinSkeletalLevel(*Mesh, 7, Skinner.Pose, Out));
    ASSERT_TRUE(SkinSkeletalLevel(*Mesh, 0, Skinner.Pose, Out));
    const FSkeletalLodModel& Level = Mesh->LodLevels[0];
    ASSERT_EQ(Out.Num(), Level.SkinVertexCount);
    // The reference pose leaves every wedge at its point.
    for (int32_t W = 0; W < Out.Num(); ++W)
    {
        const FVector& Point = Level.Points[Level.Wedges[W].PointIndex];
        EXPECT_NEAR(Out[W].Position.X, Point.X, 0.01f);
        EXPECT_NEAR(Out[W].Position.Z, Point.Z, 0.01f);
    }

    FSkinVertexStream Stream;
    Stream.SkinOnDemand = 1;
    Stream.Owner = &Skinner;
    Stream.ExpectedCount = Level.SkinVertexCount;
    EXPECT_EQ(Stream.GetByteSize(), Level.SkinVertexCount * 48);
    std::vector<FSkinnedVertex> Copy(size_t(Level.SkinVertexCount) + 1);
    Copy.back().U = 77.0f;
    Stream.CopyData(Copy.data());
    EXPECT_EQ(Skinner.Calls, 1);
    EXPECT_EQ(Copy[5].Position, Out[5].Position);
    EXPECT_EQ(Copy.back().U, 77.0f); // nothing past the planned size
    // A pose the skinning refuses leaves zeroed vertices of the planned size.
    Skinner.Pose.clear();
    Stream.CopyData(Copy.data());
    EXPECT_EQ(Copy[5].Position, ZeroVector);
    EXPECT_EQ(Copy.back().U, 77.0f);
}

TEST_F(SkeletalRenderTest, SectionsDrawByPassWithOverlaysAndRigidBones)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    Mesh->AfterLoad();
    FSkeletalLodModel& Level = Mesh->LodLevels[0];
    // A rigid section of one triangle bound to bone 3.
    for (int32_t I = 0; I < 3; ++I)
    {
        FSkinnedVertex V;
        V.Position = FVector(float(I), 0, 0);
        Level.Rigid.Vertices.Vertices.AddItem(V);
        Level.RigidIndexBuffer.Indices.AddItem(uint16_t(I));
    }
    FSkeletalSection Rigid;
    Rigid.Bone = 3;
    Rigid.FaceCount = 1;
    Rigid.HighestWedge = 2;
    Level.RigidSections.AddItem(Rigid);

    FTestMaterials Materials;
    UMaterial* Opaque = static_cast<UMaterial*>(MakeMaterialObject());
    UMaterial* Glass = static_cast<UMaterial*>(MakeMaterialObject());
    UMaterial* Overlay = static_cast<UMaterial*>(MakeMaterialObject());
    Materials.Slots = {Opaque, Glass};
    Materials.Translucent = {Glass, Overlay};
    std::vector<FCoords> Pose = ReferencePose(*Mesh);
    Pose[3].Origin += FVector(0, 0, 5);
    FRecordingRenderInterface RI;
    RI.BeginRecording(nullptr, 0, 0);
    FSkinVertexStream Stream;
    UMaterial* Overlays[1] = {Overlay};
    FSkeletalDrawSetup Setup;
    Setup.RI = &RI;
    Setup.Materials = &Materials;
    Setup.Overlays = Overlays;
    Setup.BoneCoords = Pose;
    Setup.InverseRefPose = std::span<const FCoords>(Mesh->InverseRefPose.GetData(), Mesh->InverseRefPose.Num());
    DrawSkeletalLevel(Level, Stream, Setup);

    const TArray<FRecordedDraw>& Draws = RI.GetDraws();
    const int32_t Sections = Level.Sections.Num();
    // Skinned: opaque then translucent sections, then the overlay over every
    // section; rigid: the same for its one section.
    ASSERT_EQ(Draws.Num(), Sections * 2 + 1 + 1);
    int32_t D = 0;
    for (int32_t S = 0; S < Sections; S += 2, ++D)
        EXPECT_EQ(Draws[D].Material, Opaque);
    for (int32_t S = 1; S < Sections; S += 2, ++D)
    {
        EXPECT_EQ(Draws[D].Material, Glass);
        EXPECT_EQ(Draws[D].FirstIndex, S * 6); // two triangles per section before it
        EXPECT_EQ(Draws[D].PrimitiveCount, 2);
    }
    for (int32_t S = 0; S < Sections; ++S, ++D)
        EXPECT_EQ(Draws[D].Material, Overlay);
    EXPECT_EQ(Draws[D].Material, Opaque); // the rigid section's material 0
    EXPECT_EQ(Draws[D].Transforms[TK_LocalToWorld].M[3][2], 5.0f);
    EXPECT_EQ(Draws[D + 1].Material, Overlay);
    EXPECT_EQ(Stream.ExpectedCount, Level.SkinVertexCount);
    EXPECT_EQ(RI.CountCalls(u"SetLightingMode"), 1);

    // Render: the overlays alone, of the asked translucency.
    RI.BeginRecording(nullptr, 0, 0);
    Setup.OverlaysOnly = true;
    Setup.OverlayTranslucent = true;
    DrawSkeletalLevel(Level, Stream, Setup);
    ASSERT_EQ(RI.GetDraws().Num(), Sections + 1);
    for (const FRecordedDraw& Draw : RI.GetDraws())
        EXPECT_EQ(Draw.Material, Overlay);
    RI.BeginRecording(nullptr, 0, 0);
    Setup.OverlayTranslucent = false;
    DrawSkeletalLevel(Level, Stream, Setup);
    EXPECT_EQ(RI.GetDraws().Num(), 0);
}
} // namespace
