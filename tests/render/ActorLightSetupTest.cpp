// The per-actor light set-up of the world render: the static lights of the
// leaves an actor occupies, chosen by reach, channel and importance (at most
// eight), directional lights at any distance, the modes and flags that turn
// the gathering off, the light fades at draw time, and the dynamic
// projectors that fall on an actor.

#include "RenderTestSupport.h"

#include "core/MemoryCache.h"
#include "engine/Projector.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/ActorLightSetup.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/LightingHooks.h"
#include "render/scene/PassSequence.h"
#include "render/scene/WorldRenderState.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Package.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <memory>
#include <vector>

namespace
{
class ActorLightSetupTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        GMemoryCache.AdvanceFrame();
        Mark = FMemoryStackMark(GRenderFrameStack);
        Model = Make<UModel>();
        FModelLeaf Leaf;
        Leaf.LeafLink = 0;
        Model->Leaves.AddItem(Leaf);
        Node.Viewport = &Viewport;
        Lit = MakeActor(FVector(0, 0, 0));
        Lit->SetMaxLights(16);
        Lit->Zones.AddItem(0);
    }
    void TearDown() override
    {
        Mark.Pop();
        GMemoryCache.DropItems();
        RenderTest::TearDown();
    }
    AActor* AddLight(const FVector& Location, float Brightness, uint8_t Kind = LK_Point)
    {
        AActor* Light = MakeActor(Location);
        Light->msLight.LightType = 1;
        Light->msLight.LightRadius = 3.0f; // 100 units
        Light->msLight.LightMultiplier = Brightness;
        Light->LightShape.LightKind = Kind;
        Model->LightActors.AddItem(Light);
        return Light;
    }
    std::vector<AActor*> Setup(int32_t Mode, bool AllowLights)
    {
        if (Model->LightActors.Num() == 0 || Model->LightActors.Last() != nullptr)
            Model->LightActors.AddItem(nullptr);
        FWorldRenderState& State = *NewOnStack<FWorldRenderState>(GRenderFrameStack);
        State.SceneNode = &Node;
        State.Model = Model;
        State.RenderMode = Mode;
        FActorRenderRecord& Record = GetActorRenderInfo(Lit);
        SetupActorLights(State, Record, Frustum, AllowLights);
        std::vector<AActor*> Out;
        for (FLightListNode* L = Record.Lights; L; L = L->Next)
            Out.insert(Out.begin(), L->Light->Actor);
        return Out;
    }

    FMemoryStackMark Mark;
    UModel* Model = nullptr;
    UViewport Viewport;
    FWorldSceneNode Node{nullptr, nullptr};
    FPlaneVolume Frustum;
    AActor* Lit = nullptr;
};

TEST_F(ActorLightSetupTest, TheBestEightReachingLightsOfTheLeavesInImportanceOrder)
{
    std::vector<AActor*> Near;
    for (int32_t I = 0; I < 10; ++I)
        Near.push_back(AddLight(FVector(20, 0, 0), float(1 + I)));
    AActor* Far = AddLight(FVector(5000, 0, 0), 100.0f);
    AActor* Sun = AddLight(FVector(90000, 0, 0), 1.0f, LK_Directional);
    AActor* Special = AddLight(FVector(10, 0, 0), 100.0f);
    Special->msLight.LightFlags = LF_SpecialLit; // another lighting channel
    AActor* Off = AddLight(FVector(10, 0, 0), 100.0f);
    Off->msLight.LightType = 0;

    const std::vector<AActor*> Got = Setup(5, true);
    ASSERT_EQ(Got.size(), 8u);
    EXPECT_EQ(Got[0], Sun); // directional: any distance, the highest importance
    for (size_t I = 1; I < Got.size(); ++I)
        EXPECT_EQ(Got[I], Near[10 - I]); // then the brightest near lights
    for (AActor* Light : Got)
        EXPECT_TRUE(Light != Far && Light != Special && Light != Off);
}

TEST_F(ActorLightSetupTest, NoListWithoutLightsAllowedUnlitOrInMode38)
{
    AddLight(FVector(20, 0, 0), 5.0f);
    EXPECT_TRUE(Setup(5, false).empty());
    EXPECT_TRUE(Setup(38, true).empty());
    EXPECT_EQ(Setup(5, true).size(), 1u);
    Lit->msDisplay.DisplayFlags |= DF_Unlit;
    EXPECT_TRUE(Setup(5, true).empty());
    // Mode 36 gathers for unlit actors too (its alternate lights only when
    // both alternate intensities are set).
    EXPECT_EQ(Setup(36, true).size(), 1u);
}

