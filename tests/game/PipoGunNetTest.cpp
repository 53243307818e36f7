// The spies' gun between the server and its owning client over a real
// connection: the client's chosen target goes to the server, which checks it
// and locks it; the lock comes back as the replicated verified flag; the
// server advances the locked device at its distance band's rate; the client's
// stop releases the lock on both sides.

#include "engine/LevelTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "game/GameClasses.h"
#include "game/weapons/PipoGun.h"
#include "net/Replication.h"
#include "object/objects/NativeClassTable.h"

#include <gtest/gtest.h>

namespace
{
// Runs the gun with a server and a client in one process. SetUp only registers natives and builds
// classes; a test then calls MakeSides and Connect before MakeServerSide, which spawns into
// Server.Level and hands the gun to ServerPlayer.
class PipoGunNetTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        // The class rows are pending until this runs, so it comes before the MakeActorClass calls
        // that use APipoGun and AGameInfo as parents.
        ProcessPendingRegistrations();
        // Count is reused: the call overwrites the class row count with the number of function
        // rows, which bounds the loop below.
        const FNativeFunctionRow* Bodies = GetPipoGunNativeRows(Count);
        for (int32_t Row = 0; Row < Count; ++Row)
            UClass::RegisterNativeFunction(Bodies[Row].NativeIndex, Bodies[Row].Entry, Bodies[Row].ClassName,
                                           Bodies[Row].FunctionName);
        GunClass = MakeActorClass(
            u"NetPipoGun", {},
            [&](ScriptAsm::FScriptClassBuilder& B)
            {
                // The index 3343 ties this script declaration to a native body registered by
                // index, so a call that arrives on the server runs the gun's own code.
                auto& Set = B.NativeFunction(u"serverSetTarget", 3343, FUNC_Replicated | FUNC_NetReliable);
                Set.Param<UObjectProperty>(u"NewTarget")->ObjectClass = AActor::StaticClass();
                // The call is sent only from a copy below authority, which is why the test first
                // checks the role of the client's copy.
                Set.Function->ReplicationOffset = NETCOND_NotAuthority;
            },
            APipoGun::StaticClass());
        InfoClass = MakeActorClass(u"NetBandInfo", {},
                                   [](ScriptAsm::FScriptClassBuilder& B)
                                   {
                                       B.Member<UIntProperty>(BandCountMember);
                                       B.Member<UIntProperty>(BandRadiusMember, 0, 2);
                                       B.Member<UFloatProperty>(BandRateMember, 0, 2);
                                   });
        GameClass = MakeActorClass(u"NetBandGame", {},
                                   [](ScriptAsm::FScriptClassBuilder& B)
                                   {
                                       B.Member<UObjectProperty>(u"GameReplicationInfo")->ObjectClass =
                                           AActor::StaticClass();
                                   },
                                   AGameInfo::StaticClass());
        DeviceClass = MakeActorClass(u"NetLockDevice", {},
                                     [](ScriptAsm::FScriptClassBuilder& B)
                                     {
                                         B.Member<UByteProperty>(TargetKindMember);
                                         B.Member<UFloatProperty>(TargetProgressMember);
                                     });
        // Set on the default objects before anything is spawned, so each gun and device starts
        // with these roles. The band info and game classes are left out because the test looks for
        // no client copy of them.
        for (UClass* Class : {GunClass, DeviceClass})
        {
            auto* Defaults = static_cast<AActor*>(Class->GetDefaultObject());
            Defaults->msNetwork.Role = ROLE_Authority;
            Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
            Defaults->msNetwork.NetUpdateRate = 100.0f;
        }
    }

    // The server's game with its distance bands (500 and 1,000 units at 20
    // and 10 a second), the spy's body and its gun owned by the client's player.
    void MakeServerSide()
    {
        // The gun is given no pointer to the bands. They hang on the game's GameReplicationInfo
        // and the game on Server.Info, so both links must be set before a distance band is looked
        // up.
        ULevel* Level = Server.Level;
        AActor* Bands = Level->SpawnActorOfClass(InfoClass, FName(), FVector(), FRotator());
        ActorMember<int32_t>(Bands, BandCountMember) = 2;
        ActorMember<int32_t>(Bands, BandRadiusMember, 0) = 500;
        ActorMember<int32_t>(Bands, BandRadiusMember, 1) = 1000;
        ActorMember<float>(Bands, BandRateMember, 0) = 20.0f;
        ActorMember<float>(Bands, BandRateMember, 1) = 10.0f;
        auto* Game = static_cast<AGameInfo*>(Level->SpawnActorOfClass(GameClass, FName(), FVector(), FRotator()));
        ActorMember<UObject*>(Game, u"GameReplicationInfo") = Bands;
        Server.Info->Game = Game;

        Spy = static_cast<APawn*>(Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(), FRotator()));
        Spy->Health = 100;
        Spy->PawnState = 10;
        // The pawn is of a native class whose defaults SetUp leaves alone, so its network values
        // are set on the instance.
        Spy->msNetwork.Role = ROLE_Authority;
        Spy->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Spy->msNetwork.NetUpdateRate = 100.0f;
        // ServerPlayer as owner makes this the client's own gun; without that owner the client's
        // serverSetTarget call would not be accepted for it.
        Gun = static_cast<APipoGun*>(
            Level->SpawnActorOfClass(GunClass, FName(), FVector(), FRotator(), nullptr, 0, ServerPlayer));
        Gun->OwnerPawn = Spy;
        Gun->Instigator = Spy;
    }

    // Spawns on the server only. The client's version exists once replication has made it and is
    // fetched with ClientCopy.
    AActor* SpawnDevice(const FVector& Location)
    {
        AActor* Device = Server.Level->SpawnActorOfClass(DeviceClass, FName(), Location, FRotator());
        ActorMember<uint8_t>(Device, TargetKindMember) = TargetKind_PlayerDevice;
        return Device;
    }

    UClass* GunClass = nullptr;
    UClass* InfoClass = nullptr;
    UClass* GameClass = nullptr;
    UClass* DeviceClass = nullptr;
    APawn* Spy = nullptr;
    APipoGun* Gun = nullptr;
};
} // namespace

