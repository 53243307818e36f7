// Emitter actors through their render records: the bounds and opaque parts
// the record takes from its emitters, and the draw of a mesh emitter's
// particles through the actor draw.

#include "RenderTestSupport.h"

#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/MeshEmitter.h"
#include "mesh_anim/particles/ParticleClasses.h"
#include "object/objects/NativeClassTable.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/EmitterDraw.h"
#include "render/scene/RenderLists.h"
#include "render_base/scene/PassStages.h"
#include "render_base/scene/SceneNode.h"

namespace
{
class EmitterDrawTest : public RenderTest
{
protected:
    void SetUp() override
    {
        if (!NamesInitialized())
            RegisterBuiltInNames();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetParticleNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine", FNAME_Add), Rows, Count);
        RenderTest::SetUp();
        InstallEmitterDraw();
    }
    void TearDown() override
    {
        UninstallEmitterDraw();
        RenderTest::TearDown();
    }

    // An emitter actor with one mesh emitter over a two-section mesh and
    // three live particles.
    AEmitter* MakeEffect(UMaterial* First, UMaterial* Second)
    {
        auto* Effect = Make<AEmitter>();
        Actors.push_back(Effect);
        Effect->SetDrawType(DT_Emitters);
        Effect->msDisplay.DrawScale = 1.0f;
        Effect->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Effect->ActorInitialized = 1;
        UStaticMesh* Mesh = MakeMesh(2);
        Mesh->Materials[0].Material = First;
        Mesh->Materials[1].Material = Second;
        std::vector<FStaticMeshSourceTriangle> Triangles;
        for (int32_t Section = 0; Section < 2; ++Section)
            for (FStaticMeshSourceTriangle Triangle :
                 MakeBoxTriangles(FVector(20.0f * float(Section), 0, 0), FVector(20.0f * float(Section) + 10, 10, 10)))
            {
                Triangle.MaterialIndex = Section;
                Triangles.push_back(Triangle);
            }
        AddTriangles(Mesh, Triangles);
        EXPECT_TRUE(Mesh->Build());
        auto* E = Make<UMeshEmitter>();
        E->Owner = Effect;
        E->StaticMesh = Mesh;
        E->ParticleCapacity = 4;
        E->LifeSpanRange = {5.0f, 5.0f};
        E->Initialize();
        Effect->EmitterList.AddItem(E);
        for (int32_t I = 0; I < 3; ++I)
        {
            E->Particles[I].Flags = PTF_Active;
            E->Particles[I].Size = FVector(1, 1, 1);
            E->Particles[I].Location = FVector(float(I) * 50.0f, 0, 0);
        }
        E->SlotsInUse = 4;
        E->BoundingBox = FBox(FVector(-10, -10, -10), FVector(110, 10, 10));
        Effect->BoundingBox = E->BoundingBox;
        return Effect;
    }

    FWorldSceneNode Node{nullptr, nullptr};
};
} // namespace

TEST_F(EmitterDrawTest, TheRecordTakesTheEmittersBoundsAndOpaqueParts)
{
    AEmitter* Effect = MakeEffect(Opaque(), Translucent());
    FActorRenderRecord& Record = GetActorRenderInfo(Effect);
    EXPECT_EQ(Record.BoundingBox, Effect->BoundingBox);
    EXPECT_EQ(Record.Translucent, 1);
    EXPECT_EQ(Record.AlsoDrawOpaque, 1);

    AEmitter* Clear = MakeEffect(Translucent(), Translucent());
    Clear->BoundingBox.MakeEmpty();
    Clear->msPosition.Location = FVector(5, 6, 7);
    FActorRenderRecord& ClearRecord = GetActorRenderInfo(Clear);
    EXPECT_EQ(ClearRecord.AlsoDrawOpaque, 0);
    EXPECT_EQ(ClearRecord.BoundingBox.Max, FVector(5, 6, 7)); // no box: the actor's point

    // A disabled emitter has no opaque parts to draw; other actors none at all.
    Effect->EmitterList[0]->Flags |= PEF_Disabled;
    EXPECT_FALSE(EmitterActorDrawsOpaque(Effect));
    EXPECT_FALSE(EmitterActorDrawsOpaque(MakeActor()));
    FBox Box;
    EXPECT_FALSE(GetEmitterActorBounds(MakeActor(), Box));
}

TEST_F(EmitterDrawTest, AMeshEmitterDrawsItsParticlesThroughTheActorDraw)
{
    AEmitter* Effect = MakeEffect(Opaque(), Opaque());
    FActorRenderRecord& Record = GetActorRenderInfo(Effect);
    RI.BeginRecording(nullptr, 0, 0);
    RI.SetRenderPass(0);
    FActorRenderRecord::Draw(&RI, Record, Node, nullptr, nullptr);
    // Two sections, three live particles, one stage of opaque sections.
    EXPECT_EQ(Calls({u"DrawPrimitive"}).size(), 6u);
    // Without a viewing player the particles are not lit.
    const std::vector<std::string> Modes = Calls({u"SetLightingMode"});
    ASSERT_EQ(Modes.size(), 1u);
    EXPECT_NE(Modes[0].find(" 0 0"), std::string::npos) << Modes[0];

    // Only the opaque stage: a translucent section stays out.
    AEmitter* Mixed = MakeEffect(Opaque(), Translucent());
    RI.BeginRecording(nullptr, 0, 0);
    RI.SetRenderPass(0);
    {
        FScopedPassStages Stages(0, 1);
        EXPECT_EQ(DrawEmitterActor(&RI, GetActorRenderInfo(Mixed), Node, nullptr), 3);
    }
    // The second render pass draws nothing of emitters.
    RI.BeginRecording(nullptr, 0, 0);
    RI.SetRenderPass(2);
    FActorRenderRecord::Draw(&RI, Record, Node, nullptr, nullptr);
    EXPECT_TRUE(Calls({u"DrawPrimitive"}).empty());
    // An actor that is no emitter draws nothing here.
    FActorRenderRecord& Plain = GetActorRenderInfo(MakeActor());
    EXPECT_EQ(DrawEmitterActor(&RI, Plain, Node, nullptr), 0);
}