TEST_F(ActorLightSetupTest, AnActorCanRefuseStaticLights)
{
    AddLight(FVector(20, 0, 0), 5.0f);
    Lit->LightingFlags = ALF_RefusesStaticLights;
    EXPECT_EQ(Setup(5, true).size(), 1u); // the channel test belongs to dynamic lights
    AActor* Light = Model->LightActors[0];
    EXPECT_FALSE(IsLightRelevantToActor(Lit, Light));
    Light->msLight.LightFlags = LF_DynamicLight;
    EXPECT_TRUE(IsLightRelevantToActor(Lit, Light));
}

TEST_F(ActorLightSetupTest, DrawingARecordFadesItsLights)
{
    AddLight(FVector(20, 0, 0), 5.0f);
    Setup(5, true);
    FActorRenderRecord& Record = GetActorRenderInfo(Lit);
    ASSERT_NE(Record.Lights, nullptr);
    Record.Lights->Light->Fade = 0.25f;
    DrawAttachedRecord(Node, &RI, Record, true);
    EXPECT_EQ(Record.Lights->Light->Fade, 1.0f); // an untraced actor: full strength
    const std::vector<std::string> Calls = this->Calls({u"PushState", u"SetCullMode", u"PopState"});
    ASSERT_GE(Calls.size(), 3u);
    EXPECT_EQ(Calls.front().rfind("PushState", 0), 0u);
    EXPECT_EQ(Calls.back().rfind("PopState", 0), 0u);
}

// The passes' draw of the actors that carry projectors: by draw type, with
// the record's lights faded, inside its own state and cull mode.
TEST_F(ActorLightSetupTest, TheDrawByTypeHookDrawsWithFadedLights)
{
    Lit = MakeStaticMeshActor({nullptr}, FVector(0, 0, 0));
    Lit->SetMaxLights(16);
    Lit->Zones.AddItem(0);
    AddLight(FVector(20, 0, 0), 5.0f);
    Setup(5, true);
    FActorRenderRecord& Record = GetActorRenderInfo(Lit);
    ASSERT_NE(Record.Lights, nullptr);
    Record.Lights->Light->Fade = 0.25f;

    InstallLightingHooks();
    ASSERT_NE(GWorldRenderHooks.DrawRecordByDrawType, nullptr);
    FWorldRenderState& State = *NewOnStack<FWorldRenderState>(GRenderFrameStack);
    State.SceneNode = &Node;
    State.RenderInterface = &RI;
    Node.Determinant = -1.0f;
    GWorldRenderHooks.DrawRecordByDrawType(State, Record);
    UninstallLightingHooks();

    EXPECT_EQ(Record.Lights->Light->Fade, 1.0f);
    EXPECT_EQ(RI.CountCalls(u"PushState"), RI.CountCalls(u"PopState"));
    const std::vector<std::string> Cull = Calls({u"SetCullMode"});
    ASSERT_FALSE(Cull.empty());
    EXPECT_EQ(Cull.front(), "SetCullMode 1"); // a mirrored view
    EXPECT_GE(RI.CountCalls(u"DrawPrimitive"), 1);
    EXPECT_EQ(Calls({u"SetLight"}).size(), 1u);
}
} // namespace

