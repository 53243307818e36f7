// The sticky camera launcher and the camera network on the server: a shot
// sticks a camera one unit off the surface it meets and joins the level's
// camera network, the first cameras of a charge carry gas, a shot that meets
// a pawn uses no charge, a refill removes the player's cameras, and the
// network gadget puts the player into the view of a camera.

#include "engine/LevelTestSupport.h"
#include "game/gadgets/GadgetTestSupport.h"
#include "game/BoxCollisionHash.h"

#include "engine/SpecialDecalActor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "game/camera/StickyCam.h"
#include "game/gadgets/StickyLauncher.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/NativeClassTable.h"

using namespace ScriptAsm;

namespace
{
class StickyLauncherTest : public GadgetBoxLevelTest
{
protected:
    void SetUp() override
    {
        GadgetBoxLevelTest::SetUp();
        UClass* PlayerClass = MakeActorClass(
            u"StickyPlayer", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UObjectProperty>(u"m_RemoteCamera");
                B.Member<UByteProperty>(u"GadgetLock");
                // The view changes the camera manager asks of the player.
                for (const char16_t* Event : {u"ClientStartRemoteCamView", u"ServerStartRemoteCamView"})
                {
                    FScriptFunctionBuilder& F = B.Function(Event, 0);
                    UObjectProperty* Camera = F.Param<UObjectProperty>(u"Camera");
                    Camera->ObjectClass = UObject::StaticClass();
                    FScriptAssembler Code;
                    EmitRecord(Code, Event, Camera);
                    Code.ReturnNothing();
                    F.Code(Code);
                }
            },
            APlayerController::StaticClass());
        Player = static_cast<APlayerController*>(Spawn(PlayerClass));
        Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(-50.0f, 0.0f, 0.0f)));
        Pawn->Health = 100;
        Pawn->Controller = Player;
        Player->Pawn = Pawn;
        Cameras = static_cast<AStickyCamManager*>(Spawn(AStickyCamManager::StaticClass()));
        Manager = static_cast<AInventoryManager*>(Spawn(AInventoryManager::StaticClass()));
        Manager->OwnerPawn = Pawn;
        Manager->OwnerController = Player;
        Manager->OwnerPlayer = Player;
        Manager->Weapon = static_cast<AMGXWeapon*>(Spawn(AMGXWeapon::StaticClass()));
        Manager->Weapon->OwnerPawn = Pawn;
        Launcher = static_cast<AStickyCamLauncher*>(Spawn(AStickyCamLauncher::StaticClass()));
        Launcher->InventoryManager = Manager;
        Launcher->MaxCharge = 4;
        Launcher->Charge = 4;
        Launcher->GasCharges = 2;
    }
    AActor* Box(UClass* Class, const FVector& Location)
    {
        return PlaceBox(Hash, Spawn(Class, nullptr, Location), Location, 10.0f, 100.0f);
    }

    APlayerController* Player = nullptr;
    APawn* Pawn = nullptr;
    AStickyCamManager* Cameras = nullptr;
    AInventoryManager* Manager = nullptr;
    AStickyCamLauncher* Launcher = nullptr;
};
} // namespace

TEST_F(StickyLauncherTest, ShotsStickCamerasToTheWallAndTheFirstOnesCarryGas)
{
    Box(ASpecialDecalActor::StaticClass(), FVector(500.0f, 0.0f, 0.0f));
    for (int32_t Shot = 0; Shot < 3; ++Shot)
    {
        Launcher->ServerUseStickyLauncher(Player);
        // The test's hash would let the next shot meet this camera.
        for (AStickyCam* Camera : Cameras->StickyCams)
            Hash.RemoveActor(Camera);
    }
    ASSERT_EQ(Cameras->StickyCams.Num(), 3);
    EXPECT_EQ(Launcher->Charge, 1);
    EXPECT_EQ(Launcher->GasCharges, 0);
    // Newest first: the third camera came without gas.
    EXPECT_NE(Cameras->StickyCams[0]->StickyFlags & StickyFlag_GasUsed, 0u);
    EXPECT_EQ(Cameras->StickyCams[1]->StickyFlags & StickyFlag_GasUsed, 0u);
    EXPECT_EQ(Cameras->StickyCams[2]->StickyFlags & StickyFlag_GasUsed, 0u);
    // One unit off the wall's face, towards the shooter.
    EXPECT_NEAR(Cameras->StickyCams[0]->msPosition.Location.X, 489.0f, 0.01f);
    EXPECT_EQ(Cameras->StickyCams[0]->Owner, Player);

    // A refill removes the player's cameras and fills the gas again.
    Launcher->ResetCharge();
    EXPECT_EQ(Cameras->StickyCams.Num(), 0);
    EXPECT_EQ(Launcher->Charge, 4);
    EXPECT_EQ(Launcher->GasCharges, 4);
}

