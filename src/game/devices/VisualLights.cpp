/*
 * Defines three light fixtures as state machines: an unshootable one, a simpler on/off one and one
 * that shots can stick or destroy. A message or a shot normally leads to a transition state, whose
 * body starts a curve and mostly a sound; the timer set on entering it then leads to the settled
 * state, whose body sets the level, the decorations and the light references. Two templates,
 * Settle and Transit, supply these bodies for all three classes. The keys in each BuildTables must
 * agree with those in the class's BindDeviceLists, since a list is reached only through its key.
 */
#include "game/devices/VisualLights.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/collision/Primitive.h"
#include "game/devices/DeviceSounds.h"
#include "game/versus/EvolutionManager.h"

MG_IMPLEMENT_CLASS(AVisualLight_Unshootable)
MG_IMPLEMENT_CLASS(AVisualLight_Alternative)
MG_IMPLEMENT_CLASS(AVisualLight)

namespace
{
// A settled state: its level, its decorations and its light references.
template <class T, UObject* T::*Curve, int Value, TArray<FDecorationTemplate> T::*Decorations, bool bLightsOn>
void Settle(AInterestPoint* Device, float)
{
    T* F = static_cast<T*>(Device);
    // A null member pointer must not be applied to an object, so states without a curve take the
    // other branch at compile time and pass a null curve.
    if constexpr (Curve != nullptr)
        F->SetVisualState(F->*Curve, Value, false);
    else
        F->SetVisualState(nullptr, Value, false);
    F->SetDecorations(F->*Decorations);
    F->EnableLightRefs(bLightsOn);
}
// A transition: its curve (and duration) and its sound.
template <class T, UObject* T::*Curve, int Value, bool bDuration, UObject* T::*Sound>
void Transit(AInterestPoint* Device, float)
{
    T* F = static_cast<T*>(Device);
    // Only the visual state and the sound are handled here. Decorations and light references are
    // left to the settled body, so a transition cut short by another one never reaches those of
    // the state it was heading for.
    F->SetVisualState(F->*Curve, Value, bDuration);
    // The transitions to repaired pass no sound and skip this call.
    if constexpr (Sound != nullptr)
        PlayDeviceSound(F, F->*Sound);
}

template <class T>
void execFixturePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* F = Cast<T>(Object))
        F->StartDevice();
}

using U = AVisualLight_Unshootable;
using A = AVisualLight_Alternative;
// The arguments are the class, the curve, the level, the decorations and whether the light
// references are on. On and repaired share curve and level 1, and differ in their decorations
// alone.
constexpr FDeviceBody UOn = &Settle<U, &U::m_CurveOn, 1, &U::DecorationsOn, true>;
constexpr FDeviceBody URepaired = &Settle<U, &U::m_CurveOn, 1, &U::DecorationsRepaired, true>;
// Off and hacked are both dark: no curve, level 0, references off. Again only the decorations tell
// them apart.
constexpr FDeviceBody UOff = &Settle<U, nullptr, 0, &U::DecorationsOff, false>;
constexpr FDeviceBody UHacked = &Settle<U, nullptr, 0, &U::DecorationsHacked, false>;
constexpr FDeviceBody UToOn = &Transit<U, &U::m_CurveToOn, 1, true, &U::m_SoundOn>;
constexpr FDeviceBody UToOff = &Transit<U, &U::m_CurveToOff, 0, true, &U::m_SoundOff>;
// The hack's transition keeps the duration the previous change left.
constexpr FDeviceBody UToHacked = &Transit<U, &U::m_CurveToHacked, 0, false, &U::m_SoundHacked>;
constexpr FDeviceBody UToRepaired = &Transit<U, &U::m_CurveToRepaired, 1, true, nullptr>;
constexpr FDeviceBody AOn = &Settle<A, &A::m_CurveOn, 1, &A::DecorationsOn, true>;
constexpr FDeviceBody AOff = &Settle<A, nullptr, 0, &A::DecorationsOff, false>;
constexpr FDeviceBody AToOn = &Transit<A, &A::m_CurveToOn, 1, true, &A::m_SoundOn>;
constexpr FDeviceBody AToOff = &Transit<A, &A::m_CurveToOff, 0, true, &A::m_SoundOff>;

