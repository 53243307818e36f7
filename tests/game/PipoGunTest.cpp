// The spies' gun: distance bands from the target to the shooter (also far
// beyond what 32-bit squares hold), a device whose progress grows with the
// band's rate until the lock ends, a stunnable pawn stunned once, and the
// release of a locked device.

#include "engine/LevelTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "game/GameClasses.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/ProgressFile.h"
#include "game/weapons/PipoGun.h"
#include "object/objects/NativeClassTable.h"

#include <algorithm>
#include <vector>

namespace
{
class PipoGunTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        Rows = GetSpecificNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        UClass* InfoClass = MakeActorClass(u"BandInfo", {},
                                           [](ScriptAsm::FScriptClassBuilder& B)
                                           {
                                               B.Member<UIntProperty>(BandCountMember);
                                               B.Member<UIntProperty>(BandRadiusMember, 0, 3);
                                               B.Member<UFloatProperty>(BandRateMember, 0, 3);
                                           });
        UClass* GameClass = MakeActorClass(u"BandGame", {},
                                           [](ScriptAsm::FScriptClassBuilder& B)
                                           {
                                               B.Member<UObjectProperty>(u"GameReplicationInfo")->ObjectClass =
                                                   AActor::StaticClass();
                                           },
                                           AGameInfo::StaticClass());
        DeviceClass = MakeActorClass(u"LockDevice", {},
                                     [](ScriptAsm::FScriptClassBuilder& B)
                                     {
                                         B.Member<UByteProperty>(TargetKindMember);
                                         B.Member<UFloatProperty>(TargetProgressMember);
                                         B.Member<UByteProperty>(TargetLockMember);
                                     });
        UClass* SpyController = MakeActorClass(u"SpyController", {},
                                               [](ScriptAsm::FScriptClassBuilder& B)
                                               {
                                                   B.Member<UObjectProperty>(u"myEvolutionManager")->ObjectClass =
                                                       AActor::StaticClass();
                                               },
                                               AController::StaticClass());
        MakeLevel();
        BandInfo = Spawn(InfoClass);
        ActorMember<int32_t>(BandInfo, BandCountMember) = 3;
        const int32_t Radii[3] = {500, 1000, 2000};
        const float Rates[3] = {20.0f, 10.0f, 5.0f};
        for (int32_t I = 0; I < 3; ++I)
        {
            ActorMember<int32_t>(BandInfo, BandRadiusMember, I) = Radii[I];
            ActorMember<float>(BandInfo, BandRateMember, I) = Rates[I];
        }
        auto* Game = static_cast<AGameInfo*>(Spawn(GameClass));
        ActorMember<UObject*>(Game, u"GameReplicationInfo") = BandInfo;
        Info->Game = Game;

        Spy = static_cast<APawn*>(Spawn(APawn::StaticClass()));
        Spy->Health = 100;
        Spy->PawnState = 10;
        Controller = static_cast<AController*>(Spawn(SpyController));
        Controller->Pawn = Spy;
        Spy->Controller = Controller;
        Evolution = static_cast<AEvolutionManager*>(Spawn(AEvolutionManager::StaticClass()));
        ActorMember<UObject*>(Controller, u"myEvolutionManager") = Evolution;
        Gun = static_cast<APipoGun*>(Spawn(APipoGun::StaticClass(), Controller));
        Gun->OwnerPawn = Spy;
        Gun->Instigator = Spy;
    }

    AActor* SpawnDevice(uint8_t Kind, const FVector& Location)
    {
        AActor* Device = Spawn(DeviceClass, nullptr, Location);
        Device->msPosition.Location = Location;
        ActorMember<uint8_t>(Device, TargetKindMember) = Kind;
        return Device;
    }

    UClass* DeviceClass = nullptr;
    AActor* BandInfo = nullptr;
    APawn* Spy = nullptr;
    AController* Controller = nullptr;
    AEvolutionManager* Evolution = nullptr;
    APipoGun* Gun = nullptr;
};
} // namespace

TEST_F(PipoGunTest, DistanceBandsUseTheSquaredDistanceWithoutOverflow)
{
    struct FCase
    {
        float Distance;
        int32_t Band;
    };
    // 50,000 units squares past 32 bits: it must not wrap into the nearest band.
    const FCase Cases[] = {{0.0f, 0}, {500.0f, 0}, {999.9f, 1}, {1500.0f, 2}, {2000.5f, 3}, {50000.0f, 3}, {1e20f, 3}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Distance);
        AActor* Device = SpawnDevice(TargetKind_PlayerDevice, FVector(Case.Distance, 0, 0));
        EXPECT_EQ(Gun->DistanceBand(Device), Case.Band);
    }
    EXPECT_EQ(Gun->DistanceBand(nullptr), 3);
    const int32_t Radii[2] = {100, 200};
    EXPECT_EQ(DistanceBandOf(int64_t(40000), Radii, 2), 1);
    EXPECT_EQ(DistanceBandOf(int64_t(40001), Radii, 2), 2);
}

