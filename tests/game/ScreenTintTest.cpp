// The screen tint manager on a clock the test drives (every step is a
// delta): the stack's weighted mean, a fade toward a pushed effect, a flash
// blended out over its time, a forced colour hiding the rest, types outside
// the colour table ignored, the health flashes and low-health alpha, and the
// whole-file effect's countdown.

#include "SpecificLevelTest.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/versus/CowManager.h"

namespace
{
void ExpectTint(const FTintColor& Got, const FTintColor& Want, const char* What)
{
    EXPECT_NEAR(Got.R, Want.R, 1e-4f) << What;
    EXPECT_NEAR(Got.G, Want.G, 1e-4f) << What;
    EXPECT_NEAR(Got.B, Want.B, 1e-4f) << What;
    EXPECT_NEAR(Got.A, Want.A, 1e-4f) << What;
}

class ScreenTintTest : public SpecificLevelTest
{
protected:
    void SetUp() override
    {
        SpecificLevelTest::SetUp();
        Tint = static_cast<ACowManager*>(Spawn(ACowManager::StaticClass()));
        ASSERT_NE(Tint, nullptr);
        // Enabled as for a local player with its screen effects on.
        Tint->TintFlags = TintFlag_Enabled;
        for (int32_t Type = 0; Type < TintEffectCount; ++Type)
            Tint->EffectColors[Type] = FTintColor{0.1f * float(Type), 0.0f, 0.0f, 0.0f};
        Tint->EffectColors[3] = FTintColor{1.0f, 0.0f, 0.0f, 1.0f};
        Tint->EffectColors[4] = FTintColor{0.0f, 0.0f, 1.0f, 1.0f};
    }

    APawn* LocalPawn(int32_t Health)
    {
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
        Pawn->Health = Health;
        Tint->m_LocalPawn = Pawn;
        return Pawn;
    }

    ACowManager* Tint = nullptr;
};
} // namespace

TEST_F(ScreenTintTest, APushedEffectFadesInAndAFlashBlendsOutOverItsTime)
{
    Tint->PushEffect(3, 1.0f, 2.0f);
    ASSERT_TRUE(Tint->IsFading());
    // The stack: the level's colour (black, weight 1) and the effect (weight 1).
    ExpectTint(Tint->CurrentColor(false), {0.5f, 0, 0, 0.5f}, "mean");
    Tint->ApplyColor(0.5f); // a quarter of the way
    ExpectTint(Tint->ScreenColor, {0.125f, 0, 0, 0.125f}, "fade 1/4");
    Tint->ApplyColor(1.0f);
    ExpectTint(Tint->ScreenColor, {0.375f, 0, 0, 0.375f}, "fade 3/4");
    Tint->ApplyColor(0.5f); // the fade ends on its colour
    ExpectTint(Tint->ScreenColor, {0.5f, 0, 0, 0.5f}, "fade end");
    EXPECT_FALSE(Tint->IsFading());

    Tint->Flash(4, 1.0f);
    ASSERT_TRUE(Tint->IsFlashing());
    Tint->ApplyColor(0.25f); // full flash on its first tick
    ExpectTint(Tint->ScreenColor, {0, 0, 1, 1}, "flash start");
    Tint->ApplyColor(0.25f); // three quarters flash
    ExpectTint(Tint->ScreenColor, {0.125f, 0, 0.75f, 0.875f}, "flash 3/4");
    EXPECT_FLOAT_EQ(Tint->fFlashLevel, 0.75f);
    Tint->ApplyColor(0.25f);
    Tint->ApplyColor(0.25f);
    Tint->ApplyColor(0.25f); // time up: the flash ends
    EXPECT_FALSE(Tint->IsFlashing());
    ExpectTint(Tint->ScreenColor, {0.5f, 0, 0, 0.5f}, "after flash");

    // Removing it with no fade brings the level's colour back at once.
    Tint->RemoveEffect(3, 0.0f);
    Tint->ApplyColor(0.1f);
    ExpectTint(Tint->ScreenColor, {0, 0, 0, 0}, "removed");
}

