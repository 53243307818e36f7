// The depth-of-field manager: blended transitions written into the level
// info for the renderer, locking and unlocking, and the views it follows.

#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "game/GameClasses.h"
#include "game/actors/DofManager.h"
#include "game/versus/Objective.h"
#include "game/versus/ObjectiveManager.h"
#include "object/objects/NativeClassTable.h"
#include "pawn/core/PawnClasses.h"

namespace
{
class DofManagerTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetGameEngineNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        Rows = GetPawnNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        Rows = GetSpecificNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        MakeLevel();
        Manager = static_cast<ADofManager*>(Spawn(ADofManager::StaticClass()));
        ASSERT_NE(Manager, nullptr);
        Manager->ConfigFocusNear = 100.0f;
        Manager->ConfigFocusFar = 1000.0f;
        Manager->ConfigBlurA = 10.0f;
        Manager->ConfigBlurB = 300.0f; // more than a byte holds
        Manager->BeginDof();
        Manager->ApplyDof(0.0f);
    }

    void TearDown() override
    {
        GHackTargetQuery = nullptr;
        LevelTest::TearDown();
    }

    // The local player's pawn of that side at the origin.
    APawn* LocalPawn(UClass* Side)
    {
        auto* Controller = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
        auto* Pawn = static_cast<APawn*>(Spawn(Side));
        Pawn->msPosition.Location = FVector();
        Controller->Pawn = Pawn;
        Pawn->Controller = Controller;
        Info->LocalPlayerController = Controller;
        return Pawn;
    }

    ADofManager* Manager = nullptr;
};

AActor* GLockedTarget = nullptr;
AActor* LockedTarget(AController*)
{
    return GLockedTarget;
}
} // namespace

TEST_F(DofManagerTest, ATransitionBlendsFromTheCurrentValuesOverItsTime)
{
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 100.0f);
    EXPECT_EQ(Info->DofBlurA, 10);
    EXPECT_EQ(Info->DofBlurB, 255);

    Manager->StartDofTransition(FDofSetting{300.0f, 2000.0f, 50, 20}, 1.0f);
    Manager->ApplyDof(0.25f); // r = 1: still the start
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 100.0f);
    Manager->ApplyDof(0.25f); // a quarter of the way
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 150.0f);
    EXPECT_FLOAT_EQ(Info->DofFocusFar, 1250.0f);
    EXPECT_EQ(Info->DofBlurA, 20);
    Manager->ApplyDof(0.25f);
    Manager->ApplyDof(0.25f); // the end values
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 300.0f);
    EXPECT_EQ(Info->DofBlurB, 20);
    EXPECT_EQ(Manager->DofFlags & DOF_Blending, 0u);

    // No blend time: at once.
    Manager->ReturnToDefaultDof(0.0f);
    Manager->ApplyDof(0.1f);
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 100.0f);
}

TEST_F(DofManagerTest, ALockHoldsUntilUnlockedThenBlendsToTheTargets)
{
    Manager->LockDof(FDofSetting{40.0f, 400.0f, 5, 5}, 0.0f);
    Manager->ApplyDof(0.1f);
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 40.0f);
    // A transition while locked changes nothing.
    Manager->StartDofTransition(FDofSetting{900.0f, 9000.0f, 90, 90}, 0.0f);
    Manager->ApplyDof(0.1f);
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 40.0f);
    EXPECT_FLOAT_EQ(Manager->Target.Near, 100.0f);

    Manager->UnlockDof(2.0f);
    Manager->ApplyDof(1.0f);
    Manager->ApplyDof(0.0f); // half way from the lock to the targets
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 70.0f);
    Manager->ApplyDof(1.0f);
    Manager->ApplyDof(0.0f);
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 100.0f);
    Manager->UnlockDof(1.0f); // not locked: nothing
    EXPECT_EQ(Manager->DofFlags & DOF_Blending, 0u);
}

TEST_F(DofManagerTest, TheViewsBlendInOverOneSecondAndBackOverTwo)
{
    LocalPawn(APawnSpy::StaticClass());
    Manager->SpyViewFocusNear = 20.0f;
    Manager->SpyViewFocusFar = 200.0f;
    Manager->SpyViewBlur = 77.9f;
    Manager->SpyView = 1;
    Tick(0.0f);
    EXPECT_FLOAT_EQ(Manager->BlendTotal, 1.0f);
    EXPECT_FLOAT_EQ(Manager->Target.Near, 20.0f);
    EXPECT_EQ(Manager->Target.BlurA, 77);
    EXPECT_EQ(Manager->Target.BlurB, DofRuleBlurB);
    for (int32_t Step = 0; Step < 50 && (Manager->DofFlags & DOF_Blending); ++Step)
        Tick(0.1f);
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 20.0f);
    Tick(0.5f); // held: no new transition while the view stays
    EXPECT_EQ(Manager->DofFlags & DOF_Blending, 0u);
    Manager->SpyView = 0;
    Tick(0.0f);
    EXPECT_FLOAT_EQ(Manager->BlendTotal, 2.0f);
    EXPECT_FLOAT_EQ(Manager->Target.Near, 100.0f);
}