TEST_F(PipoGunTest, ALockedDeviceProgressesAtItsBandsRateUntilTheLockEnds)
{
    AActor* Device = SpawnDevice(TargetKind_PlayerDevice, FVector(300, 0, 0));
    Gun->ServerSetTarget(Device);
    EXPECT_TRUE(Gun->PipoFlags & PipoFlag_TargetVerified);
    for (int32_t Step = 0; Step < 49; ++Step)
        Gun->ProcessTarget(0.1f);
    EXPECT_NEAR(ActorMember<float>(Device, TargetProgressMember), 98.0f, 0.01f);
    EXPECT_TRUE(Gun->PipoFlags & PipoFlag_TargetVerified);
    Gun->ProcessTarget(0.1f);
    EXPECT_FALSE(Gun->PipoFlags & PipoFlag_TargetVerified); // 100 after 5 seconds: the lock ends
    Gun->ProcessTarget(1.0f);
    EXPECT_NEAR(ActorMember<float>(Device, TargetProgressMember), 100.0f, 0.01f);

    // A target that is not alive is not verified.
    Device->ActorFlags |= AF_DeleteMe;
    Gun->ServerSetTarget(Device);
    EXPECT_FALSE(Gun->PipoFlags & PipoFlag_TargetVerified);
    Device->ActorFlags &= ~AF_DeleteMe;
}

TEST_F(PipoGunTest, AStunnablePawnIsStunnedOnceAndStopFireReleasesALockedDevice)
{
    // The pawn's kind byte is script's: a script pawn class carries it.
    UClass* StunClass = MakeActorClass(u"StunPawn", {},
                                       [](ScriptAsm::FScriptClassBuilder& B)
                                       { B.Member<UByteProperty>(TargetKindMember); },
                                       APawn::StaticClass());
    auto* Stunned = static_cast<APawn*>(Spawn(StunClass, nullptr, FVector(200, 0, 0)));
    Stunned->Health = 100;
    ActorMember<uint8_t>(Stunned, TargetKindMember) = TargetKind_StunPawn;
    Gun->iHitDamage = 5;
    Gun->ServerSetTarget(Stunned);
    ASSERT_TRUE(Gun->PipoFlags & PipoFlag_TargetVerified);
    Gun->ProcessTarget(0.1f);
    EXPECT_FALSE(Gun->PipoFlags & PipoFlag_TargetVerified); // once: on the same tick
    Gun->ProcessTarget(0.1f);                               // nothing more

    AActor* Locked = SpawnDevice(TargetKind_LockedDevice, FVector(100, 0, 0));
    Gun->ServerSetTarget(Locked);
    EXPECT_EQ(ActorMember<uint8_t>(Locked, TargetLockMember), 1);
    Gun->ServerSetTarget(nullptr);
    EXPECT_EQ(ActorMember<uint8_t>(Locked, TargetLockMember), 0);
    EXPECT_EQ(Gun->Target, nullptr);
    EXPECT_FALSE(Gun->PipoFlags & PipoFlag_TargetVerified);
}

