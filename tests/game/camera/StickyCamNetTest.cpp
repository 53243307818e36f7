// Cameras between a server and two clients over real connections on
// 127.0.0.1: a sticky camera one client's player places reaches its client,
// which starts looking through it; the player cycles between two cameras;
// his shared view reaches his team mate's client, which looks through the
// camera as the owner turns it. A player camera goes only to the connection
// of the player who owns it.

#include "engine/LevelTestSupport.h"
#include "game/gadgets/GadgetTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "controller/player/RemoteCameras.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/SpecialDecalActor.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "game/camera/CameraNet.h"
#include "game/camera/PlayerCam.h"
#include "game/camera/StickyCam.h"
#include "game/gadgets/GadgetClasses.h"
#include "game/gadgets/StickyLauncher.h"
#include "game/versus/VersusGameInfo.h"
#include "game/weapons/InventoryManager.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "net/Replication.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"
#include "object/script/ScriptEvents.h"

#include <gtest/gtest.h>

namespace
{
void RegisterBodies(const FNativeFunctionRow* (*Get)(int32_t&))
{
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = Get(Count);
    for (int32_t Row = 0; Row < Count; ++Row)
        UClass::RegisterNativeFunction(Rows[Row].NativeIndex, Rows[Row].Entry, Rows[Row].ClassName,
                                       Rows[Row].FunctionName);
}

class CameraNetTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetCameraNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        RegisterBodies(&GetStickyCamNativeRows);
        RegisterBodies(&GetRemoteCamNativeRows);
        RegisterBodies(&RemoteCameras::GetNativeRows);
        SavedDeclare = GDeclareRemoteFunctions;
        GDeclareRemoteFunctions = &ControllerNet::DeclareNativeRemoteFunctions;
        DeclareCameraRemoteFunctions();
        DeclareReplicatedActorProperties();
        PlayerClass = MakeActorClass(
            u"NetCameraViewer", {},
            [](ScriptAsm::FScriptClassBuilder& B)
            { B.Member<UObjectProperty>(u"m_RemoteCamera")->ObjectClass = AActor::StaticClass(); },
            APlayerController::StaticClass());
        InfoClass = MakeActorClass(
            u"NetViewSharer", {}, [](ScriptAsm::FScriptClassBuilder& B)
            { B.Member<UBoolProperty>(SharedViewFlagName, PropReplicated); }, APlayerReplicationInfo::StaticClass());
        // Player cameras that are sent at all (the rule decides to whom).
        CameraClass = MakeActorClass(u"NetPlayerCam", {}, {}, APlayerCam::StaticClass());
        for (UClass* Class : {InfoClass, CameraClass})
            static_cast<AActor*>(Class->GetDefaultObject())->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        RelinkActorClassChains();
        InstallCameraRelevancy();
    }
    void TearDown() override
    {
        RemoveCameraRelevancy();
        GDeclareRemoteFunctions = SavedDeclare;
        ReplicationTest::TearDown();
    }

    // The server and both clients, each player with its replication info,
    // and each client's copy of its own controller as its local player.
    bool Play()
    {
        MakeSides();
        if (!Connect())
            return false;
        Owner = Cast<APlayerController>(ServerPlayer);
        Mate = Cast<APlayerController>(ConnectAnotherClient());
        if (!Owner || !Mate)
            return false;
        for (APlayerController* Player : {Owner, Mate})
        {
            Player->msNetwork.RemoteRole = ROLE_AutonomousProxy;
            AActor* Info = Server.Level->SpawnActorOfClass(InfoClass, FName(), FVector(), FRotator(), nullptr, 0, Player);
            Player->PlayerReplicationInfo = static_cast<APlayerReplicationInfo*>(Info);
        }
        const auto Ready = [&](FNetSide& Side, APlayerController* Player)
        {
            auto* Copy = Cast<APlayerController>(CopyOn(Side, Player));
            if (!Copy || !Copy->PlayerReplicationInfo || Copy->PlayerReplicationInfo != CopyOn(Side, Player->PlayerReplicationInfo))
                return false;
            Side.Info->LocalPlayerController = Copy;
            return true;
        };
        return StepUntil([&] { return Ready(Client, Owner) && Ready(OtherClients[0], Mate); });
    }
    APlayerController* Local(FNetSide& Side) { return Cast<APlayerController>(Side.Info->LocalPlayerController); }
    UObject* ViewedOn(FNetSide& Side) { return RemoteCameras::RemoteCameraOf(Local(Side)); }
    // A controller's call as its client's script makes it.
    void CallOnClient(FNetSide& Side, const char16_t* Function, AActor* Camera)
    {
        GNetDriver = Side.Driver;
        FScriptEventCall(Local(Side), FName(Function)).Add(FScriptEventValue(static_cast<UObject*>(Camera))).Call();
        GNetDriver = nullptr;
    }
    // The calls each side's last step sent are carried out on the other.
    void Settle()
    {
        for (int32_t I = 0; I < 20; ++I)
            Step();
    }
    template <class F>
    void OnServer(F Work)
    {
        GNetDriver = Server.Driver;
        Work();
        GNetDriver = nullptr;
    }

    FDeclareRemoteFunctions SavedDeclare = nullptr;
    UClass* InfoClass = nullptr;
    UClass* CameraClass = nullptr;
    APlayerController* Owner = nullptr;
    APlayerController* Mate = nullptr;
};
} // namespace