TEST_F(StickyLauncherTest, AShotOnAPawnOrWithoutChargeUsesNothing)
{
    auto* Other = static_cast<APawn*>(Box(APawn::StaticClass(), FVector(300.0f, 0.0f, 0.0f)));
    AActor* Wall = Box(ASpecialDecalActor::StaticClass(), FVector(500.0f, 0.0f, 0.0f));
    ASSERT_NE(Other, nullptr);
    Launcher->ServerUseStickyLauncher(Player);
    EXPECT_EQ(Cameras->StickyCams.Num(), 0);
    EXPECT_EQ(Launcher->Charge, 4);
    // With the pawn gone the shot reaches the wall.
    Hash.RemoveActor(Other);
    Launcher->ServerUseStickyLauncher(Player);
    EXPECT_EQ(Launcher->Charge, 3);
    ASSERT_EQ(Cameras->StickyCams.Num(), 1);
    Hash.RemoveActor(Cameras->StickyCams[0]);
    // A shot into the open spends its charge without a camera.
    Hash.RemoveActor(Wall);
    Launcher->Charge = 1;
    Launcher->ServerUseStickyLauncher(Player);
    EXPECT_EQ(Launcher->Charge, 0);
    EXPECT_EQ(Cameras->StickyCams.Num(), 1);
    Hash.AddActor(Wall);
    Launcher->ServerUseStickyLauncher(Player);
    EXPECT_EQ(Cameras->StickyCams.Num(), 1) << "no charge left";
}

TEST_F(StickyLauncherTest, TheNetworkPutsThePlayerIntoACamerasView)
{
    Box(ASpecialDecalActor::StaticClass(), FVector(500.0f, 0.0f, 0.0f));
    Launcher->ServerUseStickyLauncher(Player);
    ASSERT_EQ(Cameras->StickyCams.Num(), 1);
    AStickyCam* Camera = Cameras->StickyCams[0];
    auto* Network = static_cast<AStickyCamNetwork*>(Spawn(AStickyCamNetwork::StaticClass()));
    Network->InventoryManager = Manager;
    Cameras->ShareView(Camera);
    RecordedEvents().clear();
    Network->ServerUseStickyNetwork(Player);
    EXPECT_EQ(CountEvents(Player, u"ClientStartRemoteCamView"), 1);
    EXPECT_EQ(CountEvents(Player, u"ServerStartRemoteCamView"), 1);
    for (const FRecordedEvent& Event : RecordedEvents())
        EXPECT_EQ(Event.Other, Camera);
}

// Without script answers to the readiness queries (the player class here
// declares neither), the network answers as the walking states do.
TEST_F(StickyLauncherTest, WithoutScriptAnswersTheNetworkTakesInputFromAWalkingPlayer)
{
    auto* Network = static_cast<AStickyCamNetwork*>(Spawn(AStickyCamNetwork::StaticClass()));
    Network->InventoryManager = Manager;
    const struct
    {
        uint8_t Physics, bIsSpy, WeaponLoaded;
        bool bAccepts;
    } Rows[] = {
        {PHYS_Walking, 0, 0, true},  {PHYS_Falling, 0, 0, false}, {PHYS_None, 0, 0, false},
        {PHYS_Walking, 1, 1, true},  {PHYS_Walking, 1, 0, false}, {9, 0, 0, true}, // a movement state of its own
    };
    for (const auto& Row : Rows)
    {
        Pawn->msPhysics.Physics = Row.Physics;
        Pawn->bIsSpy = Row.bIsSpy;
        Pawn->WeaponLoaded = Row.WeaponLoaded;
        EXPECT_EQ(Network->AcceptsInput(), Row.bAccepts)
            << int(Row.Physics) << " spy " << int(Row.bIsSpy) << " loaded " << int(Row.WeaponLoaded);
    }
    Player->Pawn = nullptr;
    EXPECT_FALSE(Network->AcceptsInput());
}
