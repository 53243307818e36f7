// The small game actors: the patrol point's interaction steps and its wait,
// the light whose brightness follows a curve, the projector rebuilt every tick.

#include "engine/LevelTestSupport.h"

#include "engine/TextureTransforms.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "game/actors/InterestMachine.h"
#include "engine/Projector.h"
#include "game/actors/SmallActors.h"
#include "object/script/NativeParams.h"

#include <string>
#include <vector>

using namespace ScriptAsm;

namespace
{
// Drives the small actors directly and checks what they ask of script functions and global hooks.
// Test classes built at run time declare script functions by these index numbers, and the fixture
// registers a recording native under the same numbers, so both sides must agree. The natives
// append to a shared log, and a controller hook fills a second list. Both outlive a single test,
// so they are emptied in set-up, while the global hooks are cleared in tear-down.
constexpr int32_t ChangeStateIndex = 4070;
constexpr int32_t DetachIndex = 4071;
constexpr int32_t AttachIndex = 4072;

// What the test natives saw, in order.
std::vector<std::u16string>& Calls()
{
    // Created on first use and kept for the whole run, so entries from one test would reach the
    // next without the clear in SetUp.
    static std::vector<std::u16string> Log;
    return Log;
}

// Takes the name parameter from the call's parameter block and logs it with the function, so a
// test can check which state was asked for.
void RecordChangeState(UObject*, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    Calls().push_back(u"ChangeState " + std::u16string(P.Get<FName>().GetText()));
}

void RecordDetach(UObject*, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // The flag is read as a whole 32-bit word and only its lowest bit is tested.
    Calls().push_back(P.Get<uint32_t>() & 1 ? u"Detach true" : u"Detach false");
}

void RecordAttach(UObject*, void*, void*, uint32_t*)
{
    Calls().push_back(u"Attach");
}

// Holds each controller and point passed to the advance hook. Unlike the script natives, this hook
// is a plain function pointer that a test installs for itself.
std::vector<std::pair<AController*, AInterestPoint*>> GAdvanced;
void RecordAdvance(AController* Controller, AInterestPoint* Point)
{
    GAdvanced.emplace_back(Controller, Point);
}

// A curve from 0 to 2 seconds whose value is 50 per second.
class FRampCurves final : public FTransformCurves
{
public:
    // The time range is what the light wraps against. Evaluate does not limit the time itself, and
    // at the last key, 2 s, it gives 100, which is full brightness in percent.
    bool GetTimeRange(UObject*, float& Start, float& End) override
    {
        Start = 0.0f;
        End = 2.0f;
        return true;
    }
    float Evaluate(UObject*, float Time) override { return 50.0f * Time; }
};

class SmallActorsTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetGameEngineNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        // The rows only queue the classes; they are processed here, before the natives are bound
        // to them and before a level exists to spawn into.
        ProcessPendingRegistrations();
        InstallInterestPointRules();
        UClass::RegisterNativeFunction(ChangeStateIndex, &RecordChangeState, u"AIPPatrol", u"execChangeState");
        UClass::RegisterNativeFunction(DetachIndex, &RecordDetach, u"ADynamicProjector", u"execDetachProjector");
        UClass::RegisterNativeFunction(AttachIndex, &RecordAttach, u"ADynamicProjector", u"execAttachProjector");
        Calls().clear();
        GAdvanced.clear();
        MakeLevel();
    }
    void TearDown() override
    {
        // The curve hook points at an object local to a test body, which is gone by now. Both
        // hooks are cleared before the base class tears the level down, so nothing there can call
        // through them.
        GInteractionAdvance = nullptr;
        GTransformCurves = nullptr;
        RemoveInterestPointRules();
        LevelTest::TearDown();
    }

    AIPPatrol* SpawnPatrol()
    {
        // The native class alone lacks the script side, so this subclass adds the JustWait state
        // and a ChangeState function that leads to the recorder.
        UClass* Class = MakeActorClass(u"ScriptPatrol", {},
                                       [](FScriptClassBuilder& B)
                                       {
                                           B.State(u"JustWait");
                                           B.NativeFunction(u"ChangeState", ChangeStateIndex)
                                               .Param<UNameProperty>(u"NewState");
                                       },
                                       AIPPatrol::StaticClass());
        auto* Patrol = static_cast<AIPPatrol*>(Spawn(Class));
        // The wait action is the middle entry, so a test sees an ordinary step before it and
        // another after it.
        Patrol->PatrolActions = {3, 7, 5};
        return Patrol;
    }
};
} // namespace

