// Projector footprints on static meshes: the triangles facing the projector
// inside its volume, clipping to the side planes, back faces, the sections
// and projectors that build nothing, mirrored winding, the draw through the
// shared projector material, the references the records hold, and the
// footprints as the frame's decal batches.

#include "RenderTestSupport.h"

#include "engine/Projector.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/StaticMeshActorDraw.h"
#include "render/actors/StaticMeshProjector.h"
#include "render/materials/ProjectorMaterial.h"
#include "render/scene/ActorLightSetup.h"
#include "render/scene/DecalBatch.h"
#include "render/scene/FrameStack.h"
#include "render/scene/PassSequence.h"
#include "render/scene/StaticMeshDecals.h"
#include "render/scene/WorldRenderState.h"
#include "core/MemoryStack.h"
#include "render_base/materials/SharedObjects.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
class StaticMeshProjectorTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        Texture = Make<UTexture>();
        Texture->USize = 16;
        Texture->VSize = 16;
        Projector = Make<AProjector>();
        Projector->msPosition.Location = FVector(-50, 5, 5); // looking along +X
        Projector->msDisplay.DrawScale = 1.0f;
        Projector->FOV = 90; // near distance 16 * 0.5 / tan(45°) = 8
        Projector->MaxTraceDistance = 1000;
        Projector->MaterialSet.ProjectedMaterial = Texture;
        Info = new FProjectorRenderInfo();
        Info->RefCount = 1;
        Info->Projector = Projector;
        Info->MaterialSet.ProjectedMaterial = Texture;
        Info->BlendKind = 1;
        SetSpread(0.1f);
    }
    void TearDown() override
    {
        for (AActor* Actor : Actors)
        {
            delete Actor->RenderData;
            Actor->RenderData = nullptr;
        }
        EXPECT_EQ(Info->RefCount, 1);
        Info->ReleaseReference();
        ResetSharedRenderObjects();
        RenderTest::TearDown();
    }
    // Clip space of the projector: w is the depth along +X from the
    // projector; x and y grow with world y and z around the axis y = z = 5,
    // Spread setting how fast (inside: 0 <= x, y <= w).
    void SetSpread(float Spread)
    {
        FMatrix& M = Info->ProjectionMatrix;
        M = FMatrix();
        M.M[0][0] = 0.5f;
        M.M[1][0] = Spread;
        M.M[3][0] = 25.0f - 5.0f * Spread;
        M.M[0][1] = 0.5f;
        M.M[2][1] = Spread;
        M.M[3][1] = 25.0f - 5.0f * Spread;
        M.M[0][2] = 1.0f;
        M.M[3][2] = 50.0f;
        M.M[3][3] = 1.0f;
    }
    // Two opposite squares 10 units wide, at x = 0 and x = 10, each of its
    // own vertices (flat normals): one faces the projector, one faces away.
    AActor* MakeTwoSquares()
    {
        UStaticMesh* Mesh = MakeMesh(1);
        std::vector<FStaticMeshSourceTriangle> Triangles;
        for (const float X : {0.0f, 10.0f})
        {
            const FVector C[4] = {FVector(X, 0, 0), FVector(X, 10, 0), FVector(X, 10, 10), FVector(X, 0, 10)};
            const int32_t Order[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& Corner : Order)
            {
                FStaticMeshSourceTriangle T;
                T.NumUVs = 1;
                for (int32_t K = 0; K < 3; ++K)
                    T.Vertices[X == 0.0f ? K : 2 - K] = C[Corner[K]];
                Triangles.push_back(T);
            }
        }
        AddTriangles(Mesh, Triangles);
        EXPECT_TRUE(Mesh->Build());
        AActor* Actor = MakeActor(FVector(0, 0, 0));
        Actor->SetDrawType(DT_StaticMesh);
        Actor->SetStaticMesh(Mesh);
        return Actor;
    }
    TArray<FStaticProjectorInfo*>& Footprints(AActor* Actor) { return GetActorRenderInfo(Actor).StaticMeshProjectors; }
    static float Area(const FStaticProjectorInfo& Record)
    {
        float Sum = 0.0f;
        for (int32_t I = 0; I + 2 < Record.FootprintIndices.Num(); I += 3)
        {
            const FVector& A = Record.FootprintVertices[Record.FootprintIndices[I]].Position;
            const FVector& B = Record.FootprintVertices[Record.FootprintIndices[I + 1]].Position;
            const FVector& C = Record.FootprintVertices[Record.FootprintIndices[I + 2]].Position;
            Sum += ((B - A) ^ (C - A)).Length() * 0.5f;
        }
        return Sum;
    }
    // The summed (unnormalised) winding normal of the footprint's triangles.
    static FVector Winding(const FStaticProjectorInfo& Record)
    {
        FVector Sum;
        for (int32_t I = 0; I + 2 < Record.FootprintIndices.Num(); I += 3)
        {
            const FVector& A = Record.FootprintVertices[Record.FootprintIndices[I]].Position;
            const FVector& B = Record.FootprintVertices[Record.FootprintIndices[I + 1]].Position;
            const FVector& C = Record.FootprintVertices[Record.FootprintIndices[I + 2]].Position;
            Sum = Sum + ((B - A) ^ (C - A));
        }
        return Sum;
    }

    UTexture* Texture = nullptr;
    AProjector* Projector = nullptr;
    FProjectorRenderInfo* Info = nullptr;
};