namespace
{
TEST_F(ActorLightSetupTest, AttachedChildrenArePairedWithTheTopParentAndInheritItsLighting)
{
    auto* Skeleton = static_cast<USkeletalMesh*>(
        UObject::MakeObject(USkeletalMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    Lit->msVisual.DrawType = DT_Mesh;
    Lit->msVisual.Mesh = Skeleton;
    AActor* Opaque = MakeActor(FVector(0, 0, 0));
    AActor* Glass = MakeActor(FVector(0, 0, 0));
    for (AActor* Child : {Opaque, Glass})
    {
        Child->AttachmentBone = FName(u"Hand");
        Child->msPhysics.Base = Lit;
        Lit->AttachedActors.AddItem(Child);
    }
    FActorRenderRecord& GlassRecord = GetActorRenderInfo(Glass);
    GlassRecord.Translucent = 1;
    GlassRecord.AlsoDrawOpaque = 1; // drawn in both passes
    AddLight(FVector(20, 0, 0), 5.0f);
    Model->LightActors.AddItem(nullptr);

    FWorldRenderState& State = *NewOnStack<FWorldRenderState>(GRenderFrameStack);
    State.SceneNode = &Node;
    State.Model = Model;
    State.RenderMode = 5;
    FActorRenderRecord& Parent = GetActorRenderInfo(Lit);
    // Without lights allowed, a translucent child turns them on.
    SetupActorLights(State, Parent, Frustum, false);
    ASSERT_NE(Parent.Lights, nullptr);
    int32_t PairsA = 0;
    int32_t PairsB = 0;
    for (FRecordPairNode* Pair = State.AttachedPairsA; Pair; Pair = Pair->Next, ++PairsA)
        EXPECT_EQ(Pair->Parent, &Parent);
    for (FRecordPairNode* Pair = State.AttachedPairsB; Pair; Pair = Pair->Next, ++PairsB)
        EXPECT_EQ(Pair->Child, &GlassRecord);
    EXPECT_EQ(PairsA, 2); // the opaque child and the glass drawn opaque too
    EXPECT_EQ(PairsB, 1);

    InheritParentLighting(State, Parent, GlassRecord);
    EXPECT_EQ(GlassRecord.Lights, Parent.Lights);
}
} // namespace

// The dynamic projectors of the leaves a receiving actor occupies fall on
// it when they project onto its kind of mesh and their volume reaches its
// box; such an actor is drawn with them (listed as attached, never batched).
TEST_F(ActorLightSetupTest, DynamicProjectorsOfTheLeavesFallOnReceivingActors)
{
    auto MakeInfo = [](uint32_t Flags, float NearX)
    {
        auto Info = std::make_unique<FProjectorRenderInfo>();
        Info->ProjectorFlags = Flags;
        // Everything with x >= NearX (the other planes far away).
        Info->FrustumPlanes[0] = FPlane(1, 0, 0, NearX);
        for (int32_t I = 1; I < 6; ++I)
            Info->FrustumPlanes[I] = FPlane(0, 0, 1, -100000.0f);
        return Info;
    };
    const auto Reaching = MakeInfo(PRF_ProjectOnMeshes, -50.0f);
    const auto Beyond = MakeInfo(PRF_ProjectOnMeshes, 50.0f); // the box ends at x = 10
    const auto StaticOnly = MakeInfo(PRF_ProjectOnStaticMeshes, -50.0f);
    UObject* Mesh = Make<UModel>(); // only its presence is read
    struct FCase
    {
        const char* Name;
        int32_t Mode;
        bool Accepts;
        bool HasMesh;
        std::vector<FProjectorRenderInfo*> Taken;
    };
    const FCase Cases[] = {
        {"a receiving mesh", 5, true, true, {Reaching.get()}},
        {"no mesh: the static-mesh projector too", 5, true, false, {Reaching.get(), StaticOnly.get()}},
        {"not receiving", 5, false, true, {}},
        {"mode 36", 36, true, true, {}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FMemoryStackMark CaseMark(GRenderFrameStack);
        Lit->SetDrawType(DT_Mesh);
        Lit->msVisual.Mesh = Case.HasMesh ? Mesh : nullptr;
        Lit->msCollision.CollisionFlags = Case.Accepts ? ProjectorReceiver_Accepts : 0u;
        FWorldRenderState& State = *NewOnStack<FWorldRenderState>(GRenderFrameStack);
        State.SceneNode = &Node;
        State.Model = Model;
        State.RenderMode = Case.Mode;
        FProjectorRenderInfo* Leaf[] = {Reaching.get(), Beyond.get(), StaticOnly.get(), Reaching.get(), nullptr};
        FProjectorRenderInfo** Leaves[] = {Leaf};
        State.LeafProjectors = Leaves;
        State.LeafCount = 1;
        FActorRenderRecord& Record = GetActorRenderInfo(Lit);
        Record.BoundingBox = FBox(FVector(-10, -10, -10), FVector(10, 10, 10));
        EXPECT_EQ(SetupActorLights(State, Record, Frustum, true), 0);
        std::vector<FProjectorRenderInfo*> Taken;
        for (FProjectorListNode* Node = Record.Projectors; Node; Node = Node->Next)
            Taken.insert(Taken.begin(), static_cast<FProjectorRenderInfo*>(Node->Projector));
        EXPECT_EQ(Taken, Case.Taken);
        EXPECT_EQ(State.AttachedActors != nullptr, !Case.Taken.empty());
    }
    Lit->msVisual.Mesh = nullptr;
}
