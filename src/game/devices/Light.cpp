/*
 * Drives a light's brightness, and if asked its colour, from a table of states. BuildTables maps
 * messages and timer ends to states; entering a state runs a body that hands ApplyLevel a curve
 * and a nominal percent. ApplyLevel either sets the brightness at once or leaves it to
 * UpdateLight, which plays the curve tick by tick. Both scale fBaseBrightness, so
 * RestoreInitialLight has to run first, as BeginDevice does through ResetLight. The same bodies
 * serve the state table and the script natives in Rows.
 */
#include "game/devices/Light.h"

#include "render_base/curves/Curve.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(ALight)

namespace
{
const FNativeMember LightMembers[] = {
    MG_NATIVE_MEMBER(ALight, iOutputEventCount, u"iOutputEventCount"),
    MG_NATIVE_MEMBER(ALight, fFixedLevel, u"fFixedLevel"),
    MG_NATIVE_MEMBER(ALight, fBaseBrightness, u"fBaseBrightness"),
    MG_NATIVE_MEMBER(ALight, fLevelPercent, u"fLevelPercent"),
    MG_NATIVE_MEMBER(ALight, iLightMode, u"iLightMode"),
};

// Null, an object of another class and a curve without segments all count as no curve, so callers
// can evaluate the result without further tests.
const UCurve* UsableCurve(UObject* Curve)
{
    const auto* Typed = Cast<UCurve>(Curve);
    return Typed && Typed->Segments.Num() > 0 ? Typed : nullptr;
}

float CurveAt(const UCurve* Curve, float Time)
{
    float GridX = 0.0f, GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    return Curve->Evaluate(Time, GridX, GridY);
}

ALight* AsLight(AInterestPoint* Device)
{
    return static_cast<ALight*>(Device);
}

// The state natives: the curve, the percent, whether it is a transition.
template <UObject* ALight::*Curve, int Percent, bool bTransition>
void BeginLevel(AInterestPoint* Device, float)
{
    ALight* L = AsLight(Device);
    L->ApplyLevel(L->*Curve, float(Percent), bTransition);
}
// With no curve, ApplyLevel sets the multiplier to 0 at once, and UpdateLight leaves it there
// unless the fixed level is in use.
void BeginDark(AInterestPoint* Device, float)
{
    AsLight(Device)->ApplyLevel(nullptr, 0.0f, false);
}
// Runs as the hacked state is left. Only the end curve sets a timer delay; the fallback to the on
// curve does not.
void EndHacked(AInterestPoint* Device, float)
{
    ALight* L = AsLight(Device);
    if (L->m_CurveHackedEnd)
        L->ApplyLevel(L->m_CurveHackedEnd, 100.0f, true);
    else
        L->ApplyLevel(L->m_CurveOn, 100.0f, false);
}

void execLightPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* L = Cast<ALight>(Object))
        L->StartDevice();
}

// The percents matter only where no curve is played: with a base brightness of 2 and no usable
// curve, ToSticked gives 2 * 33 * 0.01 = 0.66 and Sticked gives 0.
constexpr FDeviceBody On = &BeginLevel<&ALight::m_CurveOn, 100, false>;
constexpr FDeviceBody ToOn = &BeginLevel<&ALight::m_CurveTransitionToOn, 100, true>;
constexpr FDeviceBody ToOff = &BeginLevel<&ALight::m_CurveTransitionToOff, 0, true>;
constexpr FDeviceBody Sticked = &BeginLevel<&ALight::m_CurveSticked, 0, false>;
constexpr FDeviceBody ToSticked = &BeginLevel<&ALight::m_CurveTransitionToSticked, 33, true>;
constexpr FDeviceBody ToHacked = &BeginLevel<&ALight::m_CurveTransitionToHacked, 0, true>;
constexpr FDeviceBody ToDestroyed = &BeginLevel<&ALight::m_CurveTransitionToDestroyed, 100, true>;

