// Bullet impacts and the weapon-effect switches between a server and two
// clients over real connections on 127.0.0.1: an impact or a blood effect
// the server reports reaches the impact manager of every client, which
// places the decal or spawns the effect at the same spot, except on the
// client whose own player made it; the game's
// replication info is spawned once by the game and carries its effect
// switches (not the fire protocol) to the clients.

#include "engine/LevelTestSupport.h"
#include "game/ImpactTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "controller/net/RemoteFunctions.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/maps/GameInfoNatives.h"
#include "game/GameCalls.h"
#include "game/GameClasses.h"
#include "game/versus/VersusGameInfo.h"
#include "game/weapons/ImpactManager.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "net/Replication.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class ImpactNetTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        for (auto* Get : {&GetGameEngineNativeRecords, &GetSpecificNativeRecords})
        {
            int32_t Count = 0;
            const FNativeClassRow* Rows = Get(Count);
            RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        }
        ProcessPendingRegistrations();
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetImpactManagerNativeRows(Count);
        for (int32_t Row = 0; Row < Count; ++Row)
            UClass::RegisterNativeFunction(Rows[Row].NativeIndex, Rows[Row].Entry, Rows[Row].ClassName,
                                           Rows[Row].FunctionName);
        SavedDeclare = GDeclareRemoteFunctions;
        GDeclareRemoteFunctions = &ControllerNet::DeclareNativeRemoteFunctions;
        DeclareInventoryRemoteFunctions(ASImpactManager::StaticClass());
        DeclareReplicatedActorProperties();
        DecalClass = MakeActorClass(u"NetPoolDecal", {}, &DeclarePooledDecalMembers);
        Type = MakeActorClass(u"NetBulletType", {}, &DeclareBulletTypeMembers);
        BitmapClass = MakeActorClass(u"BitmapMaterial", {});
        RelinkActorClassChains();
        GImpactEffectsEnabled = true;
    }
    void TearDown() override
    {
        GDeclareRemoteFunctions = SavedDeclare;
        ReplicationTest::TearDown();
    }

    // The server and both clients, each client's copy of its own controller
    // as its local player.
    bool Play()
    {
        MakeSides();
        if (!Connect())
            return false;
        Mate = ConnectAnotherClient();
        if (!ServerPlayer || !Mate)
            return false;
        for (AActor* Player : {ServerPlayer, Mate})
            Player->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        const auto Ready = [&](FNetSide& Side, AActor* Player)
        {
            AActor* Copy = CopyOn(Side, Player);
            Side.Info->LocalPlayerController = Copy;
            return Copy != nullptr;
        };
        return StepUntil([&] { return Ready(Client, ServerPlayer) && Ready(OtherClients[0], Mate); });
    }
    // A client's copy of the manager with a pool of its own decals (script
    // fills it in the game) and the type's decal material on that side.
    ASImpactManager* ManagerOn(FNetSide& Side)
    {
        auto* Copy = static_cast<ASImpactManager*>(CopyOn(Side, ServerManager));
        if (Copy && !Copy->Decals[0])
        {
            for (AActor*& Decal : Copy->Decals)
            {
                Decal = Side.Level->SpawnActorOfClass(DecalClass, FName(), FVector(), FRotator());
                for (int32_t L = 0; L < 5; ++L)
                    ActorMember<float>(Decal, u"DecalSizes", L) = float(L + 1);
            }
        }
        return Copy;
    }
    // The level's manager on the server, and its copies on both clients.
    bool ManagersOnBothClients()
    {
        if (!ServerManager)
        {
            AActor* Game =
                Server.Level->SpawnActorOfClass(AMGXGameInfo::StaticClass(), FName(), FVector(), FRotator());
            ServerManager = SpawnLevelImpactManager(Game);
        }
        return ServerManager && StepUntil([&] { return ManagerOn(Client) && ManagerOn(OtherClients[0]); });
    }
    // The live actors of a class in a side's level.
    static std::vector<AActor*> ActorsOf(FNetSide& Side, UClass* Class)
    {
        std::vector<AActor*> Found;
        for (AActor* Actor : Side.Level->Actors[ActorList_All].Actors)
            if (Actor && !Actor->IsBeingDeleted() && Actor->GetClass() == Class)
                Found.push_back(Actor);
        return Found;
    }
    static int32_t DecalsInUse(ASImpactManager* Manager)
    {
        int32_t N = 0;
        for (AActor* Decal : Manager->Decals)
            N += ReadPooledDecal(Decal).bInUse ? 1 : 0;
        return N;
    }
    void ImpactOnServer(const FVector& At, AController* Instigating)
    {
        FImpactCall Impact;
        Impact.ImpactType = Type;
        Impact.SurfaceKind = 0;
        Impact.MaterialKind = 3;
        Impact.HitLocation = At;
        Impact.HitNormal = FVector(-1, 0, 0);
        Impact.ShotDirection = FVector(1, 0, 0);
        Impact.Instigator = Instigating;
        GNetDriver = Server.Driver;
        SendAddImpact(ServerManager, Impact);
        GNetDriver = nullptr;
    }

    FDeclareRemoteFunctions SavedDeclare = nullptr;
    UClass* DecalClass = nullptr;
    UClass* Type = nullptr;
    UClass* BitmapClass = nullptr;
    AActor* Mate = nullptr;
    ASImpactManager* ServerManager = nullptr;
};
} // namespace