TEST_F(StaticMeshProjectorTest, TheFaceTowardTheProjectorIsTakenWhole)
{
    AActor* Box = MakeTwoSquares();
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Box, Info));
    ASSERT_EQ(Footprints(Box).Num(), 1);
    const FStaticProjectorInfo& Record = *Footprints(Box)[0];
    EXPECT_EQ(Record.RenderInfo, Info);
    EXPECT_EQ(Info->RefCount, 2);
    EXPECT_EQ(Record.FootprintIndices.Num(), 6); // the two triangles of one square
    EXPECT_NEAR(Area(Record), 100.0f, 0.01f);
    for (const FProjectorVertex& V : Record.FootprintVertices)
    {
        EXPECT_NEAR(V.Position.X, Record.FootprintVertices[0].Position.X, 1e-4f);
        EXPECT_NEAR(V.Attenuation, 1.0f, 1e-4f);
    }
    EXPECT_EQ(Record.BaseMaterial, nullptr); // a constant colour samples no base
    EXPECT_EQ(Record.TranslucentBase, 0);
    // The same record again builds nothing more.
    EXPECT_FALSE(BuildStaticMeshProjectorInfo(Box, Info));
    EXPECT_EQ(Footprints(Box).Num(), 1);
}

TEST_F(StaticMeshProjectorTest, ClippingCutsTheFaceToTheVolume)
{
    AActor* Box = MakeTwoSquares();
    SetSpread(10.0f); // the volume spans y, z in [2.5, 7.5] at x = 0, [2.25, 7.75] at x = 10
    Projector->ProjectorFlags |= PRF_ClipStaticMeshes;
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Box, Info));
    ASSERT_EQ(Footprints(Box).Num(), 1);
    const FStaticProjectorInfo& Record = *Footprints(Box)[0];
    const float Half = Record.FootprintVertices[0].Position.X < 5.0f ? 2.5f : 2.75f;
    EXPECT_NEAR(Area(Record), 4.0f * Half * Half, 0.05f);
    for (const FProjectorVertex& V : Record.FootprintVertices)
    {
        EXPECT_NEAR(std::fabs(V.Position.Y - 5.0f), Half, 0.01f);
        EXPECT_LE(std::fabs(V.Position.Z - 5.0f), Half + 0.01f);
    }

    // Without the clip flag the crossing triangles stay whole.
    AActor* Other = MakeTwoSquares();
    Projector->ProjectorFlags &= ~PRF_ClipStaticMeshes;
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Other, Info));
    EXPECT_NEAR(Area(*Footprints(Other)[0]), 100.0f, 0.01f);
}

TEST_F(StaticMeshProjectorTest, BackFacesOnlyWhenTheProjectorAsks)
{
    AActor* Box = MakeTwoSquares();
    Info->DrawFlags = PDF_Backfaces;
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Box, Info));
    EXPECT_EQ(Footprints(Box)[0]->FootprintIndices.Num(), 12); // both squares
}

TEST_F(StaticMeshProjectorTest, WhatBuildsNothing)
{
    // A translucent section under a projector with render bit 0.
    AActor* Mixed = MakeStaticMeshActor({Translucent(), nullptr}, FVector(0, 0, 0));
    Info->MaterialSet.RenderFlags = 1;
    Info->DrawFlags = PDF_Backfaces;
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Mixed, Info));
    EXPECT_EQ(Footprints(Mixed).Num(), 1); // the opaque section only

    // Beyond the far plane.
    AActor* Far = MakeStaticMeshActor({nullptr}, FVector(2000, 0, 0));
    EXPECT_FALSE(BuildStaticMeshProjectorInfo(Far, Info));
    // An orthographic projector.
    AActor* Near = MakeStaticMeshActor({nullptr}, FVector(0, 0, 0));
    Projector->FOV = 0;
    EXPECT_FALSE(BuildStaticMeshProjectorInfo(Near, Info));
    EXPECT_EQ(Footprints(Near).Num(), 0);
    EXPECT_EQ(Info->RefCount, 2);
}

