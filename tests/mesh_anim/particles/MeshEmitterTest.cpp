// The mesh kind: its draws per stage, pass and particle, the transforms of
// its instances, its bounds, its opaque parts, and the expiry of emitter
// actors that a destroy-effect notify asks for.

#include "ParticleTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "mesh_anim/particles/MeshEmitter.h"
#include "mesh_anim/skeletal/anim/AnimNotify.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/materials/Material.h"
#include "render_base/scene/PassStages.h"

#include <cmath>
#include <limits>

namespace
{
// Draws mesh emitters into a recording render interface and reads the result back from its list of
// calls. The fixture builds a mesh out of bare sections, puts it in an emitter whose four slots
// are filled by hand, and runs one render pass at a time. Three slots are live, so a section that
// is drawn in full gives three draws, and most expected counts are multiples of that. The
// remaining tests call the matrix, spin and bounds code directly, or let a notify expire emitters
// in a level.
UFinalBlend* MakeBlend(uint8_t Mode)
{
    auto* Blend =
        static_cast<UFinalBlend*>(UObject::MakeObject(UFinalBlend::StaticClass(), GetTransientPackage(), FName(), 0));
    Blend->FrameBlendMode = Mode;
    return Blend;
}

bool Near(float A, float B)
{
    // A NaN compares false, so it fails the check instead of passing it.
    return std::fabs(A - B) <= 1e-3f;
}

class MeshEmitterTest : public ParticleTest
{
protected:
    // A mesh of the given section materials (null: none), each section two
    // triangles; its box runs from (-2, -4, -1) to (6, 4, 1).
    UStaticMesh* MakeMesh(std::initializer_list<UObject*> Materials)
    {
        auto* Mesh = static_cast<UStaticMesh*>(
            UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        // The box is off centre on purpose: its half extents are 4, 4 and 1, which differ from its
        // largest corner.
        Mesh->BoundingBox = FBox(FVector(-2.0f, -4.0f, -1.0f), FVector(6.0f, 4.0f, 1.0f));
        uint16_t First = 0;
        for (UObject* Material : Materials)
        {
            FStaticMeshRenderSection Section;
            Section.FirstIndex = First;
            Section.NumTriangles = 2;
            Section.LowestVertex = 0;
            Section.HighestVertex = 3;
            Mesh->RenderSections.AddItem(Section);
            // One material entry per section, in the same order, so a section's index also finds
            // its material.
            FStaticMeshMaterial Entry;
            Entry.Material = Material;
            Mesh->Materials.AddItem(Entry);
            // Two triangles of a list take 6 indices, so the second section starts at index 6.
            First = uint16_t(First + 6);
        }
        return Mesh;
    }

    // A mesh emitter of four slots: slots 0, 1 and 3 live, slot 2 dead.
    UMeshEmitter* MakeEmitter(UStaticMesh* Mesh)
    {
        UMeshEmitter* E = LooseEmitter<UMeshEmitter>();
        E->StaticMesh = Mesh;
        // The capacity has to be set before Initialize, which makes the particle slots from it.
        E->ParticleCapacity = 4;
        E->LifeSpanRange = {10.0f, 10.0f};
        E->Initialize();
        EXPECT_EQ(E->Particles.Num(), 4);
        for (int32_t I = 0; I < E->Particles.Num(); ++I)
        {
            // The slots are written directly, so the draws do not depend on the spawning code.
            FParticle& P = E->Particles[I];
            P.Flags = I == 2 ? 0u : PTF_Active;
            P.Size = FVector(1.0f, 1.0f, 1.0f);
            P.Location = FVector(float(I) * 10.0f, 0.0f, 0.0f);
            P.Color = FColor(10, 20, 30, 255);
        }
        // The dead slot 2 lies inside the used range: a draw must skip it and still reach slot 3.
        E->SlotsInUse = 4;
        // An emitter with an empty box draws nothing, so the box has to be given as well.
        E->BoundingBox = FBox(FVector(-1.0f, -1.0f, -1.0f), FVector(31.0f, 1.0f, 1.0f));
        return E;
    }

    int32_t Draw(UMeshEmitter* E, int32_t Pass, const FParticleScene& Scene = FParticleScene(),
                 const FParticleLights& Lights = FParticleLights())
    {
        // A new recording for each draw, so the counts read afterwards cover the latest draw
        // alone. The pass set next is itself the first recorded call.
        RI.BeginRecording(nullptr, 0, 0);
        RI.SetRenderPass(Pass);
        return E->Render(Scene, Lights, FParticleLights(), &RI);
    }

    FRecordingRenderInterface RI;
};
} // namespace

TEST_F(MeshEmitterTest, DrawsEveryLiveParticlePerSectionInItsStage)
{
    UFinalBlend* Opaque = MakeBlend(0);
    UFinalBlend* Translucent = MakeBlend(2);
    struct FCase
    {
        bool SecondTranslucent;
        int32_t First;
        int32_t End;
        int32_t Drawn;
    };
    // Three live particles: two sections drawn in one stage give 6.
    const FCase Cases[] = {
        {false, 0, 2, 6}, // both opaque, stage 0 only draws them
        {false, 0, 1, 6}, {false, 1, 2, 0}, {true, 0, 1, 3},
        {true, 1, 2, 3},  {true, 0, 2, 6},  {true, 2, 3, 6}, // a stage past the two draws every section
    };
    // The stages run from First up to but not including End. With a translucent second section,
    // stage 0 gives the 3 draws of the first section, stage 1 the 3 of the second, and 0 to 2
    // gives all 6.
    for (const FCase& C : Cases)
    {
        UMeshEmitter* E = MakeEmitter(MakeMesh({Opaque, C.SecondTranslucent ? Translucent : Opaque}));
        // The range holds until the end of the loop body, so each case starts from the outer
        // stages again.
        FScopedPassStages Stages(C.First, C.End);
        EXPECT_EQ(Draw(E, 0), C.Drawn) << C.First << "-" << C.End << " " << C.SecondTranslucent;
        EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), C.Drawn);
        // Each instance sets its own particle's colour before it is drawn.
        EXPECT_EQ(RI.CountCalls(u"SetDrawColor"), C.Drawn);
    }
    // The draw binds the mesh once and issues the section's range.
    UMeshEmitter* E = MakeEmitter(MakeMesh({Opaque, Opaque}));
    // A strip section changes the kind of primitive, while its start and count of triangles are
    // passed on as they are.
    E->StaticMesh->RenderSections[1].UsesStrips = 1;
    Draw(E, 0);
    EXPECT_EQ(RI.CountCalls(u"SetVertexStreams"), 1);
    EXPECT_EQ(RI.CountCalls(u"SetIndexBuffer"), 1);
    // One material per section, not per particle.
    EXPECT_EQ(RI.CountCalls(u"SetMaterial"), 2);
    // The draws are grouped by section: 0 to 2 belong to the first, 3 to 5 to the second.
    ASSERT_EQ(RI.GetDraws().Num(), 6);
    EXPECT_EQ(RI.GetDraws()[0].Kind, int32_t(PrimTriangleList));
    EXPECT_EQ(RI.GetDraws()[3].Kind, int32_t(PrimTriangleStrip));
    EXPECT_EQ(RI.GetDraws()[3].FirstIndex, 6);
    EXPECT_EQ(RI.GetDraws()[3].PrimitiveCount, 2);
    EXPECT_EQ(RI.GetDraws()[3].MaxIndex, 3);
    EXPECT_EQ(RI.GetDraws()[0].Material, Opaque);
}