// The owning client's scan: targets out of band range, behind the view or
// away from the screen's centre window are not chosen; the centred one
// becomes the target once a full pass has ended, the goggles show its kind
// and band, and the server's lock turns the lock feedback on until it ends.
TEST_F(PipoGunTest, TheClientScanChoosesTheCentredTargetInRangeAndTheGogglesFollowTheLock)
{
    UClass* ListClass = MakeActorClass(u"GoggleList", {},
                                       [](ScriptAsm::FScriptClassBuilder& B)
                                       { B.Member<UObjectProperty>(MaterialListMember, 0, 9); });
    AActor* Kinds = Spawn(ListClass);
    AActor* BandList = Spawn(ListClass);
    std::vector<AActor*> Marks;
    for (int32_t I = 0; I < 9; ++I)
    {
        Marks.push_back(Spawn(TestActorClass()));
        ActorMember<UObject*>(Kinds, MaterialListMember, I) = Marks.back();
        ActorMember<UObject*>(BandList, MaterialListMember, I) = Spawn(TestActorClass());
    }
    Gun->KindSkins = Kinds;
    Gun->BandSkins = BandList;
    Gun->fAimWindow = 0.5f;
    Spy->InsertZeroedSkins(0, 6);
    Info->LocalPlayerController = Controller;

    AActor* Centred = SpawnDevice(TargetKind_Device, FVector(800, 0, 0));     // band 1, screen centre
    AActor* Aside = SpawnDevice(TargetKind_Device, FVector(800, 700, 0));     // on screen, off the centre window
    AActor* Behind = SpawnDevice(TargetKind_Device, FVector(-800, 0, 0));     // behind the view
    AActor* TooFar = SpawnDevice(TargetKind_Device, FVector(5000, 0, 0));     // beyond every band
    // More candidates than one tick examines: the pass spans two ticks.
    for (int32_t I = 0; I < 8; ++I)
        SpawnDevice(TargetKind_Device, FVector(-900, float(I) * 50.0f, 0));

    Gun->ClientStep(0.1f);
    EXPECT_EQ(Gun->Target, nullptr); // the pass is not over yet
    Gun->ClientStep(0.1f);
    EXPECT_EQ(Gun->Target, Centred);
    EXPECT_TRUE(std::find(Gun->VisibleTargets.begin(), Gun->VisibleTargets.end(), Aside) != Gun->VisibleTargets.end());
    for (AActor* Hidden : {Behind, TooFar})
        EXPECT_TRUE(std::find(Gun->VisibleTargets.begin(), Gun->VisibleTargets.end(), Hidden) ==
                    Gun->VisibleTargets.end());
    EXPECT_EQ(Spy->GetSkin(5), Marks[TargetKind_Device]);
    EXPECT_EQ(Spy->GetSkin(4), ActorMember<UObject*>(BandList, MaterialListMember, 1));
    EXPECT_FALSE(Gun->ScanFlags & ScanFlag_LockFeedbackOn);

    // The server takes the target: the lock's feedback starts and holds while the scan goes on.
    Gun->ServerSetTarget(Centred);
    ASSERT_TRUE(Gun->PipoFlags & PipoFlag_TargetVerified);
    Gun->ClientStep(0.1f);
    Gun->ClientStep(0.1f);
    EXPECT_EQ(Gun->Target, Centred);
    EXPECT_TRUE(Gun->ScanFlags & ScanFlag_LockFeedbackOn);

    // The lock ends (the server's flag arrives cleared) and the target goes
    // behind the view: the next pass finds nothing.
    Gun->PipoFlags &= ~PipoFlag_TargetVerified;
    Centred->msPosition.Location = FVector(-800, 300, 0);
    for (int32_t Step = 0; Step < 4; ++Step)
        Gun->ClientStep(0.1f);
    EXPECT_EQ(Gun->Target, nullptr);
    EXPECT_FALSE(Gun->ScanFlags & ScanFlag_LockFeedbackOn);
    EXPECT_EQ(Spy->GetSkin(5), Marks[0]);
    Info->LocalPlayerController = nullptr;
}

// A kind 3 target held in the nearest band: once the hold passes the
// shooter's threshold the hack counts, once, and marks the player's flag;
// out of the nearest band the hold does not grow.
TEST_F(PipoGunTest, AKindThreeTargetHeldCloseLongEnoughCountsOnce)
{
    UClass* HoldClass = MakeActorClass(u"HoldEvolution", {},
                                       [](ScriptAsm::FScriptClassBuilder& B)
                                       { B.Member<UFloatProperty>(EvolutionHoldThresholdMember); },
                                       AEvolutionManager::StaticClass());
    UClass* HackInfoClass = MakeActorClass(u"HackInfo", {},
                                           [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UIntProperty>(u"HackFlags"); },
                                           APlayerReplicationInfo::StaticClass());
    auto* Holding = static_cast<AEvolutionManager*>(Spawn(HoldClass));
    ASSERT_NE(Holding, nullptr);
    ActorMember<float>(Holding, EvolutionHoldThresholdMember) = 2.0f;
    ActorMember<UObject*>(Controller, u"myEvolutionManager") = Holding;
    auto* HackInfo = static_cast<APlayerReplicationInfo*>(Spawn(HackInfoClass));
    ASSERT_NE(HackInfo, nullptr);
    Controller->PlayerReplicationInfo = HackInfo;

    AActor* Terminal = SpawnDevice(TargetKind_OwnTest, FVector(300, 0, 0));
    Gun->Target = Terminal;
    Gun->PipoFlags |= PipoFlag_TargetVerified;
    // Group B's 14th counter in the session counters (group A comes first).
    uint8_t& Counted = Holding->SessionCounters[ProgressGroupSizes[0] + 14 - 1];
    for (int32_t Step = 0; Step < 3; ++Step)
        Gun->ProcessTarget(0.5f);
    EXPECT_EQ(ActorMember<int32_t>(HackInfo, u"HackFlags") & 1, 0);
    EXPECT_EQ(Counted, 0);
    Gun->ProcessTarget(0.5f);
    EXPECT_EQ(ActorMember<int32_t>(HackInfo, u"HackFlags") & 1, 1);
    EXPECT_EQ(Counted, 1);
    Gun->ProcessTarget(0.5f);
    EXPECT_EQ(Counted, 1);

    // Beyond the nearest band the hold stands still.
    const float Held = Gun->fTargetHoldTime;
    Terminal->msPosition.Location = FVector(800, 0, 0);
    Gun->ProcessTarget(0.5f);
    EXPECT_FLOAT_EQ(Gun->fTargetHoldTime, Held);
}