TEST_F(SmallActorsTest, APatrolPointTakesOnlyThePatrolAndWaitsAtItsWaitAction)
{
    AIPPatrol* Patrol = SpawnPatrol();
    Patrol->AvailableActions = {1, 2};
    Patrol->EnabledActions = {5};
    Patrol->BeginPatrol();
    // The list is used by address and not copied, so later changes to PatrolActions show through.
    // The available actions 1 and 2 join the enabled 5, but the patrol's own 3 and 7 do not.
    EXPECT_EQ(Patrol->CurrentActionList, &Patrol->PatrolActions);
    EXPECT_EQ(std::vector<uint8_t>(Patrol->EnabledActions.begin(), Patrol->EnabledActions.end()),
              (std::vector<uint8_t>{1, 2, 5}));

    // Any other interaction offered by a new user: refused, nothing recorded.
    AActor* Guard = Spawn(AController::StaticClass());
    // Cleared so that the later check proves that the first patrol step sets the list by itself.
    Patrol->CurrentActionList = nullptr;
    EXPECT_EQ(Patrol->NextInteractionStep(Guard, 36), 1);
    EXPECT_EQ(Patrol->InteractionUser, nullptr);
    EXPECT_EQ(Patrol->InteractionType, 0);
    EXPECT_FALSE(Patrol->IsUsedBySomeone());

    // The patrol: its actions in order; the wait action sends it to JustWait.
    EXPECT_EQ(Patrol->NextInteractionStep(Guard, PatrolInteractionType), 3);
    EXPECT_EQ(Patrol->InteractionUser, Guard);
    EXPECT_EQ(Patrol->CurrentActionList, &Patrol->PatrolActions);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Patrol->NextInteractionStep(Guard, PatrolInteractionType), PatrolWaitAction);
    EXPECT_EQ(Calls(), (std::vector<std::u16string>{u"ChangeState JustWait"}));
    // Under way, the type no longer matters.
    EXPECT_EQ(Patrol->NextInteractionStep(Guard, 36), 5);
    EXPECT_EQ(Calls().size(), 1u);

    // Leaving the wait: the user's controller goes on (once the controller
    // work says how); a point without a user asks nobody.
    Patrol->EndJustWait(); // no advance installed: nothing
    GInteractionAdvance = &RecordAdvance;
    // The guard is still passed on, so the earlier call without a hook did not use up the point's
    // user.
    Patrol->EndJustWait();
    ASSERT_EQ(GAdvanced.size(), 1u);
    EXPECT_EQ(GAdvanced[0].first, Guard);
    EXPECT_EQ(GAdvanced[0].second, Patrol);
    Patrol->InteractionUser = nullptr;
    Patrol->EndJustWait();
    EXPECT_EQ(GAdvanced.size(), 1u);
}

TEST_F(SmallActorsTest, APatrolPointTurnsItsUserOnlyWhenAskedAndSetTo)
{
    AIPPatrol* Patrol = SpawnPatrol();
    Patrol->msPosition.Rotation.Yaw = 16384;
    struct FCase
    {
        bool bFace;
        bool bEnable;
        int32_t Answer;
        int32_t Yaw;
    };
    // All four combinations of the two flags. The starting yaw of -1 is a marker: it must survive
    // each refusal, and only the last row may write the point's 16384.
    const FCase Cases[] = {{false, false, 0, -1}, {false, true, 0, -1}, {true, false, 0, -1}, {true, true, 1, 16384}};
    for (const FCase& Case : Cases)
    {
        Patrol->PatrolFlags = Case.bFace ? PatrolFlag_FaceOnArrival : 0;
        int32_t Yaw = -1;
        EXPECT_EQ(Patrol->GetInteractionYaw(Case.bEnable, 0, Yaw), Case.Answer) << Case.bFace << Case.bEnable;
        EXPECT_EQ(Yaw, Case.Yaw);
    }
}

