// A gun against the controllers' real damage rules: under either protocol a
// mercenary's shots take a spy's health down through the spy's controller
// until it dies, and the game gives each controller a fresh inventory
// manager when it gets a body.

#include "ControllerTestSupport.h"
#include "engine/ActorBoxHit.h"

#include "controller/states/InventorySpawn.h"
#include "core/MemoryStack.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/Weapon.h"
#include "object/objects/NativeClassTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The course's hash for everything, and for line checks that look for pawns
// also the pawns' bodies as boxes around them (the course's own line checks
// see only the world), so a shot can reach a pawn.
class FShootableBodies final : public FCollisionHash
{
public:
    explicit FShootableBodies(FCollisionHash& InWorld) : World(InWorld) {}
    void AddActor(AActor* Actor) override { World.AddActor(Actor); }
    void RemoveActor(AActor* Actor) override { World.RemoveActor(Actor); }
    void UpdateActor(AActor* Actor) override { World.UpdateActor(Actor); }
    FCheckHit* GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start, const FVector& End,
                               const FVector& Extent, uint32_t TraceFlags, AActor* Source) override
    {
        List = World.GatherActorHits(Stack, List, Start, End, Extent, TraceFlags, Source);
        if (!(TraceFlags & Trace_Pawns))
            return List;
        const FVector Delta = End - Start;
        for (APawn* Pawn : Bodies)
        {
            if (Pawn == Source || Pawn->IsBeingDeleted())
                continue;
            if (FCheckHit* Hit = ActorBoxHit(Stack, List, Pawn, Start, Delta))
                List = Hit;
        }
        return List;
    }
    int32_t LineCheck(AActor* Ignore, FCheckHit& Result, int32_t HitsWanted, const FVector& Start,
                      const FVector& Delta, uint32_t Flags, int32_t FlagB, int32_t FlagC) override
    {
        return World.LineCheck(Ignore, Result, HitsWanted, Start, Delta, Flags, FlagB, FlagC);
    }
    bool SweepCapsule(AActor* Pawn, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta, uint32_t TraceFlags,
                      int32_t IgnoreValue, float Tolerance) override
    {
        return World.SweepCapsule(Pawn, Hit, Capsule, Delta, TraceFlags, IgnoreValue, Tolerance);
    }
    bool OverlapCapsule(AActor* Pawn, const FCapsule& Capsule, uint32_t TraceFlags) override
    {
        return World.OverlapCapsule(Pawn, Capsule, TraceFlags);
    }

    FCollisionHash& World;
    std::vector<APawn*> Bodies;
};

class WeaponKillTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"ControllerTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        Shootable = std::make_unique<FShootableBodies>(*Level->CollisionHash);
        Level->CollisionHash = Shootable.get();
    }
    void TearDown() override
    {
        if (Level && Shootable)
            Level->CollisionHash = &Shootable->World;
        ControllerTest::TearDown();
    }
    APawn* SpawnShootable(bool bSpy, float X)
    {
        APawn* Pawn = SpawnPlayer(bSpy, X, 0.0f);
        if (Pawn)
            Shootable->Bodies.push_back(Pawn);
        return Pawn;
    }
    // The mercenary's gun, ready to fire from just in front of it.
    AMGXWeapon* ArmMercenary(APawn* Merc)
    {
        auto* Gun = static_cast<AMGXWeapon*>(Spawn(AMGXWeapon::StaticClass()));
        Gun->OwnerPawn = Merc;
        Gun->Instigator = Merc;
        Gun->fRange = 2000.0f;
        Gun->iDamage = 40;
        Gun->iHitDamage = 50;
        Gun->DamageType = 1;
        return Gun;
    }
    std::unique_ptr<FShootableBodies> Shootable;

    void JoinTeam(APawn* Pawn, int32_t Team)
    {
        auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Info->TeamIndex = Team;
        Pawn->Controller->PlayerReplicationInfo = Info;
        Pawn->PlayerReplicationInfo = Info;
    }
};

// Almost along +X: a zero aim would mean "at the owner's aim point".
const FRotator AlongX(0, 1, 0);
} // namespace