using V = AVisualLight;
constexpr FDeviceBody VOn = &Settle<V, &V::m_CurveOn, 1, &V::DecorationsOn, true>;
constexpr FDeviceBody VOff = &Settle<V, nullptr, 0, &V::DecorationsOff, false>;
// Unlike the other dark states at level 0, the sticked one has a curve of its own while settled.
constexpr FDeviceBody VSticked = &Settle<V, &V::m_CurveSticked, 0, &V::DecorationsSticked, false>;
constexpr FDeviceBody VHacked = &Settle<V, nullptr, 0, &V::DecorationsHacked, false>;
constexpr FDeviceBody VRepaired = &Settle<V, &V::m_CurveOn, 1, &V::DecorationsRepaired, true>;
// A destroyed light shows its hacked mesh.
constexpr FDeviceBody VDestroyed = &Settle<V, nullptr, 2, &V::DecorationsDestroyed, false>;
constexpr FDeviceBody VToOn = &Transit<V, &V::m_CurveToOn, 1, true, &V::m_SoundOn>;
constexpr FDeviceBody VToOff = &Transit<V, &V::m_CurveToOff, 0, true, &V::m_SoundOff>;
constexpr FDeviceBody VToSticked = &Transit<V, &V::m_CurveToSticked, 0, true, &V::m_SoundSticked>;
// Here the hack's transition does pass the duration flag, unlike the unshootable fixture's.
constexpr FDeviceBody VToHacked = &Transit<V, &V::m_CurveToHacked, 0, true, &V::m_SoundHacked>;
constexpr FDeviceBody VToRepaired = &Transit<V, &V::m_CurveToRepaired, 1, true, nullptr>;
// The level is already 2 during the transition, the same as in the settled destroyed state, so it
// does not change again when the timer fires.
constexpr FDeviceBody VToDestroyed = &Transit<V, &V::m_CurveToDestroyed, 2, true, &V::m_SoundDestroyed>;