TEST_F(MeshEmitterTest, NothingToDrawDrawsNothing)
{
    UFinalBlend* Opaque = MakeBlend(0);
    UMeshEmitter* E = MakeEmitter(MakeMesh({Opaque}));
    // Set by hand to show that the draw clears it even when it stops at the empty box.
    E->Set2(PEF2_RenderPending, true);
    E->BoundingBox.MakeEmpty();
    EXPECT_EQ(Draw(E, 0), 0);
    EXPECT_FALSE(E->Has2(PEF2_RenderPending));
    EXPECT_EQ(RI.GetCalls().Num(), 1); // the pass alone

    UMeshEmitter* NoMesh = MakeEmitter(nullptr);
    // A mesh that is not set is a valid state: no draws and no opaque parts.
    EXPECT_EQ(Draw(NoMesh, 0), 0);
    EXPECT_FALSE(NoMesh->HasOpaqueParts());

    // A section without triangles and a mesh without sections draw nothing.
    UMeshEmitter* Empty = MakeEmitter(MakeMesh({Opaque}));
    Empty->StaticMesh->RenderSections[0].NumTriangles = 0;
    EXPECT_EQ(Draw(Empty, 0), 0);
    UMeshEmitter* Bare = MakeEmitter(MakeMesh({}));
    EXPECT_EQ(Draw(Bare, 0), 0);
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 0);

    // No live particle: no instance.
    UMeshEmitter* Dead = MakeEmitter(MakeMesh({Opaque}));
    // The used range and the box stay as they were, so the cleared flags alone hold back the
    // draws.
    for (FParticle& P : Dead->Particles)
        P.Flags = 0;
    EXPECT_EQ(Draw(Dead, 0), 0);
}

