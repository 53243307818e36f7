// A client copy takes a received run of movement and display values through
// the actor's own setters: a moved copy carries what rides on it, a new base
// attaches it (with a bump each way), a collision switch goes through the
// collision rules, a changed simulated animation plays on its mesh, and
// "PostNetReceive" runs once for each run of values.

#include "../engine/NullMeshServices.h"
#include "ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/level/Level.h"
#include "net/Replication.h"
#include "object/objects/Package.h"

#include <vector>

namespace
{
class FPlayRecorder final : public FNullMeshServices
{
public:
    struct FPlay
    {
        AActor* Actor;
        FName Sequence;
        int32_t Flags;
        float Rate;
    };
    void PlayOnChannel(AActor* Actor, int32_t, FName Sequence, int32_t Flags, float, float Rate) override
    {
        Plays.push_back({Actor, Sequence, Flags, Rate});
    }
    std::vector<FPlay> Plays;
};

class ReceivedStateTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        // A client runs only simulated functions of a simulated proxy.
        MoveClass = MakeActorClass(
            u"NetMoveActor", {},
            [&](ScriptAsm::FScriptClassBuilder& B)
            {
                for (EActorEvent Event : {EActorEvent::PostNetReceive, EActorEvent::Bump})
                    AddRecordingEvent(B, Event).Function->FuncFlags |= FUNC_Simulated;
            },
            RepClass);
        auto* Defaults = static_cast<AActor*>(MoveClass->GetDefaultObject());
        Defaults->msNetwork.Role = ROLE_Authority;
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Defaults->msNetwork.NetUpdateRate = 100.0f;
        Defaults->msNetwork.NetFlags |= NF_WantsPostNetReceive;
        Defaults->ActorFlags2 |= AF2_Movable;
        ReplicateModuleMembers({
            {u"msPosition", {u"Location", u"Rotation", u"RelativeLocation", u"RelativeRotation"}},
            {u"msPhysics", {u"Base"}},
            {u"msCollision", {u"bCollideActors"}},
            {u"msNetwork", {u"Role", u"RemoteRole", u"SimAnim"}},
        });
        SavedMeshes = GEngineServices.Meshes;
        GEngineServices.Meshes = &Meshes;
    }

    void TearDown() override
    {
        ReplicationTest::TearDown();
        GEngineServices.Meshes = SavedMeshes;
        ForgetModuleReplication();
    }

    AActor* SpawnMover(const FVector& Location)
    {
        return Server.Level->SpawnActorOfClass(MoveClass, FName(), Location, FRotator());
    }
    // Frames enough for a repeated application to show.
    void Settle()
    {
        for (int32_t I = 0; I < 10; ++I)
            Step();
    }

    UClass* MoveClass = nullptr;
    FPlayRecorder Meshes;
    FMeshServices* SavedMeshes = nullptr;
};
} // namespace