TEST_F(ImpactNetTest, AServerImpactPlacesTheSameDecalOnEveryClientButTheShooters)
{
    ASSERT_TRUE(Play());
    auto* D = static_cast<AActor*>(Type->GetDefaultObject());
    for (int32_t L = 0; L < 5; ++L)
        ActorMember<float>(D, u"DecalSizes", L) = float(L + 1);
    ActorMember<UObject*>(D, u"DecalMaterials", 5) = Server.Level->SpawnActorOfClass(BitmapClass, FName(), FVector(), FRotator());

    // One manager for the level, spawned by the game on the server only.
    AActor* Game = Server.Level->SpawnActorOfClass(AMGXGameInfo::StaticClass(), FName(), FVector(), FRotator());
    ASSERT_NE(Game, nullptr);
    ServerManager = SpawnLevelImpactManager(Game);
    ASSERT_NE(ServerManager, nullptr);
    EXPECT_EQ(SpawnLevelImpactManager(Game), ServerManager);
    EXPECT_EQ(SpawnLevelImpactManager(nullptr), nullptr);
    ASSERT_TRUE(ManagersOnBothClients());
    ASImpactManager* OnShooter = ManagerOn(Client);
    ASImpactManager* OnMate = ManagerOn(OtherClients[0]);
    EXPECT_LT(OnShooter->msNetwork.Role, ROLE_Authority);

    // An impact nobody's own weapon made: a decal on both clients, in front
    // of the wall at the same spot.
    ImpactOnServer(FVector(100, 20, 30), nullptr);
    ASSERT_TRUE(StepUntil([&] { return DecalsInUse(OnShooter) == 1 && DecalsInUse(OnMate) == 1; }));
    const FPooledDecal Here = ReadPooledDecal(OnShooter->Decals[0]);
    const FPooledDecal There = ReadPooledDecal(OnMate->Decals[0]);
    EXPECT_NEAR(Here.Location.X, 90.0f, 0.01f);
    EXPECT_NEAR(Here.Location.Y, 20.0f, 0.01f);
    EXPECT_NEAR(Here.Location.Z, 30.0f, 0.01f);
    EXPECT_NEAR((Here.Location - There.Location).Length(), 0.0f, 0.01f);

    // The shooter's own impact (his weapon placed it already): only the
    // other client places it.
    ImpactOnServer(FVector(100, 500, 30), Cast<AController>(ServerPlayer));
    ASSERT_TRUE(StepUntil([&] { return DecalsInUse(OnMate) == 2; }));
    for (int32_t I = 0; I < 20; ++I)
        Step();
    EXPECT_EQ(DecalsInUse(OnShooter), 1);
}