TEST_F(StaticMeshProjectorTest, DamagedMeshesAndProjectorsBuildNoGarbage)
{
    const auto AllFinite = [](const FStaticProjectorInfo& Record)
    {
        for (const FProjectorVertex& V : Record.FootprintVertices)
            if (!std::isfinite(V.Position.X) || !std::isfinite(V.Position.Y) || !std::isfinite(V.Position.Z) ||
                !std::isfinite(V.Attenuation))
                return false;
        return true;
    };
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    for (const bool Clip : {false, true})
    {
        // A vertex that is not a number: the one triangle using it is left out.
        Projector->ProjectorFlags = Clip ? PRF_ClipStaticMeshes : 0u;
        AActor* Box = MakeTwoSquares();
        auto* Mesh = static_cast<UStaticMesh*>(Box->GetStaticMesh());
        int32_t Damaged = 0;
        for (FStaticMeshRenderVertex& V : Mesh->RenderVertices.Vertices)
            if (V.Position == FVector(0, 10, 0))
            {
                V.Position.Y = NaN;
                ++Damaged;
            }
        ASSERT_EQ(Damaged, 1) << Clip;
        ASSERT_TRUE(BuildStaticMeshProjectorInfo(Box, Info)) << Clip;
        const FStaticProjectorInfo& Record = *Footprints(Box)[0];
        EXPECT_EQ(Record.FootprintIndices.Num(), 3) << Clip;
        EXPECT_TRUE(AllFinite(Record)) << Clip;
        EXPECT_NEAR(Area(Record), 50.0f, 0.01f) << Clip;
    }
    // A projector without a texture (near distance 0) and one whose
    // projection is not a number: no crash, nothing unplaceable.
    Projector->ProjectorFlags = PRF_ClipStaticMeshes;
    Info->MaterialSet.ProjectedMaterial = nullptr;
    AActor* Untextured = MakeTwoSquares();
    if (BuildStaticMeshProjectorInfo(Untextured, Info))
    {
        for (const FStaticProjectorInfo* Record : Footprints(Untextured))
            EXPECT_TRUE(AllFinite(*Record));
    }
    DrawStaticMeshProjectors(&RI, GetActorRenderInfo(Untextured));
    Info->ProjectionMatrix.M[0][0] = NaN;
    EXPECT_FALSE(BuildStaticMeshProjectorInfo(MakeTwoSquares(), Info));
    // Collapsed triangles (every corner at one point) build nothing.
    AActor* Flat = MakeTwoSquares();
    for (FStaticMeshRenderVertex& V : static_cast<UStaticMesh*>(Flat->GetStaticMesh())->RenderVertices.Vertices)
        V.Position = FVector(0, 5, 5);
    SetSpread(0.1f);
    if (BuildStaticMeshProjectorInfo(Flat, Info))
    {
        EXPECT_NEAR(Area(*Footprints(Flat)[0]), 0.0f, 1e-4f);
    }
    // A record without its projector builds nothing.
    FProjectorRenderInfo* Orphan = new FProjectorRenderInfo();
    Orphan->RefCount = 1;
    EXPECT_FALSE(BuildStaticMeshProjectorInfo(MakeTwoSquares(), Orphan));
    Orphan->ReleaseReference();
}

TEST_F(StaticMeshProjectorTest, AMirroredActorGetsTheReversedWinding)
{
    AActor* Plain = MakeTwoSquares();
    AActor* Mirrored = MakeTwoSquares();
    GetActorRenderInfo(Mirrored).MirrorSign = -1.0f;
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Plain, Info));
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Mirrored, Info));
    const FVector A = Winding(*Footprints(Plain)[0]);
    const FVector B = Winding(*Footprints(Mirrored)[0]);
    EXPECT_GT(std::fabs(A.X), 1.0f);
    EXPECT_NEAR(A.X, -B.X, 1e-3f);
}