TEST_F(WeaponKillTest, TheServersOwnTraceKillsASpyThroughItsController)
{
    APawn* Merc = SpawnShootable(false, 0.0f);
    APawn* Spy = SpawnShootable(true, 300.0f);
    ASSERT_TRUE(Merc && Spy);
    JoinTeam(Merc, 1);
    JoinTeam(Spy, 0);
    AMGXWeapon* Gun = ArmMercenary(Merc);
    const FVector Start = Merc->msPosition.Location + FVector(40.0f, 0.0f, 0.0f);

    Gun->ServerFireWeapon(Start, AlongX);
    EXPECT_EQ(Spy->Health, 60);
    EXPECT_NE(StateOf(Spy), FName(u"Dead"));
    Gun->ServerFireWeapon(Start, AlongX);
    EXPECT_EQ(Spy->Health, 20);
    Gun->ServerFireWeapon(Start, AlongX);
    EXPECT_LE(Spy->Health, 0);
    EXPECT_EQ(StateOf(Spy), FName(u"Dead"));
    EXPECT_EQ(Spy->Controller->LastKillCamInfos.Killer, Merc->Controller->PlayerReplicationInfo);
    // The shooter never hurt itself.
    EXPECT_EQ(Merc->Health, 100);
}

TEST_F(WeaponKillTest, AReportedHitKillsASpyThroughItsControllerOnlyNearItsBody)
{
    APawn* Merc = SpawnShootable(false, 0.0f);
    APawn* Spy = SpawnShootable(true, 300.0f);
    ASSERT_TRUE(Merc && Spy);
    JoinTeam(Merc, 1);
    JoinTeam(Spy, 0);
    AMGXWeapon* Gun = ArmMercenary(Merc);
    Merc->AimPoint = Spy->msPosition.Location;

    // A hit reported far from the body is not believed.
    Gun->NewServerFireWeaponHitPawn(Spy, 0, Spy->msPosition.Location + FVector(0.0f, 900.0f, 0.0f));
    EXPECT_EQ(Spy->Health, 100);
    Gun->NewServerFireWeaponHitPawn(Spy, 0, Spy->msPosition.Location);
    EXPECT_EQ(Spy->Health, 50);
    Gun->NewServerFireWeaponHitPawn(Spy, 0, Spy->msPosition.Location);
    EXPECT_LE(Spy->Health, 0);
    EXPECT_EQ(StateOf(Spy), FName(u"Dead"));
    // A dead spy takes no more.
    const int32_t Dead = Spy->Health;
    Gun->NewServerFireWeaponHitPawn(Spy, 0, Spy->msPosition.Location);
    EXPECT_EQ(Spy->Health, Dead);
}

TEST_F(WeaponKillTest, AControllerGetsAFreshInventoryManagerWithEachBody)
{
    UClass* PlayerClass = MakeActorClass(
        u"InventoryPlayer", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UObjectProperty>(u"MyInventoryManager"); },
        APlayerController::StaticClass());
    auto* Player = static_cast<APlayerController*>(Spawn(PlayerClass, nullptr, FVector(10.0f, 20.0f, 30.0f)));
    ASSERT_NE(Player, nullptr);
    APawn* Pawn = SpawnPawn(true, 0.0f, 0.0f);
    Player->Pawn = Pawn;
    Player->Instigator = Pawn;
    const auto Held = [&] { return *ScriptMembers::ObjectMember(Player, u"MyInventoryManager"); };

    // The game's spawn path reaches it through the controllers' service.
    GEngineServices.Controllers->SpawnInventory(Player);
    auto* First = Cast<AInventoryManager>(Held());
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->Owner, Player);
    EXPECT_EQ(First->Instigator, Pawn);
    EXPECT_EQ(First->msPosition.Location, Player->msPosition.Location);

    // A second body: the old manager goes, a new one takes its place.
    AActor* Second = InventorySpawn::SpawnInventory(Player);
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(Second, First);
    EXPECT_EQ(Held(), Second);
    EXPECT_TRUE(First->IsBeingDeleted());

    // A controller with no member to keep a manager in finds its manager by
    // ownership: a second body replaces it, so only one lives at a time; no
    // controller does nothing.
    AController* Plain = Pawn->Controller;
    ASSERT_EQ(ScriptMembers::ObjectMember(Plain, u"MyInventoryManager"), nullptr);
    AActor* PlainFirst = InventorySpawn::SpawnInventory(Plain);
    ASSERT_NE(Cast<AInventoryManager>(PlainFirst), nullptr);
    EXPECT_EQ(InventoryManagerOf(Plain), PlainFirst);
    AActor* PlainSecond = InventorySpawn::SpawnInventory(Plain);
    ASSERT_NE(PlainSecond, nullptr);
    EXPECT_TRUE(PlainFirst->IsBeingDeleted());
    EXPECT_EQ(InventoryManagerOf(Plain), PlainSecond);
    int32_t Live = 0;
    for (AActor* Actor : Level->Actors[ActorList_All].Actors)
        Live += Cast<AInventoryManager>(Actor) && Actor->Owner == Plain && !Actor->IsBeingDeleted();
    EXPECT_EQ(Live, 1);
    EXPECT_EQ(InventorySpawn::SpawnInventory(nullptr), nullptr);
}