const FNativeFunctionRow Rows[] = {
    {2602, &execLightPostNetBeginPlay, u"ALight", u"execPostNetBeginPlay"},
    {2603, &ExecDeviceBody<ALight, On>, u"ALight", u"execsLIGHT_ON_BeginState"},
    {2604, &ExecDeviceBody<ALight, &BeginDark>, u"ALight", u"execsLIGHT_OFF_BeginState"},
    {2607, &ExecDeviceBody<ALight, &BeginDark>, u"ALight", u"execsLIGHT_DESTROYED_BeginState"},
    {2810, &ExecDeviceBody<ALight, Sticked>, u"ALight", u"execsLIGHT_STICKED_BeginState"},
    {2811, &ExecDeviceBody<ALight, &BeginDark>, u"ALight", u"execsLIGHT_HACKED_BeginState"},
    {2812, &ExecDeviceBody<ALight, &EndHacked>, u"ALight", u"execsLIGHT_HACKED_EndState"},
    {3266, &ExecDeviceBody<ALight, ToOn>, u"ALight", u"execsLIGHT_TransitionTo_ON_BeginState"},
    {3267, &ExecDeviceBody<ALight, ToOff>, u"ALight", u"execsLIGHT_TransitionTo_OFF_BeginState"},
    {3268, &ExecDeviceBody<ALight, ToSticked>, u"ALight", u"execsLIGHT_TransitionTo_STICKED_BeginState"},
    {3269, &ExecDeviceBody<ALight, ToDestroyed>, u"ALight", u"execsLIGHT_TransitionTo_DESTROYED_BeginState"},
    {3270, &ExecDeviceBody<ALight, ToHacked>, u"ALight", u"execsLIGHT_TransitionTo_HACKED_BeginState"},
};
} // namespace

float LightCurveLength(UObject* Curve)
{
    const UCurve* Typed = UsableCurve(Curve);
    if (!Typed)
        return 0.1f;
    float Start = 0.0f, End = 0.0f;
    Typed->GetTimeRange(Start, End);
    // The floor of 0.1 keeps the length usable as a divisor in fmod and as a timer delay: points
    // from 2.0 to 5.0 give 3.0, a range of zero gives 0.1.
    return std::max(0.1f, End - Start);
}

void ALight::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(LightMembers);
    FDeviceProperties(DefaultObject, StaticClass())
        .Int(u"LightCurveFlags", &ALight::LightCurveFlags)
        .Float(u"fFixedLevel", &ALight::fFixedLevel)
        .Names(u"aInputEvents0", &ALight::aInputEvents0)
        .Names(u"aInputEvents1", &ALight::aInputEvents1)
        .Names(u"aInputEvents2", &ALight::aInputEvents2)
        .Names(u"aInputEvents3", &ALight::aInputEvents3)
        .Names(u"aInputEvents4", &ALight::aInputEvents4)
        .Names(u"aInputEvents5", &ALight::aInputEvents5);
}