TEST_F(DofManagerTest, OnlyTheLocalPawnsSideFollowsItsViews)
{
    Manager->SpyView = 1;
    Manager->MercBinocularView = 1;
    Tick(0.0f); // no local pawn: nothing
    EXPECT_EQ(Manager->DofFlags & DOF_Blending, 0u);
    LocalPawn(APawnMerc::StaticClass());
    Manager->BinocularFocusNear = 40.0f;
    Tick(0.0f); // the mercenary's binoculars, not the spy's view
    EXPECT_FLOAT_EQ(Manager->Target.Near, 40.0f);
    EXPECT_FLOAT_EQ(Manager->BlendTotal, 1.0f);
    EXPECT_EQ(Manager->LastSpyView, 0);
}

TEST_F(DofManagerTest, TheMercenarysZoomFocusesAtItsAimPoint)
{
    APawn* Merc = LocalPawn(APawnMerc::StaticClass());
    Manager->ZoomFocusNear = 10.0f;
    Manager->ZoomFocusFar = 50.0f;
    Manager->ZoomBlur = 90.0f;
    Manager->DofSpeed = 20.0f;
    Merc->AimPoint = FVector(3000, 4000, 0); // 50 metres away
    Manager->MercZoom = 1;
    // Rising: to (10 + 50, 50 + 50) over half of |50 - (100 - 10)| / 20 s.
    Tick(0.0f);
    EXPECT_FLOAT_EQ(Manager->Target.Near, 60.0f);
    EXPECT_FLOAT_EQ(Manager->Target.Far, 100.0f);
    EXPECT_EQ(Manager->Target.BlurA, 90);
    EXPECT_EQ(Manager->Target.BlurB, DofRuleBlurB);
    EXPECT_FLOAT_EQ(Manager->BlendTotal, 1.0f);
    // Held with the aim moved by more than 2 metres: re-targeted over |f| / speed.
    Merc->AimPoint = FVector(0, 9000, 0);
    Tick(0.0f);
    EXPECT_FLOAT_EQ(Manager->Target.Near, 100.0f);
    EXPECT_FLOAT_EQ(Manager->BlendTotal, 40.0f / 20.0f);
    // A small move while blending keeps the blend; once it ends, at once.
    Merc->AimPoint = FVector(0, 9100, 0);
    Tick(0.0f);
    EXPECT_FLOAT_EQ(Manager->Target.Near, 100.0f);
    for (int32_t Step = 0; Step < 40 && (Manager->DofFlags & DOF_Blending); ++Step)
        Tick(0.1f);
    Tick(0.0f);
    EXPECT_FLOAT_EQ(Manager->Target.Near, 101.0f);
    EXPECT_EQ(Manager->DofFlags & DOF_Blending, 0u);
    // Falling: the defaults over |101 - 100| / 20 s.
    Manager->MercZoom = 0;
    Tick(0.0f);
    EXPECT_FLOAT_EQ(Manager->Target.Near, 100.0f);
    EXPECT_FLOAT_EQ(Manager->BlendTotal, 1.0f / 20.0f);
    // Without a speed the zoom applies at once instead of never.
    Manager->DofSpeed = 0.0f;
    Manager->MercZoom = 1;
    Tick(0.0f);
    EXPECT_EQ(Manager->DofFlags & DOF_Blending, 0u);
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 101.0f);
}

TEST_F(DofManagerTest, TheSpyFocusesOnTheObjectiveItsGunIsLockedOn)
{
    APawn* Spy = LocalPawn(APawnSpy::StaticClass());
    auto* Terminal = static_cast<AActor*>(Spawn(AObjective::StaticClass()));
    Terminal->msPosition.Location = FVector(0, 0, 1200); // 12 metres
    AActor* Crate = Spawn(TestActorClass());
    GHackTargetQuery = &LockedTarget;
    Manager->ObjectiveFocusNear = 5.0f;
    Manager->ObjectiveFocusFar = 30.0f;
    Manager->ObjectiveBlur = 60.0f;
    struct FCase
    {
        AActor* Locked;
        float Near;
        float BlendTotal; // of the transition the tick started; 0: none
    };
    const FCase Cases[] = {
        {Crate, 100.0f, 0.0f},    // not an objective: nothing
        {Terminal, 17.0f, 1.0f},  // rising: over one second
        {Terminal, 17.0f, 0.0f},  // held while blending: no new transition
        {nullptr, 100.0f, 2.0f},  // falling: the defaults over two
    };
    for (const FCase& Case : Cases)
    {
        GLockedTarget = Case.Locked;
        Manager->BlendTotal = 0.0f;
        Tick(0.0f);
        EXPECT_FLOAT_EQ(Manager->Target.Near, Case.Near);
        EXPECT_FLOAT_EQ(Manager->BlendTotal, Case.BlendTotal); // 0: no transition started
    }
    // Held once the blend is over: re-targeted at once as the spy moves.
    GLockedTarget = Terminal;
    Tick(0.0f);
    for (int32_t Step = 0; Step < 40 && (Manager->DofFlags & DOF_Blending); ++Step)
        Tick(0.1f);
    Spy->msPosition.Location = FVector(0, 0, 200);
    Tick(0.0f);
    EXPECT_FLOAT_EQ(Manager->Target.Near, 15.0f);
    EXPECT_FLOAT_EQ(Info->DofFocusNear, 15.0f);
    GLockedTarget = nullptr;
}