TEST_F(StaticMeshProjectorTest, DrawsThroughTheSharedMaterialAndReleasesWithTheRecord)
{
    AActor* Box = MakeTwoSquares();
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Box, Info));
    DrawStaticMeshProjectors(&RI, GetActorRenderInfo(Box));
    UProjectorMaterial* Material = GetSharedProjectorMaterial();
    ASSERT_NE(Material, nullptr);
    EXPECT_EQ(Material->ProjectorInfo, &Info->MaterialSet);
    const std::vector<std::string> Draws = Calls({u"DrawPrimitive"});
    ASSERT_EQ(Draws.size(), 1u);
    EXPECT_EQ(Calls({u"SetMaterial"}).size(), 1u);

    delete Box->RenderData;
    Box->RenderData = nullptr;
    EXPECT_EQ(Info->RefCount, 1);
}
// A projector on the actor's own list (no footprint built) is drawn over
// each section after it: blend kind 0 in pass 5 under a depth bias, the
// others in pass 0, none in other passes.
TEST_F(StaticMeshProjectorTest, ProjectorsOnTheActorsListDrawOverEachSectionByPass)
{
    AActor* Box = MakeTwoSquares();
    Box->ProjectorRecords.AddItem(Info);
    FWorldSceneNode Node{nullptr, nullptr};
    struct FCase
    {
        int32_t BlendKind;
        int32_t Pass;
        int32_t Draws;
        int32_t Biases;
    };
    const FCase Cases[] = {{0, 5, 2, 2}, {0, 0, 1, 0}, {1, 0, 2, 0}, {1, 5, 1, 2}, {1, 3, 1, 0}};
    for (const FCase& Case : Cases)
    {
        RI.ForgetCalls();
        Info->BlendKind = Case.BlendKind;
        RI.CurrentPass = Case.Pass;
        DrawStaticMeshActorDirect(&RI, GetActorRenderInfo(Box), Node, nullptr, nullptr);
        EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), Case.Draws) << Case.BlendKind << " " << Case.Pass;
        EXPECT_EQ(RI.CountCalls(u"SetDepthBias"), Case.Biases) << Case.BlendKind << " " << Case.Pass;
        EXPECT_EQ(RI.CountCalls(u"PushState"), RI.CountCalls(u"PopState"));
    }
    EXPECT_EQ(GetSharedProjectorMaterial()->ProjectorInfo, &Info->MaterialSet);
    Box->ProjectorRecords.Empty();
}

TEST_F(StaticMeshProjectorTest, TheLevelListsTheFootprintsAndItsReleaseFreesThem)
{
    auto* Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_TRUE(ULevel::IsLive(Level));
    AActor* Box = MakeTwoSquares();
    Box->OwningLevel = Level;
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Box, Info));
    TArray<FStaticProjectorInfo*>& List = Footprints(Box);
    EXPECT_TRUE(Level->Projectors.StaticProjectorArrays.ContainsItem(&List));

    Info->AddReference(); // the release drops the projector's own reference too
    Level->ReleaseProjectorInfo(Info, 1);
    EXPECT_EQ(List.Num(), 0);
    EXPECT_EQ(Level->Projectors.StaticProjectorArrays.Num(), 0);
    EXPECT_EQ(Info->RefCount, 1);

    // Built again, the render record going away takes its list off the level.
    Info->Projector = Projector;
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Box, Info));
    EXPECT_EQ(Level->Projectors.StaticProjectorArrays.Num(), 1);
    delete Box->RenderData;
    Box->RenderData = nullptr;
    EXPECT_EQ(Level->Projectors.StaticProjectorArrays.Num(), 0);
    EXPECT_EQ(Info->RefCount, 1);
    Box->OwningLevel = nullptr;
}
} // namespace