void ALight::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    T.States({u"sLIGHT_TransitionTo_ON", u"sLIGHT_ON", u"sLIGHT_OFF", u"sLIGHT_TransitionTo_OFF", u"sLIGHT_STICKED",
              u"sLIGHT_TransitionTo_STICKED", u"sLIGHT_HACKED", u"sLIGHT_TransitionTo_HACKED", u"sLIGHT_DESTROYED",
              u"sLIGHT_TransitionTo_DESTROYED"});
    T.Events({0, 1, 2, 3, 4, 5}, {}, {}, {}, {}, true);
    // On and off (and their transitions) share their messages.
    for (const char16_t* Lit : {u"sLIGHT_ON", u"sLIGHT_TransitionTo_ON"})
    {
        T.Row(Lit, IE_SMS, 1, u"sLIGHT_TransitionTo_OFF");
        T.Row(Lit, IE_SMS, 2, u"sLIGHT_TransitionTo_HACKED");
        T.Row(Lit, IE_SMS, 4, u"sLIGHT_TransitionTo_STICKED");
        T.Row(Lit, IE_SMS, 5, u"sLIGHT_TransitionTo_DESTROYED");
    }
    for (const char16_t* Dark : {u"sLIGHT_OFF", u"sLIGHT_TransitionTo_OFF"})
    {
        T.Row(Dark, IE_SMS, 0, u"sLIGHT_TransitionTo_ON");
        T.Row(Dark, IE_SMS, 2, u"sLIGHT_TransitionTo_HACKED");
        T.Row(Dark, IE_SMS, 3, u"sLIGHT_TransitionTo_ON");
        T.Row(Dark, IE_SMS, 4, u"sLIGHT_TransitionTo_STICKED");
        T.Row(Dark, IE_SMS, 5, u"sLIGHT_TransitionTo_DESTROYED");
    }
    // A stuck light has no row for 0 or 1, so plain on and off messages do not move it; 3 frees
    // it. Hack and destroy go straight to their final states here, without the transition.
    for (const char16_t* Stuck : {u"sLIGHT_STICKED", u"sLIGHT_TransitionTo_STICKED"})
    {
        T.Row(Stuck, IE_SMS, 2, u"sLIGHT_HACKED");
        T.Row(Stuck, IE_SMS, 3, u"sLIGHT_TransitionTo_ON");
        T.Row(Stuck, IE_SMS, 5, u"sLIGHT_DESTROYED");
    }
    // Of the messages, only 3 and 5 have rows out of the hacked states. The destroyed states have
    // no message row at all, so destruction is final.
    for (const char16_t* Hacked : {u"sLIGHT_HACKED", u"sLIGHT_TransitionTo_HACKED"})
    {
        T.Row(Hacked, IE_SMS, 3, u"sLIGHT_TransitionTo_ON");
        T.Row(Hacked, IE_SMS, 5, u"sLIGHT_DESTROYED");
    }
    // A transition ends when its timer runs out. ApplyLevel, called from the transition's begin
    // body, sets TimerDelay to the curve's length, so a curve of 3 s holds the transition for 3 s.
    T.Row(u"sLIGHT_TransitionTo_ON", IE_Timer, InterestAnyValue, u"sLIGHT_ON");
    T.Row(u"sLIGHT_TransitionTo_OFF", IE_Timer, InterestAnyValue, u"sLIGHT_OFF");
    T.Row(u"sLIGHT_TransitionTo_STICKED", IE_Timer, InterestAnyValue, u"sLIGHT_STICKED");
    T.Row(u"sLIGHT_TransitionTo_HACKED", IE_Timer, InterestAnyValue, u"sLIGHT_HACKED");
    T.Row(u"sLIGHT_TransitionTo_DESTROYED", IE_Timer, InterestAnyValue, u"sLIGHT_DESTROYED");
    for (const char16_t* Transition : {u"sLIGHT_TransitionTo_ON", u"sLIGHT_TransitionTo_OFF",
                                       u"sLIGHT_TransitionTo_STICKED", u"sLIGHT_TransitionTo_HACKED",
                                       u"sLIGHT_TransitionTo_DESTROYED"})
        T.OnEnter(Transition, IA_SetTimer, 1);
    T.Bodies(u"sLIGHT_ON", On);
    T.Bodies(u"sLIGHT_TransitionTo_ON", ToOn);
    T.Bodies(u"sLIGHT_OFF", &BeginDark);
    T.Bodies(u"sLIGHT_TransitionTo_OFF", ToOff);
    T.Bodies(u"sLIGHT_STICKED", Sticked);
    T.Bodies(u"sLIGHT_TransitionTo_STICKED", ToSticked);
    T.Bodies(u"sLIGHT_HACKED", &BeginDark, &EndHacked);
    T.Bodies(u"sLIGHT_TransitionTo_HACKED", ToHacked);
    T.Bodies(u"sLIGHT_DESTROYED", &BeginDark);
    T.Bodies(u"sLIGHT_TransitionTo_DESTROYED", ToDestroyed);
    T.Finish();
}

void ALight::BindDeviceLists()
{
    // Every machine hears the light's messages itself.
    const TArray<FName>* Lists[] = {&aInputEvents0, &aInputEvents1, &aInputEvents2,
                                    &aInputEvents3, &aInputEvents4, &aInputEvents5};
    for (int32_t Key : {5, 3, 2, 4, 0, 1})
    {
        // The list's index is the key it is bound under and the message value the table rows test:
        // names in aInputEvents4 give message 4, which sticks the light.
        BindReceiveList(this, Lists[Key], Key);
        if (!IsDeviceAuthority(this))
            AActor::AddNamedEventListeners(*Lists[Key], this, Key);
    }
}

void ALight::BeginDevice()
{
    // The sprite the editor draws for a light is not shown in play.
    if (GetDrawType() == 1)
        SetDrawType(0);
    ResetLight();
}