TEST_F(CameraNetTest, APlacedStickyCameraIsViewedCycledAndSharedWithTheTeamMatesClient)
{
    ASSERT_TRUE(Play());
    FNetSide& MateSide = OtherClients[0];
    auto* Manager = static_cast<AStickyCamManager*>(
        Server.Level->SpawnActorOfClass(AStickyCamManager::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Manager, nullptr);
    ASSERT_EQ(Manager->msNetwork.Role, ROLE_Authority);
    Manager->SharedViewTime = 5.0f;

    // The owner's launcher places a camera on the server: the owner's client
    // receives it and starts looking through it on its own.
    AStickyCam* First = nullptr;
    OnServer([&] { First = Manager->PlaceStickyCam(false, Owner, FVector(300.0f, 0.0f, 100.0f)); });
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->CurrentUser, Owner->PlayerReplicationInfo);
    ASSERT_TRUE(StepUntil([&] { return CopyOn(Client, First) && ViewedOn(Client) == CopyOn(Client, First); }));
    Settle();
    auto* FirstOnOwner = static_cast<AStickyCam*>(CopyOn(Client, First));
    EXPECT_LT(FirstOnOwner->msNetwork.Role, ROLE_Authority);
    EXPECT_EQ(FirstOnOwner->CurrentUser, Local(Client)->PlayerReplicationInfo);
    EXPECT_EQ(FirstOnOwner->initialRotation, FirstOnOwner->msPosition.Rotation);
    EXPECT_EQ(ViewedOn(MateSide), nullptr);

    // A second camera: the owner now looks through it, on both sides.
    AStickyCam* Second = nullptr;
    OnServer([&] { Second = Manager->PlaceStickyCam(false, Owner, FVector(0.0f, 300.0f, 100.0f)); });
    ASSERT_TRUE(StepUntil([&] { return CopyOn(Client, Second) && ViewedOn(Client) == CopyOn(Client, Second); }));
    Settle();
    ASSERT_EQ(Manager->StickyCams.Num(), 2);
    EXPECT_EQ(Manager->StickyCams[0], Second);
    EXPECT_EQ(RemoteCameras::RemoteCameraOf(Owner), Second);

    // The owner's client asks for the next camera: the server moves his
    // view to the first camera and tells his client; the stop of the camera
    // it left that the client sends back comes after the new view began on
    // the server: it ends neither that view nor the old camera.
    CallOnClient(Client, u"serverStickyCamNextCam", CopyOn(Client, Second));
    ASSERT_TRUE(StepUntil([&] { return ViewedOn(Client) == CopyOn(Client, First); }));
    Settle();
    EXPECT_EQ(ViewedOn(Client), CopyOn(Client, First));
    EXPECT_EQ(RemoteCameras::RemoteCameraOf(Owner), First);
    ASSERT_EQ(First->Viewers.Num(), 1);
    EXPECT_EQ(First->Viewers[0], Owner);
    EXPECT_EQ(Second->Viewers.Num(), 0);
    EXPECT_EQ(Manager->StickyCams.Num(), 2);
    // ... and back again (the camera network on the server), and forth.
    OnServer([&] { EXPECT_EQ(Manager->PrevCam(Owner), 0); });
    ASSERT_TRUE(StepUntil([&] { return ViewedOn(Client) == CopyOn(Client, Second); }));
    Settle();
    OnServer([&] { EXPECT_EQ(Manager->NextCam(Owner), 1); });
    ASSERT_TRUE(StepUntil([&] { return ViewedOn(Client) == CopyOn(Client, First); }));
    Settle();
    EXPECT_EQ(RemoteCameras::RemoteCameraOf(Owner), First);
    EXPECT_EQ(Manager->StickyCams.Num(), 2);

    // The owner shares the first camera's view: the flag reaches every
    // client's copy of the camera and every player's replication info.
    CallOnClient(Client, u"serverStickyCamSharedView", CopyOn(Client, First));
    ASSERT_TRUE(StepUntil(
        [&]
        {
            auto* OnMate = static_cast<AStickyCam*>(CopyOn(MateSide, First));
            return OnMate && (OnMate->StickyFlags & StickyFlag_Shared) &&
                   ScriptMembers::BoolMember(Local(MateSide)->PlayerReplicationInfo, SharedViewFlagName);
        }));
    EXPECT_EQ(Manager->SharedCam, First);
    EXPECT_TRUE(ScriptMembers::BoolMember(Owner->PlayerReplicationInfo, SharedViewFlagName));

    // The team mate's camera network on the server shows him the shared camera.
    OnServer([&] { Manager->UseNetwork(Mate); });
    auto* FirstOnMate = static_cast<AStickyCam*>(CopyOn(MateSide, First));
    ASSERT_TRUE(StepUntil([&] { return ViewedOn(MateSide) == FirstOnMate; }));
    Settle();
    ASSERT_EQ(First->Viewers.Num(), 2);
    EXPECT_EQ(First->Viewers[0], Mate);
    EXPECT_EQ(First->CurrentUser, Owner->PlayerReplicationInfo) << "the owner keeps control";
    EXPECT_FLOAT_EQ(Local(MateSide)->FieldOfView, float(StickyWideFOV));

    // The owner's client sends the camera's new angles; they go to the
    // server and from there to the mate's copy, whose view follows them.
    constexpr int32_t TurnedYaw = 4000, TurnedPitch = -1200;
    GNetDriver = Client.Driver;
    FScriptEventCall(Local(Client), FName(u"serverStickyCamUpdateRotation"))
        .Add(FScriptEventValue(static_cast<UObject*>(FirstOnOwner)))
        .Add(FScriptEventValue(TurnedPitch))
        .Add(FScriptEventValue(TurnedYaw))
        .Add(FScriptEventValue(int32_t(60)))
        .Call();
    GNetDriver = nullptr;
    ASSERT_TRUE(StepUntil([&] { return First->iYaw == TurnedYaw && FirstOnMate->iYaw == TurnedYaw; }));
    EXPECT_EQ(FirstOnMate->iPitch, TurnedPitch);
    EXPECT_EQ(FirstOnMate->ZoomFOV, 60);
    FirstOnMate->ProcessViewerInput(Local(MateSide));
    FVector Location;
    FRotator Rotation;
    CalcRemoteCamView(Local(MateSide), FirstOnMate, Location, Rotation);
    EXPECT_EQ(Rotation.Yaw, TurnedYaw);
    EXPECT_EQ(Rotation.Pitch, TurnedPitch);
    EXPECT_FLOAT_EQ(Local(MateSide)->FieldOfView, 60.0f);
    EXPECT_EQ(Location, FirstOnMate->msPosition.Location);
    EXPECT_FALSE(FirstOnMate->StickyFlags & StickyFlag_Controlled) << "the mate only watches";

    // The owner turns the camera with his look stick on his client: the
    // turn goes the same way; the mate's copy only follows.
    APlayerController* OwnerLocal = Local(Client);
    OwnerLocal->LookX = 1.0f;
    const int32_t YawBefore = FirstOnOwner->msPosition.Rotation.Yaw;
    GNetDriver = Client.Driver;
    Client.Info->TimeSeconds = 20.0f;
    FirstOnOwner->ProcessViewerInput(OwnerLocal);
    Client.Info->TimeSeconds = 20.5f;
    FirstOnOwner->ProcessViewerInput(OwnerLocal);
    GNetDriver = nullptr;
    EXPECT_TRUE(FirstOnOwner->StickyFlags & StickyFlag_Controlled);
    const int32_t StickYaw = FirstOnOwner->msPosition.Rotation.Yaw;
    // Half a second of full stick at the wide field of view: 16 units.
    EXPECT_EQ(StickYaw, YawBefore + 16);
    EXPECT_LE(std::abs(StickYaw - FirstOnOwner->initialRotation.Yaw), StickyTurnLimit);
    ASSERT_TRUE(StepUntil([&] { return First->iYaw == StickYaw && FirstOnMate->iYaw == StickYaw; }));
    FirstOnMate->ProcessViewerInput(Local(MateSide));
    EXPECT_EQ(FirstOnMate->msPosition.Rotation.Yaw, StickYaw);

    // The shared view ends with the manager's timer, on every machine.
    OnServer([&] { Manager->ManagerTimer(); });
    ASSERT_TRUE(StepUntil(
        [&]
        {
            return !(FirstOnMate->StickyFlags & StickyFlag_Shared) &&
                   !ScriptMembers::BoolMember(Local(MateSide)->PlayerReplicationInfo, SharedViewFlagName);
        }));
    EXPECT_EQ(Manager->SharedCam, nullptr);
}