// The footprints become the frame's decals: footprints of one projector
// share a batch (each stream's indices after the vertices before it), the
// blend kinds a caller takes are kept to, and the vertices carry the
// footprint's world positions and the projector's texture coordinates.
TEST_F(StaticMeshProjectorTest, FootprintsJoinTheFrameDecalBatches)
{
    AActor* First = MakeTwoSquares();
    AActor* Second = MakeTwoSquares();
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(First, Info));
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Second, Info));
    const FStaticProjectorInfo& A = *Footprints(First)[0];
    const FStaticProjectorInfo& B = *Footprints(Second)[0];
    const struct
    {
        EDecalBlendKinds Kinds;
        int32_t Expected; // per actor (the projector's blend kind is 1)
    } Cases[] = {{EDecalBlendKinds::All, 1}, {EDecalBlendKinds::NotZero, 1}, {EDecalBlendKinds::OnlyZero, 0}};
    FMemoryStack Stack;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(int(Case.Kinds));
        FMemoryStackMark Mark(Stack);
        FDecalBatchNode* List = nullptr;
        EXPECT_EQ(AddStaticMeshDecals(GetActorRenderInfo(First), Case.Kinds, List, Stack), Case.Expected);
        EXPECT_EQ(AddStaticMeshDecals(GetActorRenderInfo(Second), Case.Kinds, List, Stack), Case.Expected);
        if (Case.Expected == 0)
        {
            EXPECT_EQ(List, nullptr);
            continue;
        }
        ASSERT_NE(List, nullptr);
        ASSERT_EQ(List->Next, nullptr); // one projector: one batch
        FDecalBatch& Batch = *List->Batch;
        EXPECT_EQ(Batch.StreamCount, 2);
        EXPECT_EQ(Batch.Dirty, 1);
        EXPECT_EQ(Batch.BlendKind, 1);
        EXPECT_FALSE(Batch.HasMatrix()); // the footprints are in world space
        const int32_t Vertices = A.FootprintVertices.Num() + B.FootprintVertices.Num();
        EXPECT_EQ(Batch.VertexBytes, Vertices * Batch.VertexStride);
        EXPECT_EQ(Batch.IndexBytes, (A.FootprintIndices.Num() + B.FootprintIndices.Num()) * 2);

        std::vector<uint16_t> Indices(size_t(Batch.IndexBytes / 2));
        FillDecalIndices(Batch, Indices.data());
        for (int32_t I = 0; I < B.FootprintIndices.Num(); ++I)
            EXPECT_EQ(Indices[size_t(A.FootprintIndices.Num() + I)], B.FootprintIndices[I] + A.FootprintVertices.Num());
        std::vector<uint8_t> Bytes(size_t(Batch.VertexBytes));
        FillDecalVertices(Batch, Bytes.data());
        float Position[3];
        float UV[4];
        std::memcpy(Position, Bytes.data(), sizeof(Position));
        std::memcpy(UV, Bytes.data() + 28, sizeof(UV));
        const FVector P = A.FootprintVertices[0].Position;
        EXPECT_EQ(FVector(Position[0], Position[1], Position[2]), P);
        const FPlane Projected = Info->ProjectionMatrix.TransformPlane(FPlane(P.X, P.Y, P.Z, 1.0f));
        EXPECT_FLOAT_EQ(UV[0], Projected.X);
        EXPECT_FLOAT_EQ(UV[3], Projected.W);
    }
    // Another image needs a batch of its own.
    FProjectorRenderInfo* Other = new FProjectorRenderInfo();
    Other->RefCount = 1;
    Other->Projector = Projector;
    Other->MaterialSet.ProjectedMaterial = Make<UTexture>();
    Other->ProjectionMatrix = Info->ProjectionMatrix;
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Second, Other));
    FMemoryStackMark Mark(Stack);
    FDecalBatchNode* List = nullptr;
    EXPECT_EQ(AddStaticMeshDecals(GetActorRenderInfo(Second), EDecalBlendKinds::All, List, Stack), 2);
    ASSERT_NE(List, nullptr);
    ASSERT_NE(List->Next, nullptr);
    EXPECT_EQ(List->Next->Next, nullptr);
    delete Second->RenderData; // its footprints let go of both records
    Second->RenderData = nullptr;
    EXPECT_EQ(Other->RefCount, 1);
    Other->ReleaseReference();
}

// The world render's light set-up hands a record's footprints to the
// frame's decal list in the normal mode only; a translucent record keeps
// those of other blend kinds for the translucent pass.
TEST_F(StaticMeshProjectorTest, TheNormalModesLightSetupAddsTheFootprintsAsDecals)
{
    AActor* Box = MakeTwoSquares();
    ASSERT_TRUE(BuildStaticMeshProjectorInfo(Box, Info));
    FActorRenderRecord& Record = GetActorRenderInfo(Box);
    const struct
    {
        int32_t Mode;
        int32_t Translucent;
        uint8_t BlendKind;
        bool Decal;
    } Cases[] = {
        {5, 0, 1, true}, {5, 1, 0, true}, {5, 1, 1, false}, {36, 0, 1, false}, {38, 0, 1, false},
    };
    FMemoryStackMark Mark(GRenderFrameStack);
    UViewport Viewport;
    FWorldSceneNode Node{nullptr, nullptr};
    Node.Viewport = &Viewport;
    FPlaneVolume Frustum;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << Case.Mode << " translucent " << Case.Translucent << " blend "
                                        << int(Case.BlendKind));
        FWorldRenderState State;
        State.SceneNode = &Node;
        State.RenderMode = Case.Mode;
        Record.Translucent = Case.Translucent;
        Info->BlendKind = Case.BlendKind;
        GFrameDecalBatches = nullptr;
        SetupActorLights(State, Record, Frustum, false);
        EXPECT_EQ(GFrameDecalBatches != nullptr, Case.Decal);
    }
    GFrameDecalBatches = nullptr;
    Record.Translucent = 0;
}
