/*
 * Drives the four depth of field values in the level info. On each tick FollowViews compares the
 * view switches with their last values and starts transitions, then ApplyDof writes the result to
 * the level. Target is the goal while unlocked, Lock overrides it, and DofFlags tells which of
 * them applies and whether a blend runs. There is one blend record, so a new transition replaces
 * the one under way. BeginDof has to run first, since it fills Target and Default from the
 * configured values.
 */
#include "game/actors/DofManager.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "game/actors/LocalPlayer.h"
#include "game/versus/Objective.h"
#include "game/versus/ObjectiveManager.h"
#include "pawn/core/PawnClasses.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <cmath>

MG_IMPLEMENT_CLASS(ADofManager)

namespace
{
uint8_t BlurByte(float Value)
{
    // Clamped before the conversion, because converting a float outside the byte's range is
    // undefined. 254.9 becomes 254 and -3 becomes 0.
    return Value <= 0.0f ? uint8_t(0) : Value >= 255.0f ? uint8_t(255) : uint8_t(Value);
}

FDofSetting Current(const ALevelInfo& Info)
{
    return FDofSetting{Info.DofFocusNear, Info.DofFocusFar, Info.DofBlurA, Info.DofBlurB};
}

void Write(ALevelInfo& Info, const FDofSetting& Setting)
{
    Info.DofFocusNear = Setting.Near;
    Info.DofFocusFar = Setting.Far;
    Info.DofBlurA = Setting.BlurA;
    Info.DofBlurB = Setting.BlurB;
}

// The setting one of the rules starts: its blur first, the rules' second.
FDofSetting RuleSetting(float Near, float Far, float Blur)
{
    return FDofSetting{Near, Far, BlurByte(Blur), DofRuleBlurB};
}

void execDofPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<ADofManager*>(Object)->BeginDof();
}

const FNativeFunctionRow Rows[] = {
    {3414, &execDofPostNetBeginPlay, u"ADofManager", u"execPostNetBeginPlay"},
};
} // namespace