TEST_F(MeshEmitterTest, FadeChoosesBetweenTheFadingAndTheFirstPass)
{
    UFinalBlend* Opaque = MakeBlend(0);
    struct FCase
    {
        int32_t Pass;
        float Fade;
        int32_t Drawn;
        const char16_t* Call; // the pass's setting, or null
    };
    // Pass 1 draws at full fade and skips a fading emitter, pass 3 does the reverse, so a mesh
    // appears in just one of them. Pass 0 draws even at half fade.
    const FCase Cases[] = {
        {1, 1.0f, 3, u"SetPassOption"},   {1, 0.5f, 0, nullptr}, {3, 1.0f, 0, nullptr},
        {3, 0.5f, 3, u"SetFade"},         {0, 0.5f, 3, nullptr}, {12, 1.0f, 3, u"SetPassOptionB"},
        {13, 1.0f, 3, u"SetPassOptionC"},
    };
    for (const FCase& C : Cases)
    {
        UMeshEmitter* E = MakeEmitter(MakeMesh({Opaque}));
        E->Fade = C.Fade;
        // The three values differ, so each recorded argument shows which field it came from: 7 for
        // pass 1, the intensity of 0.25 for pass 12 and the opacity of 0.75 for pass 13.
        E->PassOneValue = 7;
        E->Owner->msDisplay.DisplayFlags |= DF_EMFIsOn;
        E->Owner->msDisplay.EMFIntensity = 0.25f;
        E->Owner->msDisplay.EMFOpacity = 0.75f;
        EXPECT_EQ(Draw(E, C.Pass), C.Drawn) << C.Pass << " " << C.Fade;
        if (!C.Call)
            continue;
        const int32_t At = RI.FindCall(C.Call);
        // Fatal, because a missing call gives a negative index and the next line uses it.
        ASSERT_GE(At, 0) << C.Pass;
        const FString& Args = RI.GetCalls()[At].Args;
        if (C.Pass == 1)
            EXPECT_TRUE(Args == u"0 0 7");
        else if (C.Pass == 3)
            EXPECT_TRUE(Args == u"0.5");
        else if (C.Pass == 12)
            EXPECT_TRUE(Args == u"1 0.25 0");
        else
            EXPECT_TRUE(Args == u"1 0.75 0");
    }
}

TEST_F(MeshEmitterTest, LightingFollowsTheViewersRenderMode)
{
    UFinalBlend* Opaque = MakeBlend(0);
    UMeshEmitter* E = MakeEmitter(MakeMesh({Opaque}));
    // Set before the draw, because the draw in normal mode is expected to clear it.
    E->Owner->msDisplay.DisplayFlags |= DF_Unlit;
    // The lights may be null here: the recorder's calls are counted, and two entries must give two
    // calls.
    FLightInfo* Lights[2] = {};
    FParticleLights List{Lights, 2};
    FParticleScene Scene;
    Scene.AmbientColor = FColor(1, 2, 3, 4);
    Draw(E, 0, Scene, List);
    ASSERT_GE(RI.FindCall(u"SetLightingMode"), 0);
    // The arguments are recorded as text, so the first character is the mode.
    EXPECT_EQ(RI.GetCalls()[RI.FindCall(u"SetLightingMode")].Args[0], u'1');
    EXPECT_EQ(RI.CountCalls(u"SetLight"), 2);
    EXPECT_EQ(RI.CountCalls(u"SetAmbientColor"), 1);
    EXPECT_EQ(E->Owner->msDisplay.DisplayFlags & DF_Unlit, 0u);

    // In another render mode the same lights are ignored, and the unlit flag is left as it was.
    Scene.NormalRenderMode = false;
    E->Owner->msDisplay.DisplayFlags |= DF_Unlit;
    Draw(E, 0, Scene, List);
    ASSERT_GE(RI.FindCall(u"SetLightingMode"), 0);
    EXPECT_EQ(RI.GetCalls()[RI.FindCall(u"SetLightingMode")].Args[0], u'0');
    EXPECT_EQ(RI.CountCalls(u"SetLight"), 0);
    EXPECT_EQ(RI.CountCalls(u"SetAmbientColor"), 0);
    EXPECT_NE(E->Owner->msDisplay.DisplayFlags & DF_Unlit, 0u);
}