TEST_F(ImpactNetTest, TheGameSpawnsOneReplicationInfoWhoseEffectSwitchesReachTheClients)
{
    ASSERT_TRUE(Play());
    auto* Game = Cast<AGameInfo>(
        Server.Level->SpawnActorOfClass(AMGXGameInfo::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Game, nullptr);
    AActor* Info = SpawnGameReplicationInfo(*Game);
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->GetClass(), AGameReplicationInfo::StaticClass());
    EXPECT_EQ(SpawnGameReplicationInfo(*Game), Info);
    UObject** Held = ScriptMembers::ObjectMember(Game, u"GameReplicationInfo");
    ASSERT_NE(Held, nullptr);
    EXPECT_EQ(*Held, Info);

    ScriptMembers::SetBoolMember(Info, u"bShowWeaponEffects", true);
    ScriptMembers::SetBoolMember(Info, u"bNewFireProtocol", true);
    int32_t* Selection = ScriptMembers::IntMember(Info, u"WeaponEffectsSelectionBit");
    float* Elapsed = ScriptMembers::FloatMember(Info, u"ElapsedTime");
    ASSERT_NE(Selection, nullptr);
    ASSERT_NE(Elapsed, nullptr);
    *Selection = 4;
    *Elapsed = 12.0f;
    FNetSide& MateSide = OtherClients[0];
    const auto Arrived = [&](FNetSide& Side)
    {
        AActor* Copy = CopyOn(Side, Info);
        const int32_t* Bits = Copy ? ScriptMembers::IntMember(Copy, u"WeaponEffectsSelectionBit") : nullptr;
        const float* Time = Copy ? ScriptMembers::FloatMember(Copy, u"ElapsedTime") : nullptr;
        return Bits && *Bits == 4 && Time && *Time == 12.0f;
    };
    ASSERT_TRUE(StepUntil([&] { return Arrived(Client) && Arrived(MateSide); }));
    for (FNetSide* Side : {&Client, &MateSide})
    {
        AActor* Copy = CopyOn(*Side, Info);
        EXPECT_TRUE(ScriptMembers::BoolMember(Copy, u"bShowWeaponEffects"));
        EXPECT_FALSE(ScriptMembers::BoolMember(Copy, u"bNewFireProtocol")); // each machine's own
    }

    // A game whose class names a class of another kind gets the engine's.
    auto* Other = static_cast<AMGXGameInfo*>(
        Server.Level->SpawnActorOfClass(AMGXGameInfo::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Other, nullptr);
    Other->GameReplicationInfoClass = DecalClass;
    AActor* Plain = SpawnGameReplicationInfo(*Other);
    ASSERT_NE(Plain, nullptr);
    EXPECT_EQ(Plain->GetClass(), AGameReplicationInfo::StaticClass());
}

TEST_F(ImpactNetTest, AServerBloodEffectSpawnsOnEveryClientButTheShooters)
{
    ASSERT_TRUE(Play());
    UClass* Blood = MakeActorClass(u"NetBloodEffect", {});
    RelinkActorClassChains();
    ActorMember<UObject*>(static_cast<AActor*>(Type->GetDefaultObject()), u"EffectClasses", 18) = Blood;
    ASSERT_TRUE(ManagersOnBothClients());
    FNetSide& MateSide = OtherClients[0];
    const auto SendBlood = [&](const FVector& At, AActor* Instigating)
    {
        GNetDriver = Server.Driver;
        SendAddBloodEffect(ServerManager, Type, At, FVector(0, -1, 0), Instigating);
        GNetDriver = nullptr;
    };

    // A hit nobody's own weapon made: the effect on both clients, at the
    // hit, turned along the direction.
    SendBlood(FVector(40, 80, 120), nullptr);
    ASSERT_TRUE(StepUntil([&] { return ActorsOf(Client, Blood).size() == 1 && ActorsOf(MateSide, Blood).size() == 1; }));
    for (FNetSide* Side : {&Client, &MateSide})
    {
        const AActor* Effect = ActorsOf(*Side, Blood)[0];
        EXPECT_NEAR((Effect->msPosition.Location - FVector(40, 80, 120)).Length(), 0.0f, 0.01f);
        EXPECT_EQ(Effect->msPosition.Rotation.Yaw & 0xFFFF, FVector(0, -1, 0).ToRotator().Yaw & 0xFFFF);
    }

    // The shooter's own hit (his weapon spawned it already): only the other
    // client spawns it; a manager-less call sends nothing.
    SendBlood(FVector(40, 400, 120), ServerPlayer);
    SendAddBloodEffect(nullptr, Type, FVector(), FVector(), nullptr);
    ASSERT_TRUE(StepUntil([&] { return ActorsOf(MateSide, Blood).size() == 2; }));
    for (int32_t I = 0; I < 20; ++I)
        Step();
    EXPECT_EQ(ActorsOf(Client, Blood).size(), 1u);
}