TEST_F(PipoGunNetTest, TheClientsTargetIsLockedOnTheServerAdvancedThereAndReleasedByTheClientsStop)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    MakeServerSide();
    // 700 is beyond the first radius of 500 and within the second of 1,000, so the rate must be
    // 10.
    AActor* Device = SpawnDevice(FVector(700, 0, 0));
    APipoGun* Copy = nullptr;
    AActor* DeviceCopy = nullptr;
    // Both copies are needed before firing: the client can only name a target it has a replicated
    // copy of.
    ASSERT_TRUE(StepUntil(
        [&]
        {
            Copy = static_cast<APipoGun*>(ClientCopy(Gun));
            DeviceCopy = ClientCopy(Device);
            return Copy && DeviceCopy;
        }));
    EXPECT_LT(Copy->msNetwork.Role, ROLE_Authority);

    // The client has chosen the device; firing asks the server to take it.
    Copy->Target = DeviceCopy;
    // Both sides share this global. It points to the client's driver just for the call, so that
    // the request leaves through the client's connection, and is cleared before the server's
    // objects are used directly.
    GNetDriver = Client.Driver;
    Copy->StartFire();
    GNetDriver = nullptr;
    EXPECT_FALSE(Copy->PipoFlags & PipoFlag_TargetVerified); // only the server decides
    // The condition compares with the server's own Device although the client sent DeviceCopy: the
    // reference is translated on its way across.
    ASSERT_TRUE(StepUntil([&] { return Gun->Target == Device; }, 100));
    EXPECT_TRUE(Gun->PipoFlags & PipoFlag_TargetVerified);
    ASSERT_TRUE(StepUntil([&] { return (Copy->PipoFlags & PipoFlag_TargetVerified) != 0; }, 100));

    // 700 units away: the second band, 10 a second, on the server.
    for (int32_t Tick = 0; Tick < 10; ++Tick)
        Gun->ProcessTarget(0.1f);
    // Ten ticks of 0.1 s at 10 a second give 10; the nearest band's rate would have given 20.
    EXPECT_NEAR(ActorMember<float>(Device, TargetProgressMember), 10.0f, 0.01f);
    // ProcessTarget ran on the server's gun alone and no network step has followed, so the
    // client's copy still has its starting value.
    EXPECT_FLOAT_EQ(ActorMember<float>(DeviceCopy, TargetProgressMember), 0.0f);

    // The client stops: the server lets go and the copy hears of it.
    GNetDriver = Client.Driver;
    Copy->StopFire();
    GNetDriver = nullptr;
    ASSERT_TRUE(StepUntil([&] { return Gun->Target == nullptr; }, 100));
    EXPECT_FALSE(Gun->PipoFlags & PipoFlag_TargetVerified);
    ASSERT_TRUE(StepUntil([&] { return (Copy->PipoFlags & PipoFlag_TargetVerified) == 0; }, 100));
    // A whole second under a lock would add another 10 and reach 20; staying at 10 shows that the
    // release also stopped the progress.
    Gun->ProcessTarget(1.0f);
    EXPECT_NEAR(ActorMember<float>(Device, TargetProgressMember), 10.0f, 0.01f);

    // A target that is gone is not locked.
    Copy->Target = nullptr;
    GNetDriver = Client.Driver;
    Copy->StartFire();
    GNetDriver = nullptr;
    // There is no event to wait for when nothing should happen, so a fixed 20 frames give the
    // request time to arrive before the flag is checked.
    for (int32_t Frame = 0; Frame < 20; ++Frame)
        Step();
    EXPECT_FALSE(Gun->PipoFlags & PipoFlag_TargetVerified);
}
