// What a client does after a bunch's fields: an actor the server tears off
// becomes the client's own, the player controller the server gives the
// connection opens it, and a reference to an actor the client does not know
// yet waits for that actor and is filled in when it arrives. The actors'
// network members (roles, tear-off, net owner) replicate here, as the game's
// script declares them.

#include "ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ModuleReplication.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/PackageMapLevel.h"
#include "net/Replication.h"
#include "object/objects/Property.h"

#include <algorithm>

namespace
{
class ClientReceiveTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        ReplicateModuleMembers({{u"msNetwork", {u"Role", u"RemoteRole", u"bTearOff", u"bNetOwner"}}});
    }

    void TearDown() override
    {
        ReplicationTest::TearDown();
        ForgetModuleReplication();
    }
};
} // namespace

TEST_F(ClientReceiveTest, AnActorTheServerTearsOffBecomesTheClientsOwnAndOutlivesTheServersCopy)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* A = SpawnRep();
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) != nullptr; }));
    AActor* Copy = ClientCopy(A);
    // The server's remote role arrives as the client's role.
    EXPECT_EQ(Copy->msNetwork.Role, ROLE_SimulatedProxy);
    UActorChannel* Channel = FindActorChannel(ClientToServer(), Copy);
    ASSERT_NE(Channel, nullptr);

    A->msNetwork.NetFlags |= NF_TearOff;
    ASSERT_TRUE(StepUntil([&] { return Copy->msNetwork.Role == ROLE_Authority; }));
    EXPECT_EQ(Copy->msNetwork.RemoteRole, ROLE_None);
    EXPECT_TRUE(Channel->HasFlag(CHF_TornOff));
    EXPECT_EQ(Channel->Actor, nullptr);
    EXPECT_EQ(FindActorChannel(ClientToServer(), Copy), nullptr);
    EXPECT_EQ(ClientCopy(A), nullptr); // the server's id no longer names it

    // The server's copy goes; the client's stays.
    Server.Level->DestroyLevelActor(A);
    for (int32_t I = 0; I < 30; ++I)
        Step();
    EXPECT_FALSE(Copy->IsBeingDeleted());
    const auto& Listed = Client.Level->Actors[ActorList_All].Actors;
    EXPECT_NE(std::find(Listed.begin(), Listed.end(), Copy), Listed.end());
}

TEST_F(ClientReceiveTest, TheClientsConnectionOpensWithThePlayerControllerTheServerGivesIt)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    // Another player's controller is not this client's.
    AActor* Other = Server.Level->SpawnActorOfClass(APlayerController::StaticClass(), FName(), FVector(), FRotator());
    ASSERT_NE(Other, nullptr);
    Other->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    EXPECT_EQ(ClientToServer()->State, USOCK_Pending);
    ASSERT_TRUE(StepUntil([&] { return ClientToServer()->State == USOCK_Open; }));
    auto* Mine = Cast<APlayerController>(ClientToServer()->Actor);
    ASSERT_NE(Mine, nullptr);
    EXPECT_EQ(Mine, ClientCopy(ServerPlayer));
    EXPECT_EQ(static_cast<UObject*>(Mine->Player), static_cast<UObject*>(ClientToServer()));
    EXPECT_EQ(Mine->msNetwork.Role, ROLE_AutonomousProxy);
    EXPECT_EQ(Mine->msNetwork.RemoteRole, ROLE_Authority);
    // A level joined without an online session was loaded as a standalone
    // one: the open connection makes it a client's, so the controller's
    // calls to the server leave over it instead of running on the client.
    ASSERT_NE(Mine->OwningLevel, nullptr);
    ASSERT_NE(Mine->OwningLevel->GetLevelInfoActor(), nullptr);
    EXPECT_EQ(Mine->OwningLevel->GetLevelInfoActor()->NetMode, NetMode_Client);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Other) != nullptr; }));
    EXPECT_EQ(Cast<APlayerController>(ClientCopy(Other))->Player, nullptr);
}

TEST_F(ClientReceiveTest, AReferenceToAnActorTheClientDoesNotKnowIsFilledInWhenTheActorArrives)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* A = SpawnRep();
    AActor* B = SpawnRep(FVector(50.0f, 0.0f, 0.0f));
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(A) && ClientCopy(B); }));
    AActor* CopyA = ClientCopy(A);
    UPackageMapLevel* Map = ClientNet()->PackageMap;

    // The client has not learnt B's id yet (as while B's opening is still on
    // its way) when A's reference to B arrives: the reference waits.
    AActor* CopyB = ClientCopy(B);
    const uint32_t IdB = UPackageMapLevel::GetActorId(B);
    Map->RemoveActor(CopyB);
    Target(A) = B;
    ASSERT_TRUE(StepUntil([&] { return Map->CountWaitingReferences() == 1; }, 100));
    EXPECT_EQ(Target(CopyA), nullptr);
    // B's channel names it: the reference is filled in.
    Map->SetActorForId(IdB, CopyB);
    EXPECT_EQ(Target(CopyA), CopyB);
    EXPECT_EQ(Map->CountWaitingReferences(), 0u);
    // An explicit none waits for nothing.
    Target(A) = nullptr;
    ASSERT_TRUE(StepUntil([&] { return Target(CopyA) == nullptr; }, 100));
    EXPECT_EQ(Map->CountWaitingReferences(), 0u);

    // A wait ends with a later value of the element, and with the waiting actor.
    const uint32_t Unknown = 0x1234567u;
    Map->WaitForActorId(CopyA, FindNamedProperty(RepClass, u"Target"), 0, Unknown);
    Map->WaitForActorId(CopyA, FindNamedProperty(RepClass, u"Target"), 0, 0);
    EXPECT_EQ(Map->CountWaitingReferences(), 0u);
    Map->WaitForActorId(CopyA, FindNamedProperty(RepClass, u"Target"), 0, Unknown);
    Map->RemoveActor(CopyA);
    EXPECT_EQ(Map->CountWaitingReferences(), 0u);
    // Only single object references wait; an element past the property does not.
    Map->WaitForActorId(CopyA, FindNamedProperty(RepClass, u"Health"), 0, Unknown);
    Map->WaitForActorId(CopyA, FindNamedProperty(RepClass, u"Target"), 1, Unknown);
    EXPECT_EQ(Map->CountWaitingReferences(), 0u);
}