// The state names inside these strings are the ones the BuildTables functions register, so
// renaming a state means changing both places.
const FNativeFunctionRow Rows[] = {
    {2525, &execFixturePostNetBeginPlay<V>, u"AVisualLight", u"execPostNetBeginPlay"},
    {2510, &ExecDeviceBody<V, VOn>, u"AVisualLight", u"execsVLIGHT_ON_BeginState"},
    {2511, &ExecDeviceBody<V, VOff>, u"AVisualLight", u"execsVLIGHT_OFF_BeginState"},
    {2528, &ExecDeviceBody<V, VSticked>, u"AVisualLight", u"execsVLIGHT_STICKED_BeginState"},
    {2529, &ExecDeviceBody<V, VHacked>, u"AVisualLight", u"execsVLIGHT_HACKED_BeginState"},
    {2530, &ExecDeviceBody<V, VRepaired>, u"AVisualLight", u"execsVLIGHT_REPAIRED_BeginState"},
    {2512, &ExecDeviceBody<V, VDestroyed>, u"AVisualLight", u"execsVLIGHT_DESTROYED_BeginState"},
    {3271, &ExecDeviceBody<V, VToOn>, u"AVisualLight", u"execsVLIGHT_TransitionTo_ON_BeginState"},
    {3272, &ExecDeviceBody<V, VToOff>, u"AVisualLight", u"execsVLIGHT_TransitionTo_OFF_BeginState"},
    {3273, &ExecDeviceBody<V, VToSticked>, u"AVisualLight", u"execsVLIGHT_TransitionTo_STICKED_BeginState"},
    {3274, &ExecDeviceBody<V, VToHacked>, u"AVisualLight", u"execsVLIGHT_TransitionTo_HACKED_BeginState"},
    {3275, &ExecDeviceBody<V, VToRepaired>, u"AVisualLight", u"execsVLIGHT_TransitionTo_REPAIRED_BeginState"},
    {3276, &ExecDeviceBody<V, VToDestroyed>, u"AVisualLight", u"execsVLIGHT_TransitionTo_DESTROYED_BeginState"},
    {2813, &execFixturePostNetBeginPlay<U>, u"AVisualLight_Unshootable", u"execPostNetBeginPlay"},
    {2814, &ExecDeviceBody<U, UOn>, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_ON_BeginState"},
    {2815, &ExecDeviceBody<U, UOff>, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_OFF_BeginState"},
    {2816, &ExecDeviceBody<U, UHacked>, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_HACKED_BeginState"},
    {2817, &ExecDeviceBody<U, URepaired>, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_REPAIRED_BeginState"},
    {3289, &ExecDeviceBody<U, UToOn>, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_TransitionTo_ON_BeginState"},
    {3290, &ExecDeviceBody<U, UToOff>, u"AVisualLight_Unshootable", u"execsVLIGHTUSHOOT_TransitionTo_OFF_BeginState"},
    {3291, &ExecDeviceBody<U, UToHacked>, u"AVisualLight_Unshootable",
     u"execsVLIGHTUSHOOT_TransitionTo_HACKED_BeginState"},
    {3292, &ExecDeviceBody<U, UToRepaired>, u"AVisualLight_Unshootable",
     u"execsVLIGHTUSHOOT_TransitionTo_REPAIRED_BeginState"},
    {2807, &execFixturePostNetBeginPlay<A>, u"AVisualLight_Alternative", u"execPostNetBeginPlay"},
    {2808, &ExecDeviceBody<A, AOn>, u"AVisualLight_Alternative", u"execsVLIGHTALT_ON_BeginState"},
    {2809, &ExecDeviceBody<A, AOff>, u"AVisualLight_Alternative", u"execsVLIGHTALT_OFF_BeginState"},
    {3293, &ExecDeviceBody<A, AToOn>, u"AVisualLight_Alternative", u"execsVLIGHTALT_TransitionTo_ON_BeginState"},
    {3294, &ExecDeviceBody<A, AToOff>, u"AVisualLight_Alternative", u"execsVLIGHTALT_TransitionTo_OFF_BeginState"},
};
} // namespace

// ---------------------------------------------------------------------------
// The unshootable fixture

void AVisualLight_Unshootable::BuildTables()
{
    // Input keys 0 to 3 ask for on, off, hacked and repaired; output keys 4 to 7 report the same
    // four in that order. For example, message 1 in the on state leads to the transition to off,
    // the timer then leads to off, and entering off sends output 5.
    FDeviceClassTables& T = Tables();
    T.Reset();
    const char16_t* On = u"sVLIGHTUSHOOT_ON";
    const char16_t* Off = u"sVLIGHTUSHOOT_OFF";
    const char16_t* Hacked = u"sVLIGHTUSHOOT_HACKED";
    const char16_t* Repaired = u"sVLIGHTUSHOOT_REPAIRED";
    const char16_t* ToOn = u"sVLIGHTUSHOOT_TransitionTo_ON";
    const char16_t* ToOff = u"sVLIGHTUSHOOT_TransitionTo_OFF";
    const char16_t* ToHacked = u"sVLIGHTUSHOOT_TransitionTo_HACKED";
    const char16_t* ToRepaired = u"sVLIGHTUSHOOT_TransitionTo_REPAIRED";
    T.States({ToOn, On, Off, Hacked, Repaired, ToOff, ToHacked, ToRepaired});
    T.Events({3, 2, 0, 1}, {}, {}, {}, {}, true);
    T.Outputs({4, 5, 6, 7});
    // Lit states (on, repaired and the transitions to them) switch off or get hacked.
    for (const char16_t* Lit : {On, Repaired, ToOn, ToRepaired})
    {
        T.Row(Lit, IE_SMS, 1, ToOff);
        T.Row(Lit, IE_SMS, 2, ToHacked);
    }
    // The transition to off counts as dark already, so message 0 can turn it round before off is
    // reached; output 5 is then not sent. There is no row for message 1, as the fixture is off or
    // on its way there.
    for (const char16_t* Dark : {Off, ToOff})
    {
        T.Row(Dark, IE_SMS, 0, ToOn);
        T.Row(Dark, IE_SMS, 2, ToHacked);
        T.Row(Dark, IE_SMS, 3, ToRepaired);
    }
    // A hacked fixture can only be repaired: messages 0 and 1 have no row here, so switching it
    // does not undo the hack.
    for (const char16_t* Hack : {Hacked, ToHacked})
        T.Row(Hack, IE_SMS, 3, ToRepaired);
    // The timer is the normal way out of a transition. Each of these rows relies on the timer
    // action set on entry further down; a new transition needs both, or it would not settle by
    // itself.
    T.Row(ToOn, IE_Timer, InterestAnyValue, On);
    T.Row(ToOff, IE_Timer, InterestAnyValue, Off);
    T.Row(ToHacked, IE_Timer, InterestAnyValue, Hacked);
    T.Row(ToRepaired, IE_Timer, InterestAnyValue, Repaired);
    // Outputs hang on the settled states, so listeners hear of a change once it is complete and
    // not when it begins.
    T.OnEnter(On, IA_SendEvents, 4);
    T.OnEnter(Off, IA_SendEvents, 5);
    T.OnEnter(Hacked, IA_SendEvents, 6);
    T.OnEnter(Repaired, IA_SendEvents, 7);
    for (const char16_t* Transition : {ToOn, ToOff, ToHacked, ToRepaired})
        T.OnEnter(Transition, IA_SetTimer, 1);
    T.Bodies(On, UOn);
    T.Bodies(Repaired, URepaired);
    T.Bodies(Off, UOff);
    T.Bodies(Hacked, UHacked);
    T.Bodies(ToOn, UToOn);
    T.Bodies(ToOff, UToOff);
    T.Bodies(ToHacked, UToHacked);
    T.Bodies(ToRepaired, UToRepaired);
    T.Finish();
}

void AVisualLight_Unshootable::BindDeviceLists()
{
    // The order of these calls differs from the numbering, but each list carries the key that
    // BuildTables gives its event.
    BindReceiveList(this, &aInputEvents3, 3);
    BindReceiveList(this, &aInputEvents2, 2);
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindSendList(this, &aOutputOn, 4);
    BindSendList(this, &aOutputOff, 5);
    BindSendList(this, &aOutputHacked, 6);
    BindSendList(this, &aOutputRepaired, 7);
}

void AVisualLight_Unshootable::BeginDevice()
{
    StartFixture(aOutputOn);
}

// ---------------------------------------------------------------------------
// The alternative fixture

void AVisualLight_Alternative::BuildTables()
{
    // With only on and off to reach, each transition can be reversed by the opposite message. If
    // message 0 comes in the off state and message 1 follows before the timer, the fixture goes
    // back through the transition to off and sends output 3, without having sent 2.
    FDeviceClassTables& T = Tables();
    T.Reset();
    const char16_t* On = u"sVLIGHTALT_ON";
    const char16_t* Off = u"sVLIGHTALT_OFF";
    const char16_t* ToOn = u"sVLIGHTALT_TransitionTo_ON";
    const char16_t* ToOff = u"sVLIGHTALT_TransitionTo_OFF";
    T.States({On, Off, ToOn, ToOff});
    T.Events({0, 1}, {}, {}, {}, {}, true);
    T.Outputs({2, 3});
    T.Row(On, IE_SMS, 1, ToOff);
    T.Row(Off, IE_SMS, 0, ToOn);
    T.Row(ToOn, IE_SMS, 1, ToOff);
    T.Row(ToOn, IE_Timer, InterestAnyValue, On);
    T.Row(ToOff, IE_SMS, 0, ToOn);
    T.Row(ToOff, IE_Timer, InterestAnyValue, Off);
    T.OnEnter(On, IA_SendEvents, 2);
    T.OnEnter(Off, IA_SendEvents, 3);
    T.OnEnter(ToOn, IA_SetTimer, 1);
    T.OnEnter(ToOff, IA_SetTimer, 1);
    T.Bodies(On, AOn);
    T.Bodies(Off, AOff);
    T.Bodies(ToOn, AToOn);
    T.Bodies(ToOff, AToOff);
    T.Finish();
}

void AVisualLight_Alternative::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindSendList(this, &aOutputOn, 2);
    BindSendList(this, &aOutputOff, 3);
}

void AVisualLight_Alternative::BeginDevice()
{
    StartFixture(aOutputOn);
}

// ---------------------------------------------------------------------------
// The shootable fixture

void AVisualLight::BuildTables()
{
    // Input keys 0 to 4 ask for on, off, hacked, repaired and sticked, and two damage events stand
    // beside them. Outputs use keys 5 to 10 and are sent on entering a transition, whereas the
    // other two fixtures send theirs on entering the settled state.
    FDeviceClassTables& T = Tables();
    T.Reset();
    const char16_t* On = u"sVLIGHT_ON";
    const char16_t* Off = u"sVLIGHT_OFF";
    const char16_t* Sticked = u"sVLIGHT_STICKED";
    const char16_t* Hacked = u"sVLIGHT_HACKED";
    const char16_t* Repaired = u"sVLIGHT_REPAIRED";
    const char16_t* Destroyed = u"sVLIGHT_DESTROYED";
    const char16_t* ToOn = u"sVLIGHT_TransitionTo_ON";
    const char16_t* ToOff = u"sVLIGHT_TransitionTo_OFF";
    const char16_t* ToSticked = u"sVLIGHT_TransitionTo_STICKED";
    const char16_t* ToHacked = u"sVLIGHT_TransitionTo_HACKED";
    const char16_t* ToRepaired = u"sVLIGHT_TransitionTo_REPAIRED";
    const char16_t* ToDestroyed = u"sVLIGHT_TransitionTo_DESTROYED";
    T.States({ToOn, On, ToOff, Off, ToSticked, Sticked, ToHacked, Hacked, ToRepaired, Repaired, ToDestroyed, Destroyed});
    T.Events({3, 2, 4, 0, 1}, {}, {ShootableDamage_Stick, ShootableDamage_Destroy}, {}, {}, true);
    T.Outputs({5, 6, 7, 8, 9, 10});
    // Lit (on, repaired) and dark (off) states and their transitions.
    for (const char16_t* Open : {ToOn, On, ToOff, Off, ToRepaired, Repaired})
    {
        // This compares pointers, not text. It works because the loop copies the very pointers
        // held in the variables above; a name built elsewhere would need a real string comparison.
        const bool bDark = Open == ToOff || Open == Off;
        if (bDark)
        {
            T.Row(Open, IE_SMS, 0, ToOn);
            T.Row(Open, IE_SMS, 3, ToRepaired);
        }
        else
            T.Row(Open, IE_SMS, 1, ToOff);
        // These four rows hold for lit and dark alike, so a fixture that is off can still be
        // hacked, stuck or shot out.
        T.Row(Open, IE_SMS, 2, ToHacked);
        T.Row(Open, IE_SMS, 4, ToSticked);
        T.Row(Open, IE_Damage, ShootableDamage_Stick, ToSticked);
        T.Row(Open, IE_Damage, ShootableDamage_Destroy, ToDestroyed);
    }
    // From here a hack or a destroying shot leads straight to the settled state, passing over the
    // transition with its curve, sound, timer and output. Repair still goes through its transition
    // and sends output 8.
    for (const char16_t* Stuck : {ToSticked, Sticked})
    {
        T.Row(Stuck, IE_SMS, 2, Hacked);
        T.Row(Stuck, IE_SMS, 3, ToRepaired);
        T.Row(Stuck, IE_Damage, ShootableDamage_Destroy, Destroyed);
    }
    // Neither a stick message nor a sticking shot has a row here: a hacked fixture leaves that
    // condition only by repair or destruction.
    for (const char16_t* Hack : {ToHacked, Hacked})
    {
        T.Row(Hack, IE_SMS, 3, ToRepaired);
        T.Row(Hack, IE_Damage, ShootableDamage_Destroy, Destroyed);
    }
    const char16_t* Settles[][2] = {{ToOn, On},         {ToOff, Off},           {ToSticked, Sticked},
                                    {ToHacked, Hacked}, {ToRepaired, Repaired}, {ToDestroyed, Destroyed}};
    // The entries run parallel to the pairs above, not in numerical order, because the send lists
    // are bound in another order. The third pair is sticked, whose list is fifth in
    // BindDeviceLists and so has key 5 + 4 = 9; hacked is fourth here but third there, giving 7.
    // Reordering either array means reordering this one.
    const int32_t Outputs[] = {5, 6, 9, 7, 8, 10};
    for (int32_t I = 0; I < 6; ++I)
    {
        // This timer row is the only one leading out of the transition to destroyed, and no row
        // starts from destroyed itself, so no message, shot or timer brings the fixture back.
        T.Row(Settles[I][0], IE_Timer, InterestAnyValue, Settles[I][1]);
        T.OnEnter(Settles[I][0], IA_SendEvents, Outputs[I]);
        T.OnEnter(Settles[I][0], IA_SetTimer, 1);
    }
    T.Bodies(On, VOn);
    T.Bodies(Off, VOff);
    T.Bodies(Sticked, VSticked);
    T.Bodies(Hacked, VHacked);
    T.Bodies(Repaired, VRepaired);
    T.Bodies(Destroyed, VDestroyed);
    T.Bodies(ToOn, VToOn);
    T.Bodies(ToOff, VToOff);
    T.Bodies(ToSticked, VToSticked);
    T.Bodies(ToHacked, VToHacked);
    T.Bodies(ToRepaired, VToRepaired);
    T.Bodies(ToDestroyed, VToDestroyed);
    T.Finish();
}

void AVisualLight::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    // The base constructor runs first, and the collision flag is then added with an OR, which
    // keeps the flags already set on the default object.
    AInterestPoint::StaticConstructor(DefaultObject);
    // A fixture that a shot puts out is met by the guns' traces.
    static_cast<AVisualLight*>(DefaultObject)->msCollision.CollisionFlags |= CF_CollideActors;
    FDeviceProperties(DefaultObject, StaticClass())
        .Names(u"aInputEvents0", &AVisualLight::aInputEvents0)
        .Names(u"aInputEvents1", &AVisualLight::aInputEvents1)
        .Names(u"aInputEvents2", &AVisualLight::aInputEvents2)
        .Names(u"aInputEvents3", &AVisualLight::aInputEvents3)
        .Names(u"aInputEvents4", &AVisualLight::aInputEvents4)
        .Events(u"aOutputToOn", &AVisualLight::aOutputToOn)
        .Events(u"aOutputToOff", &AVisualLight::aOutputToOff)
        .Events(u"aOutputToHacked", &AVisualLight::aOutputToHacked)
        .Events(u"aOutputToRepaired", &AVisualLight::aOutputToRepaired)
        .Events(u"aOutputToSticked", &AVisualLight::aOutputToSticked)
        .Events(u"aOutputToDestroyed", &AVisualLight::aOutputToDestroyed)
        // The meshes its states show (a map gives a fixture its own).
        .Object(u"m_MeshOn", &AVisualLights::m_MeshOn)
        .Object(u"m_MeshOff", &AVisualLights::m_MeshOff)
        .Object(u"m_MeshHacked", &AVisualLights::m_MeshHacked);
}

void AVisualLight::BindDeviceLists()
{
    // The position in the array is the input key, so the order must follow the numbering of the
    // lists.
    const TArray<FName>* Inputs[] = {&aInputEvents0, &aInputEvents1, &aInputEvents2, &aInputEvents3, &aInputEvents4};
    for (int32_t Key = 0; Key < 5; ++Key)
        BindReceiveList(this, Inputs[Key], Key);
    // The position plus 5 is the output key: on 5, off 6, hacked 7, repaired 8, sticked 9,
    // destroyed 10. BuildTables counts on exactly these numbers.
    const TArray<FTimedEvent>* Outputs[] = {&aOutputToOn,       &aOutputToOff,     &aOutputToHacked,
                                            &aOutputToRepaired, &aOutputToSticked, &aOutputToDestroyed};
    for (int32_t I = 0; I < 6; ++I)
        BindSendList(this, Outputs[I], 5 + I);
}

void AVisualLight::BeginDevice()
{
    StartFixture(aOutputToOn);
}

int32_t AVisualLight::MapDamageToEvent(int32_t, AActor* Instigator, const FVector&, const FVector&, uint8_t DamageType,
                                       int32_t)
{
    // Damage types 4 and 5 stick the fixture and return before the statistic is touched; every
    // other type ends in the destroy event below.
    if (DamageType == 4 || DamageType == 5)
        return ShootableDamage_Stick;
    // The state check keeps shots at an already destroyed fixture out of the count. The destroy
    // event is returned all the same, and the table, having no row for it in that state, makes
    // nothing of it.
    if (Instigator && GetCurrentStateName() != FName(u"sVLIGHT_DESTROYED"))
    {
        AController* Controller = Cast<AController>(Instigator);
        // The instigator may be the controller itself or the pawn it drives, so the pawn's
        // controller is looked up only when the first cast fails. The count goes up only if an
        // evolution manager is found for the result.
        if (!Controller)
            if (auto* Pawn = Cast<APawn>(Instigator))
                Controller = Pawn->Controller;
        if (AEvolutionManager* Evolution = EvolutionManagerOf(Controller))
            Evolution->IncrementStatGroupF(ShootableStat_ShotOut);
    }
    return ShootableDamage_Destroy;
}

bool AVisualLight::IsValidDeviceTarget()
{
    // Only the settled lit states make a target. A fixture that is off or in a transition is
    // refused here, although the table still lets damage act on it.
    const FName State = GetCurrentStateName();
    return State == FName(u"sVLIGHT_ON") || State == FName(u"sVLIGHT_REPAIRED");
}

const FNativeFunctionRow* GetVisualLightNativeRows(int32_t& Count)
{
    // The count comes from the array itself, so added rows are included without further change.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