TEST_F(ReceivedStateTest, AReceivedMoveBaseAndCollisionGoThroughTheSettersWithOnePostNetReceivePerRun)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* Base = SpawnMover(FVector(100.0f, 0.0f, 0.0f));
    AActor* Mover = SpawnMover(FVector());
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Base) && ClientCopy(Mover); }));
    AActor* CopyBase = ClientCopy(Base);
    AActor* Copy = ClientCopy(Mover);
    Settle();
    RecordedEvents().clear();

    // A client-side actor riding the copy moves with it only when the copy
    // is moved rather than overwritten.
    AActor* Rider = Client.Level->SpawnActorOfClass(TestActorClass(), FName(), FVector(0.0f, 0.0f, 50.0f), FRotator());
    ASSERT_NE(Rider, nullptr);
    Rider->ActorFlags2 |= AF2_Movable;
    Rider->SetBase(Copy, FVector(0.0f, 0.0f, 1.0f), 0);

    // Two changes in one frame arrive as one run.
    Mover->msPosition.Location = FVector(30.0f, 40.0f, 0.0f);
    AActor::SetCollisionFlags(Mover, true, false, false);
    ASSERT_TRUE(StepUntil([&] { return Copy->msPosition.Location == FVector(30.0f, 40.0f, 0.0f); }));
    Settle();
    EXPECT_TRUE(Copy->GetCollideActors());
    EXPECT_EQ(Rider->msPosition.Location, FVector(30.0f, 40.0f, 50.0f));
    EXPECT_EQ(Copy->msPhysics.PhysicsFlags & PF_Teleported, 0u);
    EXPECT_EQ(CountEvents(Copy, u"PostNetReceive"), 1);
    EXPECT_EQ(CountEvents(Rider, u"PostNetReceive"), 0);

    // A new base attaches the copy to the base's copy, bumping both once.
    RecordedEvents().clear();
    Mover->SetBase(Base, FVector(0.0f, 0.0f, 1.0f), 1);
    ASSERT_TRUE(StepUntil([&] { return Copy->GetBase() == CopyBase; }));
    Settle();
    EXPECT_TRUE(CopyBase->AttachedActors.ContainsItem(Copy));
    EXPECT_EQ(CountEvents(Copy, u"Bump"), 1);
    EXPECT_EQ(CountEvents(CopyBase, u"Bump"), 1);
    EXPECT_EQ(Copy->msPosition.RelativeLocation, Mover->msPosition.RelativeLocation);
    EXPECT_EQ(Copy->msPosition.Location, FVector(30.0f, 40.0f, 0.0f));
    EXPECT_EQ(CountEvents(Copy, u"PostNetReceive"), 1);

    // Leaving the base detaches the copy again.
    RecordedEvents().clear();
    Mover->SetBase(nullptr, FVector(0.0f, 0.0f, 1.0f), 1);
    ASSERT_TRUE(StepUntil([&] { return Copy->GetBase() == nullptr; }));
    Settle();
    EXPECT_FALSE(CopyBase->AttachedActors.ContainsItem(Copy));
    EXPECT_EQ(CountEvents(Copy, u"Bump"), 0);
    EXPECT_EQ(CountEvents(Copy, u"PostNetReceive"), 1);

    // An actor that does not ask for it gets no "PostNetReceive".
    RecordedEvents().clear();
    Copy->msNetwork.NetFlags &= ~NF_WantsPostNetReceive;
    Mover->msPosition.Location = FVector(-5.0f, 0.0f, 0.0f);
    ASSERT_TRUE(StepUntil([&] { return Copy->msPosition.Location == FVector(-5.0f, 0.0f, 0.0f); }));
    Settle();
    EXPECT_EQ(CountEvents(Copy, u"PostNetReceive"), 0);
}

TEST_F(ReceivedStateTest, AReceivedChangeOfTheSimulatedAnimationPlaysItOnTheCopysMesh)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* Mover = SpawnMover(FVector());
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Mover) != nullptr; }));
    AActor* Copy = ClientCopy(Mover);
    Settle();
    // The copy's mesh is the client's own; only its animation travels.
    Copy->msVisual.Mesh = Package;

    Mover->msNetwork.SimAnim.Sequence = FName(u"Walk");
    Mover->msNetwork.SimAnim.SimAnimRate = 155;
    Mover->msNetwork.SimAnim.bLooping = 1;
    ASSERT_TRUE(StepUntil([&] { return !Meshes.Plays.empty(); }));
    Settle();
    ASSERT_EQ(Meshes.Plays.size(), 1u);
    EXPECT_EQ(Meshes.Plays[0].Actor, Copy);
    EXPECT_EQ(Meshes.Plays[0].Sequence, FName(u"Walk"));
    EXPECT_NE(Meshes.Plays[0].Flags, 0);
    EXPECT_FLOAT_EQ(Meshes.Plays[0].Rate, 1.0f);

    // Another sequence alone plays again.
    Mover->msNetwork.SimAnim.Sequence = FName(u"Run");
    ASSERT_TRUE(StepUntil([&] { return Meshes.Plays.size() == 2; }));
    EXPECT_EQ(Meshes.Plays[1].Sequence, FName(u"Run"));
    EXPECT_EQ(Copy->msNetwork.SimAnim.Sequence, FName(u"Run"));

    // A run that leaves the animation alone plays nothing.
    Mover->msPosition.Location = FVector(10.0f, 0.0f, 0.0f);
    ASSERT_TRUE(StepUntil([&] { return Copy->msPosition.Location == FVector(10.0f, 0.0f, 0.0f); }));
    Settle();
    EXPECT_EQ(Meshes.Plays.size(), 2u);

    // A changed rate plays again; without a mesh nothing plays.
    Mover->msNetwork.SimAnim.SimAnimRate = 124;
    ASSERT_TRUE(StepUntil([&] { return Meshes.Plays.size() == 3; }));
    EXPECT_FLOAT_EQ(Meshes.Plays[2].Rate, 0.0f);
    EXPECT_EQ(Meshes.Plays[2].Sequence, FName(u"Run"));
    Copy->msVisual.Mesh = nullptr;
    Mover->msNetwork.SimAnim.bLooping = 0;
    ASSERT_TRUE(StepUntil([&] { return Copy->msNetwork.SimAnim.bLooping == 0; }));
    Settle();
    EXPECT_EQ(Meshes.Plays.size(), 3u);
}