// The toggle-view press of the player who steers a camera shares its view
// through the server's manager; the same press by a team mate who only
// watches, or no press, shares nothing.
TEST_F(CameraNetTest, TheSteeringViewersTogglePressSharesTheViewThroughTheServer)
{
    ASSERT_TRUE(Play());
    FNetSide& MateSide = OtherClients[0];
    auto* Manager = static_cast<AStickyCamManager*>(
        Server.Level->SpawnActorOfClass(AStickyCamManager::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Manager, nullptr);
    AStickyCam* Cam = nullptr;
    OnServer([&] { Cam = Manager->PlaceStickyCam(false, Owner, FVector(300.0f, 0.0f, 100.0f)); });
    ASSERT_NE(Cam, nullptr);
    ASSERT_TRUE(StepUntil([&] { return CopyOn(Client, Cam) && ViewedOn(Client) == CopyOn(Client, Cam); }));
    OnServer([&] { Manager->NextCam(Mate); });
    ASSERT_TRUE(StepUntil([&] { return CopyOn(MateSide, Cam) && ViewedOn(MateSide) == CopyOn(MateSide, Cam); }));
    Settle();
    ASSERT_EQ(Cam->CurrentUser, Owner->PlayerReplicationInfo);
    ASSERT_TRUE(StepUntil(
        [&]
        {
            return static_cast<AStickyCam*>(CopyOn(Client, Cam))->CurrentUser == Local(Client)->PlayerReplicationInfo &&
                   static_cast<AStickyCam*>(CopyOn(MateSide, Cam))->CurrentUser ==
                       CopyOn(MateSide, Owner->PlayerReplicationInfo);
        }));

    // One viewer's frame of input on its client: the flags the mapper left.
    const auto Press = [&](FNetSide& Side, uint32_t Flags)
    {
        APlayerController* Viewer = Local(Side);
        Viewer->InputStateFlags = Flags;
        GNetDriver = Side.Driver;
        static_cast<AStickyCam*>(CopyOn(Side, Cam))->ProcessViewerInput(Viewer);
        GNetDriver = nullptr;
        Viewer->InputStateFlags = 0;
        Settle();
    };
    Press(Client, 0);
    Press(MateSide, StickyInput_Share);
    EXPECT_EQ(Manager->SharedCam, nullptr);
    EXPECT_FALSE(Cam->StickyFlags & StickyFlag_Shared);

    Press(Client, StickyInput_Share);
    ASSERT_TRUE(StepUntil([&] { return Manager->SharedCam == Cam; }));
    EXPECT_TRUE(Cam->StickyFlags & StickyFlag_Shared);
    EXPECT_TRUE(StepUntil(
        [&] { return ScriptMembers::BoolMember(Local(MateSide)->PlayerReplicationInfo, SharedViewFlagName); }));
}

TEST_F(CameraNetTest, APlayerCameraGoesOnlyToTheConnectionOfItsOwner)
{
    ASSERT_TRUE(Play());
    const auto SpawnCamera = [&](AActor* CameraOwner)
    {
        return Server.Level->SpawnActorOfClass(CameraClass, FName(), FVector(), FRotator(), nullptr, 0, CameraOwner);
    };
    AActor* OwnersCamera = SpawnCamera(Owner);
    AActor* Unowned = SpawnCamera(nullptr);
    // An ordinary actor beside them reaches both clients.
    AActor* Beside = SpawnRep(FVector(10.0f, 0.0f, 0.0f));
    ASSERT_TRUE(StepUntil([&] { return CopyOn(Client, OwnersCamera) && CopyOn(OtherClients[0], Beside); }));
    for (int32_t I = 0; I < 20; ++I)
        Step();
    EXPECT_EQ(CopyOn(OtherClients[0], OwnersCamera), nullptr);
    EXPECT_EQ(CopyOn(Client, Unowned), nullptr);
    EXPECT_EQ(CopyOn(OtherClients[0], Unowned), nullptr);

    // The rule itself: the camera, and every actor up its owner chain.
    const FVector Here;
    EXPECT_EQ(PlayerCamRelevancy(OwnersCamera, Owner, nullptr, Here), 1);
    EXPECT_EQ(PlayerCamRelevancy(OwnersCamera, nullptr, OwnersCamera, Here), 1);
    EXPECT_EQ(PlayerCamRelevancy(OwnersCamera, Mate, Mate, Here), 0);
    EXPECT_EQ(PlayerCamRelevancy(Unowned, Unowned, Unowned, Here), 0);
    Owner->SetOwner(Mate);
    EXPECT_EQ(PlayerCamRelevancy(OwnersCamera, Mate, nullptr, Here), 1);
    Owner->SetOwner(nullptr);
    EXPECT_EQ(PlayerCamRelevancy(Beside, Mate, Mate, Here), -1) << "other actors keep the common rule";
}

namespace
{
// The same over the versus game's own pieces: the game's start spawns the
// level's camera manager, a mercenary's loadout carries the launcher and
// the camera network, and the gadgets' requests cross the connection.
class StickyVersusNetTest : public CameraNetTest
{
protected:
    void SetUp() override
    {
        CameraNetTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Emitters = GetParticleNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Emitters, Count);
        const FNativeClassRow* Inventory = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Inventory, Count);
        const FNativeClassRow* Games = GetSpecificNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Games, Count);
        ProcessPendingRegistrations();
        RegisterBodies(&GetGadgetsNativeBodies);
        DeclareAllInventoryRemoteFunctions();
        DeclareReplicatedActorProperties();
        // The gadgets are sent to every client at once.
        for (UClass* Class : {AStickyCamLauncher::StaticClass(), AStickyCamNetwork::StaticClass()})
            ReplicateAtOnce(Class);
    }
    void TearDown() override
    {
        if (Server.Level)
            Server.Level->CollisionHash = nullptr;
        CameraNetTest::TearDown();
    }

    // The versus game's begin play on the server, as the engine sends it.
    AMGXGameInfo* StartVersusGame()
    {
        auto* Game = Cast<AMGXGameInfo>(
            Server.Level->SpawnActorOfClass(AMGXGI_Recovery::StaticClass(), FName(), FVector(), FRotator()));
        if (!Game)
            return nullptr;
        Server.Info->Game = Game;
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetVersusGameInfoNativeRows(Count);
        for (int32_t Row = 0; Row < Count; ++Row)
            if (std::u16string_view(Rows[Row].ClassName) == u"AMGXGI_Recovery" &&
                std::u16string_view(Rows[Row].FunctionName) == u"execPostNetBeginPlay")
                OnServer([&] { Rows[Row].Entry(Game, nullptr, nullptr, nullptr); });
        return Game;
    }
    // A mercenary body for the player, equipped with his side's loadout.
    AInventoryManager* EquipMercenary(APlayerController* Player, const FVector& Where)
    {
        auto* Body = static_cast<APawn*>(Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), Where, FRotator()));
        Body->bIsSpy = 0;
        Body->Health = 100;
        Body->Controller = Player;
        Player->Pawn = Body;
        auto* Held = static_cast<AInventoryManager*>(Server.Level->SpawnActorOfClass(
            AInventoryManager::StaticClass(), FName(), Where, FRotator(), nullptr, 0, Player));
        OnServer([&] { Held->PostNetBeginPlay(); });
        return Held;
    }
    template <class T>
    T* ItemOf(AInventoryManager* Held)
    {
        for (AInventoryItem* Item : Held->InventoryItems)
            if (auto* Found = Cast<T>(Item))
                return Found;
        return nullptr;
    }
    // A gadget's request as its owner's client sends it.
    void RequestOnClient(FNetSide& Side, AActor* Gadget, const char16_t* Function)
    {
        GNetDriver = Side.Driver;
        FScriptEventCall(CopyOn(Side, Gadget), FName(Function))
            .Add(FScriptEventValue(static_cast<UObject*>(Local(Side))))
            .Call();
        GNetDriver = nullptr;
    }

    FBoxCollisionHash Hash;
};
} // namespace