void ALight::RestoreInitialLight()
{
    if (!bInitialLightSaved)
    {
        // The level's light as placed: kept once, restored on every reset.
        InitialLight = msLight;
        bInitialLightSaved = true;
    }
    // The current flags survive the copy back, apart from LF_LightChanged: that bit stays only if
    // it is set both now and in the saved light.
    const uint32_t OwnFlags = msLight.LightFlags;
    msLight = InitialLight;
    msLight.LightFlags = (OwnFlags & ~LF_LightChanged) | (OwnFlags & InitialLight.LightFlags & LF_LightChanged);
    // The base comes from the restored light. Taken from a light dimmed to 0.66, it would make
    // later levels too dark.
    fBaseBrightness = msLight.LightMultiplier;
}

void ALight::ResetLight()
{
    RestoreInitialLight();
    fLevelPercent = 100.0f;
    m_CurrentCurve = nullptr;
    fCurvePosition = 0.0f;
    msLight.LightMultiplier = fBaseBrightness;
    msLight.LightFlags |= LF_LightChanged;
}

// A state change starts its curve from the beginning. A transition gets its duration even when
// LightCurveFlags turns curves off; the level is then steady for that time.
void ALight::ApplyLevel(UObject* Curve, float Percent, bool bTransition)
{
    m_CurrentCurve = Curve;
    fLevelPercent = Percent;
    fCurvePosition = 0.0f;
    if (bTransition)
        TimerDelay = LightCurveLength(Curve);
    // With a playable curve the brightness is left alone, since UpdateLight sets it from the
    // curve; writing Percent as well could show a jump before the curve starts.
    if ((LightCurveFlags & LCF_UseCurves) && UsableCurve(Curve))
        return;
    msLight.LightMultiplier = fBaseBrightness * Percent * 0.01f;
    msLight.LightFlags |= LF_LightChanged;
}

void ALight::TickScriptAndTimers(float DeltaSeconds)
{
    // The state and its timer as every point has them, then the update.
    TDevice<AInterestPoint>::TickScriptAndTimers(DeltaSeconds);
    // The base tick can change the state, and with it the curve, before the update reads it; the
    // light may also be deleted by then.
    if (!IsBeingDeleted())
        UpdateLight(DeltaSeconds);
}

void ALight::UpdateLight(float DeltaSeconds)
{
    if (ColorCurveFlags & CCF_UseColorCurves)
    {
        const float Time = DeviceLevelTime(this) - fColorCurveStartTime;
        UObject* Curves[] = {m_CurveColorByte0, m_CurveColorByte1, m_CurveColorByte2};
        // Curve 0 drives blue, 1 green and 2 red; a byte without a usable curve keeps its value.
        uint8_t* Bytes[] = {&msLight.LightColor.B, &msLight.LightColor.G, &msLight.LightColor.R};
        for (int32_t I = 0; I < 3; ++I)
            if (const UCurve* Curve = UsableCurve(Curves[I]))
            {
                // The curve value is cut to a whole number and clamped before it is narrowed, so
                // 300.7 gives 255 instead of wrapping to 44.
                const float Length = LightCurveLength(Curves[I]);
                *Bytes[I] = uint8_t(std::clamp(int32_t(CurveAt(Curve, std::fmod(Time, Length))), 0, 255));
            }
    }
    float Percent = 0.0f;
    // The fixed level wins over a curve and over what ApplyLevel set, on each tick.
    if (LightCurveFlags & LCF_UseFixedLevel)
        Percent = fFixedLevel;
    else if (const UCurve* Curve = (LightCurveFlags & LCF_UseCurves) ? UsableCurve(m_CurrentCurve) : nullptr)
    {
        const float Length = LightCurveLength(m_CurrentCurve);
        fCurvePosition += DeltaSeconds;
        // The curve repeats while its state lasts: with a length of 3.0, position 3.2 becomes 0.2.
        // The position counts from 0, so the curve's own start is added below: points from 2.0 to
        // 5.0 are then read at 2.2.
        if (fCurvePosition > Length)
            fCurvePosition = std::fmod(fCurvePosition, Length);
        float Start = 0.0f, End = 0.0f;
        Curve->GetTimeRange(Start, End);
        Percent = CurveAt(Curve, Start + fCurvePosition);
    }
    else
        return;
    const float Brightness = fBaseBrightness * Percent * 0.01f;
    if (Brightness != msLight.LightMultiplier)
    {
        msLight.LightMultiplier = Brightness;
        msLight.LightFlags |= LF_LightChanged;
    }
}

const FNativeFunctionRow* GetLightNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