TEST_F(SmallActorsTest, ALightFollowsItsCurveInPercentOfItsBrightnessAndWraps)
{
    FRampCurves Curves;
    auto* Light = static_cast<ALightEffects*>(Spawn(ALightEffects::StaticClass()));
    Light->msLight.LightEffect = 1;
    Light->msLight.LightMultiplier = 4.0f;
    Light->BeginLightEffects();
    // Starting takes over the light: its built-in effect is switched off and its current
    // multiplier, 4, is kept as the base that the curve scales.
    EXPECT_EQ(Light->msLight.LightEffect, 0);
    EXPECT_FLOAT_EQ(Light->BaseBrightness, 4.0f);

    // Without a curve (or a sampler) the light keeps its brightness.
    Light->TickScriptAndTimers(0.5f);
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 4.0f);
    EXPECT_FALSE(Light->msLight.LightFlags & LF_LightChanged);

    GTransformCurves = &Curves;
    Light->BrightnessCurve = Light; // any object: the sampler decides
    AActor* Lamp = Spawn(TestActorClass(), nullptr, FVector(5, 6, 7));
    Lamp->msPosition.Location = FVector(5, 6, 7);
    // The light has a base from here on, and a tick moves it to the base's location.
    Light->msPhysics.Base = Lamp;
    Light->TickScriptAndTimers(0.5f);
    EXPECT_FLOAT_EQ(Light->CurveTime, 0.5f);
    // The curve gives 25 at 0.5 s, read as a percentage of the base 4, so the multiplier is 1.
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 50.0f * 0.5f * 4.0f * 0.01f);
    EXPECT_TRUE(Light->msLight.LightFlags & LF_LightChanged);
    EXPECT_EQ(Light->msPosition.Location, FVector(5, 6, 7));
    Light->TickScriptAndTimers(1.5f); // exactly the last key: no wrap yet
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 4.0f);
    Light->TickScriptAndTimers(0.25f); // past it: back to the first key
    // The time had reached 2.0, and another 0.25 passes the end. It restarts at 0 and does not
    // carry the extra 0.25 over.
    EXPECT_FLOAT_EQ(Light->CurveTime, 0.0f);
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 0.0f);

    // A light of no brightness has nothing to scale.
    Light->BaseBrightness = 0.0f;
    // The odd value 9 would be overwritten if the curve were applied to a zero base.
    Light->msLight.LightMultiplier = 9.0f;
    Light->TickScriptAndTimers(0.5f);
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 9.0f);

    // The local player may keep light effects dark: no brightness, and the
    // curve waits until it lets them go.
    UClass* PlayerClass = MakeActorClass(
        u"ScriptLightPlayer", {}, [](FScriptClassBuilder& B) { B.Member<UBoolProperty>(u"bSuppressLightEffects"); },
        APlayerController::StaticClass());
    AActor* Player = Spawn(PlayerClass);
    Info->LocalPlayerController = Player;
    Light->BaseBrightness = 4.0f;
    Light->TickScriptAndTimers(0.5f);
    // A multiplier of 1 means the curve stands at 0.5 s, so the tick with zero brightness before
    // did not advance it.
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 1.0f);
    ScriptMembers::SetBoolMember(Player, u"bSuppressLightEffects", true);
    Light->TickScriptAndTimers(0.5f);
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 0.0f);
    EXPECT_FLOAT_EQ(Light->CurveTime, 0.5f);
    ScriptMembers::SetBoolMember(Player, u"bSuppressLightEffects", false);
    Light->TickScriptAndTimers(0.5f);
    // The curve resumes from the held 0.5 s and reaches 1.0 s, where 50 percent of 4 is 2. Had it
    // run on in the dark, this would be 3.
    EXPECT_FLOAT_EQ(Light->msLight.LightMultiplier, 2.0f);
}

TEST_F(SmallActorsTest, ADynamicProjectorIsDetachedAndAttachedAgainEveryTick)
{
    UClass* Class = MakeActorClass(u"ScriptProjector", {},
                                   [](FScriptClassBuilder& B)
                                   {
                                       B.NativeFunction(u"DetachProjector", DetachIndex)
                                           .Param<UBoolProperty>(u"bForce");
                                       B.NativeFunction(u"AttachProjector", AttachIndex);
                                   },
                                   ADynamicProjector::StaticClass());
    auto* Projector = static_cast<ADynamicProjector*>(Spawn(Class));
    // Reproject is called directly, without a level tick. Two calls show that each one detaches
    // first, without force, and then attaches again.
    Projector->Reproject();
    Projector->Reproject();
    EXPECT_EQ(Calls(), (std::vector<std::u16string>{u"Detach false", u"Attach", u"Detach false", u"Attach"}));
}