TEST_F(ScreenTintTest, AForcedColourHidesTheStackAndFlashesUntilRemovedWithItsColour)
{
    Tint->PushEffect(3, 1.0f, 0.0f);
    ExpectTint(Tint->ScreenColor, {0.5f, 0, 0, 0.5f}, "pushed without fade: same tick");
    Tint->ForceEffect(4, 0.0f);
    ExpectTint(Tint->ScreenColor, {0, 0, 1, 1}, "forced");
    Tint->Flash(3, 1.0f);
    EXPECT_FALSE(Tint->IsFlashing());
    Tint->fMinAlpha = 0.9f;
    Tint->ApplyColor(0.1f);
    ExpectTint(Tint->ScreenColor, {0, 0, 1, 1}, "forced wins");
    // Another type's removal leaves the force.
    Tint->RemoveEffect(3, 0.0f);
    EXPECT_TRUE(Tint->IsForced());
    Tint->RemoveEffect(4, 0.0f);
    EXPECT_FALSE(Tint->IsForced());
    Tint->fMinAlpha = 0.0f;
    Tint->ApplyColor(0.1f);
    ExpectTint(Tint->ScreenColor, {0, 0, 0, 0}, "unforced");
}

TEST_F(ScreenTintTest, TypesOutsideTheTableAndAbsentTypesChangeNothing)
{
    for (int32_t Type : {-1, 9, 200, 0x7fffffff})
    {
        Tint->PushEffect(Type, 1.0f, 1.0f);
        Tint->Flash(Type, 1.0f);
        Tint->ForceEffect(Type, 0.0f);
        Tint->RemoveEffect(Type, 1.0f);
    }
    EXPECT_EQ(Tint->m_Effects.Num(), 0);
    EXPECT_EQ(Tint->TintFlags, TintFlag_Enabled);
    EXPECT_FALSE(Tint->IsFading());
    // A type that is not stacked starts no fade.
    Tint->RemoveEffect(2, 1.0f);
    EXPECT_FALSE(Tint->IsFading());
    // Nothing happens while disabled.
    Tint->TintFlags = 0;
    Tint->PushEffect(3, 1.0f, 0.0f);
    EXPECT_EQ(Tint->m_Effects.Num(), 0);
}

TEST_F(ScreenTintTest, HealthDropsFlashRedderAndRaiseTheLowHealthAlpha)
{
    APawn* Pawn = LocalPawn(100);
    Tint->fLastHealth = 100.0f;
    Tint->UpdateEffects(0.1f);
    EXPECT_FALSE(Tint->IsFlashing()); // full health: no flash
    EXPECT_FLOAT_EQ(Tint->fMinAlpha, 0.0f);

    Pawn->Health = 40;
    Tint->UpdateEffects(0.1f);
    ASSERT_TRUE(Tint->IsFlashing());
    EXPECT_NEAR(Tint->EffectColors[TintEffect_Hurt].R, 1.0f + 1.02f, 1e-4f);
    EXPECT_NEAR(Tint->FlashColor.R, 2.02f, 1e-4f);
    EXPECT_FLOAT_EQ(Tint->fFlashDuration, 1.0f);
    EXPECT_NEAR(Tint->fMinAlpha, 60.0f * 0.0085f, 1e-5f);
    // A small drop: the floor of 0.7.
    Pawn->Health = 95;
    Tint->fLastHealth = 100.0f;
    Tint->UpdateEffects(0.1f);
    EXPECT_NEAR(Tint->EffectColors[TintEffect_Hurt].R, 1.7f, 1e-4f);

    // Above full after a rise: the heal flash.
    Tint->TintFlags = TintFlag_Enabled;
    Pawn->Health = 100;
    Tint->UpdateEffects(0.1f);
    EXPECT_FALSE(Tint->IsFlashing());
    Pawn->Health = 120;
    Tint->UpdateEffects(0.1f);
    ASSERT_TRUE(Tint->IsFlashing());
    ExpectTint(Tint->FlashColor, Tint->EffectColors[TintEffect_Healed], "heal flash");
}

