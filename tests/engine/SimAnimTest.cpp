// The clients' play of a replicated simulated animation, the other received
// display values (skin, static mesh, draw scale and type, rotation), and the kill-cam
// actors' stamp on their mesh instance while they replay, against mesh
// services that record what they are asked.

#include "LevelTestSupport.h"
#include "NullMeshServices.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/KillCamActor.h"
#include "engine/actor/ReplicatedState.h"
#include "engine/actor/SimAnim.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"

#include <vector>

using namespace ScriptAsm;

namespace
{
class FRecordingMeshes final : public FNullMeshServices
{
public:
    struct FPlay
    {
        AActor* Actor;
        int32_t Channel;
        FName Sequence;
        int32_t Flags;
        float BlendIn;
        float Rate;
    };

    void PlayOnChannel(AActor* Actor, int32_t Channel, FName Sequence, int32_t Flags, float BlendIn,
                       float Rate) override
    {
        Plays.push_back({Actor, Channel, Sequence, Flags, BlendIn, Rate});
    }
    void StampMeshInstance(AActor* Actor, uint64_t Frame) override { Stamps.push_back({Actor, Frame}); }

    std::vector<FPlay> Plays;
    std::vector<std::pair<AActor*, uint64_t>> Stamps;
};

class SimAnimTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        Saved = GEngineServices.Meshes;
        GEngineServices.Meshes = &Meshes;
    }
    void TearDown() override
    {
        GEngineServices.Meshes = Saved;
        LevelTest::TearDown();
    }

    FRecordingMeshes Meshes;
    FMeshServices* Saved = nullptr;
};
} // namespace

TEST_F(SimAnimTest, TheReplicatedAnimationPlaysOnChannelZeroWithItsRateBlendAndLoop)
{
    AActor* Actor = Spawn(AActor::StaticClass());
    const FName Walk(u"Walk");
    struct FCase
    {
        uint8_t Rate, Tween, Looping;
        float ExpectedRate, ExpectedBlend;
        int32_t ExpectedFlags;
    };
    const FCase Cases[] = {
        {155, 1, 1, 1.0f, 4.0f, 8}, // 155 is rate 1; a looping animation
        {124, 4, 0, 0.0f, 1.0f, 0}, // 124 is rate 0
        {186, 2, 0, 2.0f, 2.0f, 0}, // two 31sts of steps
        {0, 0, 0, -4.0f, 0.0f, 0},  // no tween: at once, never a division by zero
    };
    for (const FCase& Case : Cases)
    {
        Meshes.Plays.clear();
        Actor->msNetwork.SimAnim.Sequence = Walk;
        Actor->msNetwork.SimAnim.SimAnimRate = Case.Rate;
        Actor->msNetwork.SimAnim.Tween = Case.Tween;
        Actor->msNetwork.SimAnim.bLooping = Case.Looping;
        PlaySimAnim(Actor);
        ASSERT_EQ(Meshes.Plays.size(), 1u);
        const FRecordingMeshes::FPlay& Play = Meshes.Plays[0];
        EXPECT_EQ(Play.Actor, Actor);
        EXPECT_EQ(Play.Channel, 0);
        EXPECT_EQ(Play.Sequence, Walk);
        EXPECT_EQ(Play.Flags, Case.ExpectedFlags) << int(Case.Rate);
        EXPECT_NEAR(Play.Rate, Case.ExpectedRate, 1e-5f) << int(Case.Rate);
        EXPECT_FLOAT_EQ(Play.BlendIn, Case.ExpectedBlend) << int(Case.Tween);
    }

    // What a client compares: the sequence, the rate and the loop, not the tween.
    FSimAnim A;
    A.Sequence = Walk;
    A.SimAnimRate = 155;
    FSimAnim B = A;
    B.Tween = 9;
    EXPECT_FALSE(SimAnimChanged(A, B));
    B.bLooping = 1;
    EXPECT_TRUE(SimAnimChanged(A, B));
    B = A;
    B.SimAnimRate = 156;
    EXPECT_TRUE(SimAnimChanged(A, B));
    B = A;
    B.Sequence = FName(u"Run");
    EXPECT_TRUE(SimAnimChanged(A, B));
}

