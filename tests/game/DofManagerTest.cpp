// The depth-of-field manager: blended transitions written into the level
// info for the renderer, locking and unlocking, and the views it follows.

#include "engine/LevelTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "game/GameClasses.h"
#include "game/actors/DofManager.h"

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

    ADofManager* Manager = nullptr;
};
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