TEST_F(MeshEmitterTest, InstanceTransforms)
{
    UMeshEmitter* E = MakeEmitter(MakeMesh({MakeBlend(0)}));
    AEmitter* Owner = E->Owner;
    Owner->msDisplay.PivotOffset = FVector(1.0f, 0.0f, 0.0f);
    FParticle P;
    P.Size = FVector(2.0f, 3.0f, 4.0f);
    P.Location = FVector(100.0f, 0.0f, 0.0f);
    // Pivot, then size, then the particle's place.
    FVector At = E->ParticleMatrix(P).TransformPoint(FVector(1.0f, 1.0f, 1.0f));
    // (1, 1, 1) less the pivot is (0, 1, 1), times the size (0, 3, 4), and moved to the particle
    // (100, 3, 4).
    EXPECT_TRUE(Near(At.X, 100.0f) && Near(At.Y, 3.0f) && Near(At.Z, 4.0f)) << At.X << " " << At.Y << " " << At.Z;

    // A quarter turn of yaw after the size.
    E->Flags |= PEF_UseSpin;
    // The Y component is the yaw, in units of 65,536 to a full turn: 16,000 and 100 a second for
    // 3.84 s make 16,384.
    P.SpawnSpin = FVector(0.0f, 16000.0f, 0.0f);
    P.SpinRate = FVector(0.0f, 100.0f, 0.0f);
    P.Time = 3.84f; // 16,384 units: a quarter turn
    // (2, 0, 0) less the pivot is (1, 0, 0), scaled (2, 0, 0), turned to (0, 2, 0) and then moved
    // by 100 in X. Turning before scaling would give a Y of 3.
    At = E->ParticleMatrix(P).TransformPoint(FVector(2.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Near(At.X, 100.0f) && Near(At.Y, 2.0f) && Near(At.Z, 0.0f)) << At.X << " " << At.Y << " " << At.Z;

    // Particles in the owner's space follow the owner.
    E->Flags &= ~PEF_UseSpin;
    E->SpaceMode = 1;
    Owner->msPosition.Location = FVector(0.0f, 0.0f, 50.0f);
    Owner->msPosition.Rotation = FRotator(0, 16384, 0);
    // The point falls on the pivot, so it ends up at the particle's own place, (100, 0, 0). The
    // owner's quarter turn takes that to (0, 100, 0), and its location adds 50 in Z.
    At = E->ParticleMatrix(P).TransformPoint(FVector(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Near(At.X, 0.0f) && Near(At.Y, 100.0f) && Near(At.Z, 50.0f)) << At.X << " " << At.Y << " " << At.Z;

    // The draw hands each instance its matrix and colour.
    E->SpaceMode = 0;
    Draw(E, 0);
    ASSERT_EQ(RI.GetDraws().Num(), 3);
    // Row 3 of the matrix holds the translation. The third draw is slot 3, because slot 2 is dead.
    EXPECT_TRUE(Near(RI.GetDraws()[2].Transforms[0].M[3][0], 29.0f)); // slot 3 at X 30, less the pivot
}

TEST_F(MeshEmitterTest, SpinUnits)
{
    const float Inf = std::numeric_limits<float>::infinity();
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct FCase
    {
        float Start, Rate, Age;
        int32_t Units;
    };
    // Start plus rate times age is cut towards zero, so -84.5 gives -84 and not -85. Whole turns
    // of 65,536 are dropped with the sign kept: 65,536.5 gives 0 and -70,000 gives -4,464. An
    // infinite or NaN sum gives 0; 1e30 times 1e10 overflows a float and so belongs to these.
    const FCase Cases[] = {
        {100.0f, 10.0f, 1.5f, 115}, {-100.0f, 10.0f, 1.55f, -84}, {0.0f, 1.0f, 65536.5f, 0},      {Inf, 1.0f, 1.0f, 0},
        {0.0f, NaN, 1.0f, 0},       {0.0f, 1e30f, 1e10f, 0},      {0.0f, -1.0f, 70000.0f, -4464},
    };
    for (const FCase& C : Cases)
        EXPECT_EQ(MeshParticleSpinUnits(C.Start, C.Rate, C.Age), C.Units) << C.Start << " " << C.Rate << " " << C.Age;
    // A spinning particle of an absurd rate still draws.
    UMeshEmitter* E = MakeEmitter(MakeMesh({MakeBlend(0)}));
    E->Flags |= PEF_UseSpin;
    // Such rates must not reach the matrix as they are or cost the particle its draw.
    for (FParticle& P : E->Particles)
        P.SpinRate = FVector(Inf, NaN, 1e30f);
    EXPECT_EQ(Draw(E, 0), 3);
}

TEST_F(MeshEmitterTest, InitialisationAndBounds)
{
    UMeshEmitter* E = MakeEmitter(MakeMesh({MakeBlend(0)}));
    EXPECT_TRUE(Near(E->MeshHalfExtent.X, 4.0f) && Near(E->MeshHalfExtent.Y, 4.0f) && Near(E->MeshHalfExtent.Z, 1.0f));

    // No particle lives: the box stays empty and does not grow.
    E->InitialSizeRange = {{1.0f, 2.0f}, {0.0f, 3.0f}, {0.0f, 0.5f}};
    // Ends the particles that were set live by hand, so the update finds none.
    E->Reset();
    E->UpdateParticles(0.0f, 0.0f);
    EXPECT_TRUE(E->BoundingBox.IsEmpty());

    // A live particle at the origin: the margin is 2 x size x the largest half extent.
    struct FCase
    {
        bool Uniform;
        FVector Pivot;
        float Margin;
    };
    // The upper sizes are 2, 3 and 0.5. Without uniform size the largest, 3, counts and gives 24;
    // with it X alone counts and gives 16. A pivot of (3, 4, 0) has length 5 and adds twice that,
    // without the size, for 26.
    const FCase Cases[] = {
        {false, FVector(), 2.0f * 3.0f * 4.0f},
        {true, FVector(), 2.0f * 2.0f * 4.0f},
        {true, FVector(3.0f, 4.0f, 0.0f), 2.0f * 2.0f * 4.0f + 2.0f * 5.0f},
    };
    for (const FCase& C : Cases)
    {
        E->Set2(PEF2_UniformSize, C.Uniform);
        E->Owner->msDisplay.PivotOffset = C.Pivot;
        E->Reset();
        const int32_t Slot = E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
        ASSERT_GE(Slot, 0);
        // Placed at the origin and at rest, so the box does not depend on where the spawn put the
        // particle.
        E->Particles[Slot].Location = FVector();
        E->Particles[Slot].Velocity = FVector();
        // The base's box of the same particles, then the mesh kind's margin on it.
        E->UParticleEmitter::UpdateParticles(0.0f, 0.0f);
        ASSERT_FALSE(E->BoundingBox.IsEmpty());
        // The qualified call above runs the base class's update instead of the override. Both
        // updates take a step of 0, so the particle stays put and the two boxes differ by the
        // margin alone.
        const FBox Base = E->BoundingBox;
        E->UpdateParticles(0.0f, 0.0f);
        EXPECT_TRUE(Near(E->BoundingBox.Max.Z, Base.Max.Z + C.Margin)) << C.Uniform << " " << E->BoundingBox.Max.Z;
        EXPECT_TRUE(Near(E->BoundingBox.Min.X, Base.Min.X - C.Margin)) << C.Uniform << " " << E->BoundingBox.Min.X;
    }
}

TEST_F(MeshEmitterTest, OpaquePartsAndPropertyChanges)
{
    UFinalBlend* Opaque = MakeBlend(0);
    UFinalBlend* Translucent = MakeBlend(3);
    // One opaque section is enough, wherever it stands in the list.
    EXPECT_TRUE(MakeEmitter(MakeMesh({Translucent, Opaque}))->HasOpaqueParts());
    EXPECT_FALSE(MakeEmitter(MakeMesh({Translucent, Translucent}))->HasOpaqueParts());
    // The owner's skin comes before the mesh's material.
    UMeshEmitter* E = MakeEmitter(MakeMesh({Translucent}));
    E->Owner->AddSkin(Opaque);
    EXPECT_TRUE(E->HasOpaqueParts());
    EXPECT_EQ(E->SectionMaterial(0), Opaque);

    // A change of a property rebuilds the emitter with the new mesh's extent.
    E->StaticMesh->BoundingBox = FBox(FVector(0.0f, 0.0f, 0.0f), FVector(10.0f, 2.0f, 2.0f));
    // The half extent is kept in the emitter, so the mesh's new box has no effect until this call
    // initialises it again: 10 / 2 = 5 in X.
    E->PostEditChange(FName(u"StaticMesh", FNAME_Add));
    EXPECT_TRUE(Near(E->MeshHalfExtent.X, 5.0f));
    EXPECT_TRUE(E->Has2(PEF2_Initialized));
}

TEST_F(MeshEmitterTest, ExpiredEmittersFinishTheirParticles)
{
    MakeLevel();
    AEmitter* Effect = SpawnEmitter();
    ASSERT_NE(Effect, nullptr);
    UParticleEmitter* E = AddEmitter<UMeshEmitter>(Effect);
    E->SpawnRate = 5.0f;
    E->Flags |= PEF_RespawnDead;
    // Expiring stops the spawning and the respawning and marks the actor for destruction when
    // done. The actor itself stays alive for now.
    EXPECT_TRUE(ExpireEmitterActor(Effect));
    EXPECT_EQ(E->SpawnRate, 0.0f);
    EXPECT_FALSE(E->Has(PEF_RespawnDead));
    EXPECT_NE(Effect->EmitterActorFlags & EAF_DestroyWhenDone, 0u);
    EXPECT_TRUE(IsAlive(Effect));
    // An actor that is no emitter is refused, and so is null; the caller learns it from the
    // result.
    EXPECT_FALSE(ExpireEmitterActor(Info));
    EXPECT_FALSE(ExpireEmitterActor(nullptr));

    // A destroy-effect notify on the owner: tagged emitters that may expire
    // are killed and left to finish, the others go at once.
    AEmitter* Expiring = SpawnEmitter();
    AEmitter* Destroyed = SpawnEmitter();
    ASSERT_TRUE(Expiring && Destroyed);
    const FName Tag(u"Smoke", FNAME_Add);
    for (AEmitter* Tagged : {Expiring, Destroyed})
    {
        // The notify is given Effect, and finds its targets by this owner together with the tag.
        Tagged->Owner = Effect;
        Tagged->Tag = Tag;
    }
    auto* Notify = static_cast<UAnimNotify_DestroyEffect*>(
        UObject::MakeObject(UAnimNotify_DestroyEffect::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Notify, nullptr);
    Notify->EffectTag = Tag;
    Notify->DestroyFlags = AnimNotifyDestroy_ExpireParticles;
    // The hook is global, so the old value is kept and put back at the end for the tests that
    // follow. No fatal check stands in between that could skip the restore.
    const FExpireEmitterHook Saved = GExpireEmitter;
    GExpireEmitter = &ExpireEmitterActor;
    // Another tag hides this emitter from the first notify, so each of the two ways acts on one
    // emitter.
    Destroyed->Tag = FName(u"Other", FNAME_Add);
    Notify->Notify(nullptr, Effect);
    EXPECT_TRUE(IsAlive(Expiring));
    EXPECT_NE(Expiring->EmitterActorFlags & EAF_DestroyWhenDone, 0u);
    Destroyed->Tag = Tag;
    Expiring->Tag = FName(u"Other", FNAME_Add);
    // Without the expire flag the tagged emitter is destroyed at once, within the call.
    Notify->DestroyFlags = 0;
    Notify->Notify(nullptr, Effect);
    EXPECT_FALSE(IsAlive(Destroyed));
    // Its tag no longer matches, so the second notify passes it by.
    EXPECT_TRUE(IsAlive(Expiring));
    GExpireEmitter = Saved;
}