TEST_F(StickyVersusNetTest, AMercenarysLauncherShotIsSharedAndShownOnHisMatesClient)
{
    ASSERT_TRUE(Play());
    FNetSide& MateSide = OtherClients[0];
    Server.Level->CollisionHash = &Hash;

    // The game's start gives the level one manager, kept on a second start.
    AMGXGameInfo* Game = StartVersusGame();
    ASSERT_NE(Game, nullptr);
    AStickyCamManager* Cameras = LevelStickyCamManager(Game);
    ASSERT_NE(Cameras, nullptr);
    EXPECT_EQ(Cameras->SharedViewTime, StickyDemoSharedViewSeconds);
    OnServer([&] { EXPECT_EQ(SpawnLevelStickyCamManager(Game), Cameras); });
    int32_t Managers = 0;
    for (AActor* Actor : Server.Level->Actors[ActorList_All].Actors)
        Managers += Cast<AStickyCamManager>(Actor) ? 1 : 0;
    EXPECT_EQ(Managers, 1);

    // Both players are mercenaries carrying the launcher and the network.
    AInventoryManager* OwnerItems = EquipMercenary(Owner, FVector());
    AInventoryManager* MateItems = EquipMercenary(Mate, FVector(0.0f, -400.0f, 0.0f));
    AStickyCamLauncher* Launcher = ItemOf<AStickyCamLauncher>(OwnerItems);
    AStickyCamNetwork* Network = ItemOf<AStickyCamNetwork>(MateItems);
    ASSERT_NE(Launcher, nullptr);
    ASSERT_NE(Network, nullptr);
    ASSERT_NE(OwnerItems->Weapon, nullptr);
    EXPECT_EQ(Launcher->Charge, StickyDemoCharges);
    EXPECT_EQ(Launcher->ButtonMask, StickyDemoButtonMask);
    EXPECT_EQ(Network->ButtonMask, StickyDemoButtonMask);

    // A wall ahead of the owner's gun; his client fires the launcher.
    const FVector Muzzle = OwnerItems->Weapon->GetFXBoneLocation();
    PlaceBox(Hash, Server.Level->SpawnActorOfClass(ASpecialDecalActor::StaticClass(), FName(), FVector(), FRotator()),
             Muzzle + FVector(500.0f, 0.0f, 0.0f), 10.0f, 100.0f);
    ASSERT_TRUE(StepUntil([&] { return CopyOn(Client, Launcher) && CopyOn(MateSide, Network); }));
    RequestOnClient(Client, Launcher, u"serverUseStickyLauncher");
    ASSERT_TRUE(StepUntil([&] { return Cameras->StickyCams.Num() == 1; }));
    AStickyCam* Cam = Cameras->StickyCams[0];
    EXPECT_NEAR(Cam->msPosition.Location.X, Muzzle.X + 489.0f, 0.01f);
    EXPECT_EQ(Cam->Owner, Owner);
    EXPECT_EQ(Launcher->Charge, StickyDemoCharges - 1);
    // The owner's client receives the camera and looks through it.
    ASSERT_TRUE(StepUntil([&] { return CopyOn(Client, Cam) && ViewedOn(Client) == CopyOn(Client, Cam); }));
    Settle();

    // He shares its view: his mate's client lists the camera as shared.
    CallOnClient(Client, u"serverStickyCamSharedView", CopyOn(Client, Cam));
    ASSERT_TRUE(StepUntil(
        [&]
        {
            auto* OnMate = static_cast<AStickyCam*>(CopyOn(MateSide, Cam));
            return OnMate && (OnMate->StickyFlags & StickyFlag_Shared) &&
                   ScriptMembers::BoolMember(Local(MateSide)->PlayerReplicationInfo, SharedViewFlagName);
        }));
    EXPECT_EQ(Cameras->SharedCam, Cam);

    // The mate's camera network, asked from his client, shows him that view.
    RequestOnClient(MateSide, Network, u"serverUseStickyNetwork");
    ASSERT_TRUE(StepUntil([&] { return ViewedOn(MateSide) == CopyOn(MateSide, Cam); }));
    EXPECT_EQ(RemoteCameras::RemoteCameraOf(Mate), Cam);
    ASSERT_EQ(Cam->Viewers.Num(), 2);
    EXPECT_EQ(Cam->Viewers[0], Mate);
}