TEST_F(SimAnimTest, AReplayingKillCamActorStampsItsMeshInstanceForTheNextFrame)
{
    UClass* Replay = MakeActorClass(
        u"TestKillCamPawn", {}, [](FScriptClassBuilder& B) { B.Member<UIntProperty>(u"ReplayWord"); },
        AKillCamActor::StaticClass());
    ASSERT_EQ(FindNamedProperty(Replay, u"ReplayWord")->ValueOffset, int32_t(sizeof(AKillCamActor)));
    auto* Cam = static_cast<AKillCamActor*>(Spawn(Replay));
    ASSERT_NE(Cam, nullptr);
    int32_t& Word = *reinterpret_cast<int32_t*>(
        FindNamedProperty(Replay, u"ReplayWord")->ElementIn(reinterpret_cast<uint8_t*>(Cam)));

    const uint64_t SavedFrame = GEngineFrameCounter;
    GEngineFrameCounter = 0x100000005ull; // the stamp keeps all 64 bits
    struct FCase
    {
        int32_t Word;
        uint8_t DrawType;
        bool Stamped;
    };
    const FCase Cases[] = {
        {1, DT_Mesh, true},  {3, DT_Mesh, true}, {2, DT_Mesh, false}, // only bit 0 is the replay flag
        {1, 1, false},                                                // not drawn as a mesh
        {0, DT_Mesh, false},
    };
    for (const FCase& Case : Cases)
    {
        Meshes.Stamps.clear();
        Word = Case.Word;
        Cam->msVisual.DrawType = Case.DrawType;
        Cam->TickActor(0.1f, 0);
        ASSERT_EQ(Meshes.Stamps.size(), Case.Stamped ? 1u : 0u) << Case.Word << " " << int(Case.DrawType);
        if (Case.Stamped)
        {
            EXPECT_EQ(Meshes.Stamps[0].first, Cam);
            EXPECT_EQ(Meshes.Stamps[0].second, 0x100000006ull);
        }
    }

    // The class itself declares no word: never replaying, nothing read past the object.
    auto* Bare = static_cast<AKillCamActor*>(Spawn(AKillCamActor::StaticClass()));
    ASSERT_NE(Bare, nullptr);
    Bare->msVisual.DrawType = DT_Mesh;
    Meshes.Stamps.clear();
    Bare->TickActor(0.1f, 0);
    EXPECT_TRUE(Meshes.Stamps.empty());
    GEngineFrameCounter = SavedFrame;
}

TEST_F(SimAnimTest, ReceivedDisplayValuesReSkinReShapeAndTurnTheActorThroughItsSetters)
{
    AActor* Actor = Spawn(TestActorClass());
    ASSERT_NE(Actor, nullptr);
    Actor->ActorFlags2 |= AF2_Movable;
    AActor::SetCollisionFlags(Actor, true, true, true);
    Actor->msVisual.StaticMesh = Package;
    Actor->msDisplay.DrawScale = 1.0f;
    UObject* SkinA = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"SkinA", FNAME_Add), 0);
    UObject* SkinB = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"SkinB", FNAME_Add), 0);
    const FRotator Turned(0, 16384, 0);

    // A run that drops the static mesh, scales, redraws, turns and skins the actor.
    FReplicatedState State;
    SaveReplicatedState(Actor, State);
    Actor->msVisual.StaticMesh = nullptr;
    Actor->msDisplay.DrawScale = 2.0f;
    Actor->msVisual.DrawType = DT_Mesh;
    Actor->msPosition.Rotation = Turned;
    Actor->msVisual.RepSkin = SkinA;
    Actor->msNetwork.NetFlags &= ~NF_NetDirty;
    ApplyReplicatedState(Actor, State);
    EXPECT_EQ(Actor->GetStaticMesh(), nullptr);
    // Without a static mesh the actor neither collides nor blocks.
    EXPECT_FALSE(Actor->GetCollideActors());
    EXPECT_FALSE(Actor->GetBlockActors());
    EXPECT_FALSE(Actor->GetBlockPlayers());
    EXPECT_EQ(Actor->msDisplay.DrawScale, 2.0f);
    EXPECT_EQ(Actor->GetDrawType(), DT_Mesh);
    EXPECT_NE(Actor->msNetwork.NetFlags & NF_NetDirty, 0u);
    EXPECT_EQ(Actor->msPosition.Rotation, Turned);
    ASSERT_EQ(Actor->GetSkinCount(), 1);
    EXPECT_EQ(Actor->GetSkin(0), SkinA);
    EXPECT_EQ(Actor->msVisual.RepSkin, SkinA);
    // The record now holds the received values.
    EXPECT_EQ(State.DrawScale, 2.0f);
    EXPECT_EQ(State.RepSkin, SkinA);

    // A later skin replaces skin 0 rather than adding one; a none skin keeps the list.
    SaveReplicatedState(Actor, State);
    Actor->msVisual.RepSkin = SkinB;
    ApplyReplicatedState(Actor, State);
    ASSERT_EQ(Actor->GetSkinCount(), 1);
    EXPECT_EQ(Actor->GetSkin(0), SkinB);
    SaveReplicatedState(Actor, State);
    Actor->msVisual.RepSkin = nullptr;
    ApplyReplicatedState(Actor, State);
    EXPECT_EQ(Actor->GetSkinCount(), 1);
    EXPECT_EQ(Actor->GetSkin(0), nullptr);
    EXPECT_EQ(Actor->msVisual.RepSkin, nullptr);
}