TEST_F(ScreenTintTest, TheWholeFileEffectRunsItsTimeThenFadesOut)
{
    LocalPawn(100);
    Tint->fLastHealth = 100.0f;
    Tint->fFileEffectScale = 2.0f;
    Tint->LaunchEntireFileEffect(nullptr);
    ASSERT_EQ(Tint->m_Effects.Num(), 1);
    EXPECT_EQ(Tint->m_Effects[0].Type, TintEffect_WholeFile);
    EXPECT_FLOAT_EQ(Tint->m_Effects[0].Weight, 10.0f);
    EXPECT_TRUE(Tint->IsFlashing());
    EXPECT_FLOAT_EQ(Tint->fFlashDuration, 0.3f);
    Tint->UpdateEffects(1.0f);
    EXPECT_NEAR(Tint->FileOverlayValue, 2.0f * 0.6f, 1e-5f);
    EXPECT_FLOAT_EQ(Tint->fMinAlpha, 0.0f);
    Tint->UpdateEffects(0.7f);
    EXPECT_EQ(Tint->m_Effects.Num(), 0);
    EXPECT_FLOAT_EQ(Tint->FileOverlayValue, 0.0f);
    EXPECT_TRUE(Tint->IsFading()); // out over half a second
    EXPECT_FLOAT_EQ(Tint->fFadeDuration, 0.5f);

    // A dead player gets no file effect.
    Tint->m_LocalPawn->Health = 0;
    Tint->LaunchEntireFileEffect(nullptr);
    EXPECT_EQ(Tint->m_Effects.Num(), 0);
}

TEST_F(ScreenTintTest, AWholeFileIsAnnouncedOnceUntilThePlayersProgressDrops)
{
    LocalPawn(100);
    Tint->fLastHealth = 100.0f;
    UClass* InfoClass = MakeActorClass(
        u"ScriptProgressInfo", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UFloatProperty>(u"fHackingPercent"); },
        APlayerReplicationInfo::StaticClass());
    AActor* Info = Spawn(InfoClass);
    float* Percent = ScriptMembers::FloatMember(Info, u"fHackingPercent");
    ASSERT_NE(Percent, nullptr);
    auto Announced = [&]
    {
        int32_t Count = 0;
        for (const FTintEffect& Effect : Tint->m_Effects)
            Count += Effect.Type == TintEffect_WholeFile;
        return Count;
    };

    *Percent = 99.0f;
    Tint->UpdateEffects(0.1f);
    EXPECT_EQ(Announced(), 0);
    *Percent = 100.0f;
    Tint->UpdateEffects(0.1f);
    EXPECT_EQ(Announced(), 1);
    EXPECT_TRUE(Tint->FileEffectFlags & FileEffect_Running);
    // Still whole: no second announcement, and the effect runs out.
    Tint->UpdateEffects(1.0f);
    Tint->UpdateEffects(1.0f);
    EXPECT_EQ(Announced(), 0);
    // Dropping below and coming back announces it again.
    *Percent = 50.0f;
    Tint->UpdateEffects(0.1f);
    *Percent = 120.0f;
    Tint->UpdateEffects(0.1f);
    EXPECT_EQ(Announced(), 1);
    // A client's copy announces nothing itself.
    Tint->msNetwork.Role = ROLE_SimulatedProxy;
    Tint->UpdateEffects(2.0f);
    *Percent = 0.0f;
    Tint->UpdateEffects(0.1f);
    *Percent = 100.0f;
    Tint->UpdateEffects(0.1f);
    EXPECT_EQ(Announced(), 0);
}

TEST_F(ScreenTintTest, ItsTickRunsOnlyWhileALocalPlayerWithAPawnExists)
{
    Tint->TintFlags = 0;
    Tint->PushEffect(3, 1.0f, 0.0f); // disabled: ignored
    auto* Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    Info->LocalPlayerController = Player;
    Tint->TickActor(0.1f, 0);
    EXPECT_FALSE(Tint->IsEnabled()); // no pawn yet
    APawn* Pawn = LocalPawn(100);
    Player->Pawn = Pawn;
    Tint->TickActor(0.1f, 0);
    ASSERT_TRUE(Tint->IsEnabled());
    EXPECT_EQ(Tint->m_LocalController, Player);
    EXPECT_EQ(Tint->m_LocalPawn, Pawn);
    Tint->PushEffect(3, 1.0f, 0.0f);
    Pawn->Health = 50;
    Tint->TickActor(0.1f, 0);
    // The hurt flash shows in the same tick, over the stack and the low-health alpha.
    EXPECT_TRUE(Tint->IsFlashing());
    EXPECT_NEAR(Tint->fMinAlpha, 0.425f, 1e-5f);
    ExpectTint(Tint->ScreenColor, Tint->EffectColors[TintEffect_Hurt], "hurt flash");
    // The pawn goes: the manager stops.
    Player->Pawn = nullptr;
    Tint->TickActor(0.1f, 0);
    EXPECT_FALSE(Tint->IsEnabled());
}