void ADofManager::StaticConstructor(UObject* Defaults)
{
    // Each property is declared with its member's offset, which ties the script name to the C++
    // field. The typed member pointers keep a byte field from being declared as a float.
    UClass* Class = Defaults->GetClass();
    const auto Float = [&](const char16_t* Name, float ADofManager::*Member)
    { DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    const auto Byte = [&](const char16_t* Name, uint8_t ADofManager::*Member)
    { DeclareProperty<UByteProperty>(Class, Name, NativeMemberOffset(Defaults, Member)); };
    Float(u"ObjectiveBlur", &ADofManager::ObjectiveBlur);
    Float(u"ObjectiveFocusFar", &ADofManager::ObjectiveFocusFar);
    Float(u"ObjectiveFocusNear", &ADofManager::ObjectiveFocusNear);
    Float(u"ZoomBlur", &ADofManager::ZoomBlur);
    Float(u"ZoomFocusFar", &ADofManager::ZoomFocusFar);
    Float(u"ZoomFocusNear", &ADofManager::ZoomFocusNear);
    Byte(u"MercZoom", &ADofManager::MercZoom);
    Byte(u"MercBinocularView", &ADofManager::MercBinocularView);
    Byte(u"SpyAlt", &ADofManager::SpyAlt);
    Byte(u"SpyView", &ADofManager::SpyView);
    Float(u"ConfigBlurB", &ADofManager::ConfigBlurB);
    Float(u"ConfigBlurA", &ADofManager::ConfigBlurA);
    Float(u"ConfigFocusFar", &ADofManager::ConfigFocusFar);
    Float(u"ConfigFocusNear", &ADofManager::ConfigFocusNear);
    Float(u"DofSpeed", &ADofManager::DofSpeed);
}

void ADofManager::BeginDof()
{
    Target = FDofSetting{ConfigFocusNear, ConfigFocusFar, BlurByte(ConfigBlurA), BlurByte(ConfigBlurB)};
    // Default keeps the configured setting for ReturnToDefaultDof while the rules move Target.
    Default = Target;
    // Switches and last values are cleared together, so the first tick sees no edge.
    SpyView = LastSpyView = 0;
    SpyAlt = LastSpyAlt = 0;
    MercBinocularView = LastMercBinocularView = 0;
    MercZoom = LastMercZoom = 0;
    LastObjectiveView = 0;
}

void ADofManager::StartDofTransition(const FDofSetting& Setting, float BlendTime)
{
    // A request made under a lock is dropped whole; Target keeps its value for UnlockDof to return
    // to.
    if (DofFlags & DOF_Locked)
        return;
    Target = Setting;
    // Written as a negation so that zero, negative and NaN times all end here, and the next
    // ApplyDof writes Target directly.
    if (!(BlendTime > 0.0f))
    {
        DofFlags &= ~DOF_Blending;
        return;
    }
    // Starting from what the level shows now lets a transition take over from a half-finished one
    // without a jump.
    From = Level ? Current(*Level) : FDofSetting{};
    To = Setting;
    BlendRemaining = BlendTotal = BlendTime;
    DofFlags |= DOF_Blending;
}

void ADofManager::LockDof(const FDofSetting& Setting, float BlendTime)
{
    DofFlags |= DOF_Locked;
    // Target is left alone here, since UnlockDof blends back to it.
    Lock = Setting;
    if (!(BlendTime > 0.0f))
    {
        DofFlags &= ~DOF_Blending;
        return;
    }
    From = Level ? Current(*Level) : FDofSetting{};
    To = Setting;
    BlendRemaining = BlendTotal = BlendTime;
    DofFlags |= DOF_Blending;
}

void ADofManager::UnlockDof(float BlendTime)
{
    // Without a lock this must do nothing, or it would disturb a blend started by the rules.
    if (!(DofFlags & DOF_Locked))
        return;
    DofFlags &= ~DOF_Locked;
    if (!(BlendTime > 0.0f))
        return;
    From = Lock;
    To = Target;
    BlendRemaining = BlendTotal = BlendTime;
    DofFlags |= DOF_Blending;
}

void ADofManager::ReturnToDefaultDof(float BlendTime)
{
    StartDofTransition(Default, BlendTime);
}

void ADofManager::ApplyDof(float DeltaSeconds)
{
    if (!Level)
        return;
    // With no blend running the setting is written again on each tick, so a change made elsewhere
    // to these four fields does not last.
    if (!(DofFlags & DOF_Blending))
    {
        Write(*Level, (DofFlags & DOF_Locked) ? Lock : Target);
        return;
    }
    // A blend without length ends at once instead of dividing by zero.
    const float R = BlendTotal > 0.0f ? BlendRemaining / BlendTotal : 0.0f;
    // R falls from 1 to 0, so From weighs most at the start. From 10 to 20 with half the time left
    // gives 20 * 0.5 + 10 * 0.5 = 15.
    const auto Mix = [R](float A, float B) { return A * (1.0f - R) + B * R; };
    Write(*Level, FDofSetting{Mix(To.Near, From.Near), Mix(To.Far, From.Far),
                              BlurByte(Mix(float(To.BlurA), float(From.BlurA))),
                              BlurByte(Mix(float(To.BlurB), float(From.BlurB)))});
    // Time is taken off after the write, so the first tick still shows From. When it runs out, To
    // replaces the mix in the same tick, free of rounding.
    BlendRemaining -= DeltaSeconds;
    if (BlendRemaining <= 0.0f)
    {
        Write(*Level, To);
        BlendRemaining = 0.0f;
        DofFlags &= ~DOF_Blending;
    }
}

void ADofManager::FollowEdge(uint8_t Now, uint8_t& Last, const FDofSetting& Setting)
{
    // Only a change starts a blend; a held switch starts nothing, which lets the blend finish.
    // Last is updated even if a lock dropped the request, so that edge is not tried again.
    if (Now && !Last)
        StartDofTransition(Setting, 1.0f);
    else if (!Now && Last)
        ReturnToDefaultDof(2.0f);
    Last = Now;
}

namespace
{
// A focus change over the manager's speed in seconds; no speed: at once
// (instead of an infinite or undefined time).
float SpeedTime(float Change, float Speed)
{
    return Speed != 0.0f ? std::fabs(Change / Speed) : 0.0f;
}
} // namespace

void ADofManager::FollowMercZoom(const APawn& Pawn)
{
    if (MercZoom)
    {
        // Metres to the aim point shift the zoom setting.
        const float E = 0.01f * (Pawn.AimPoint - Pawn.msPosition.Location).Length();
        // Target.Near was set to ZoomFocusNear plus the earlier distance, so F is how far the
        // distance has moved since. With ZoomFocusNear 2, Target.Near 12 and E 15, F = |15 - 10| =
        // 5, and DofSpeed 10 makes G half a second.
        const float F = std::fabs(E - (Target.Near - ZoomFocusNear));
        const float G = SpeedTime(F, DofSpeed);
        const FDofSetting Setting = RuleSetting(ZoomFocusNear + E, ZoomFocusFar + E, ZoomBlur);
        // Entering the zoom takes half of G. Later a move above 2 blends anew, while smaller ones
        // are followed at once, but only when no blend runs, since a time of 0 would cut it short.
        if (!LastMercZoom)
            StartDofTransition(Setting, G * 0.5f);
        else if (F > 2.0f)
            StartDofTransition(Setting, G);
        else if (!(DofFlags & DOF_Blending))
            StartDofTransition(Setting, 0.0f);
    }
    else if (LastMercZoom)
        ReturnToDefaultDof(SpeedTime(Target.Near - Default.Near, DofSpeed));
    LastMercZoom = MercZoom;
}

void ADofManager::FollowObjectiveView(const APawn& Pawn)
{
    // The objective the spy's hacking gun is locked on, if any.
    auto* Objective =
        GHackTargetQuery && Pawn.Controller ? Cast<AObjective>(GHackTargetQuery(Pawn.Controller)) : nullptr;
    const uint8_t Now = Objective != nullptr;
    // Acts when the objective first appears and again once no blend runs. In between, the opening
    // blend keeps its first distance; afterwards the focus follows the distance on each tick.
    if (Objective && (!LastObjectiveView || !(DofFlags & DOF_Blending)))
    {
        const float D = 0.01f * (Objective->msPosition.Location - Pawn.msPosition.Location).Length();
        StartDofTransition(RuleSetting(ObjectiveFocusNear + D, ObjectiveFocusFar + D, ObjectiveBlur),
                           LastObjectiveView ? 0.0f : 1.0f);
    }
    else if (!Objective && LastObjectiveView)
        ReturnToDefaultDof(2.0f);
    LastObjectiveView = Now;
}

void ADofManager::FollowViews()
{
    auto* Local = Cast<AController>(LocalPlayerControllerOf(this));
    APawn* Pawn = Local ? Local->Pawn : nullptr;
    // The last values stay as they are, so a switch changed meanwhile is noticed once there is a
    // pawn again.
    if (!Pawn || Pawn->IsBeingDeleted())
        return;
    if (Pawn->IsA(APawnMerc::StaticClass()))
    {
        FollowMercZoom(*Pawn);
        FollowEdge(MercBinocularView, LastMercBinocularView,
                   RuleSetting(BinocularFocusNear, BinocularFocusFar, BinocularBlur));
    }
    else if (Pawn->IsA(APawnSpy::StaticClass()))
    {
        // These three calls share one blend, so if several start a transition in the same tick,
        // the last one wins.
        FollowEdge(SpyView, LastSpyView, RuleSetting(SpyViewFocusNear, SpyViewFocusFar, SpyViewBlur));
        FollowObjectiveView(*Pawn);
        FollowEdge(SpyAlt, LastSpyAlt, RuleSetting(SpyAltFocusNear, SpyAltFocusFar, SpyAltBlur));
    }
}

int32_t ADofManager::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    if (!Ticked || IsBeingDeleted())
        return Ticked;
    // Views come before ApplyDof so that a changed switch takes effect in the same tick.
    FollowViews();
    ApplyDof(DeltaSeconds);
    return Ticked;
}

const FNativeFunctionRow* GetDofManagerNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

ADofManager* FindLevelDofManager(const AActor* Actor)
{
    if (!Actor || !Actor->OwningLevel)
        return nullptr;
    // The first manager in list order is returned; a second one in the level would not be found.
    for (AActor* Candidate : Actor->OwningLevel->Actors.Lists[0].Actors)
        if (auto* Manager = Cast<ADofManager>(Candidate))
            return Manager;
    return nullptr;
}
