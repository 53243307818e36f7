/*
 * Runs a console that can be put in system error, hacked, shut down, repaired and reset, as a
 * table-driven state machine. BuildTables gives the transitions and ties each state to its bodies;
 * messages, interactions, timers and accumulated hack time become events that pick the next row.
 * The enter bodies set looks, sounds, offers and timer lengths, while the tick bodies watch the
 * hack and step the damage look up or down. iVisualPhase links them: -1 is undamaged, 0 to 2 are
 * the damage steps and 3 is off. Gameplay decisions and effect actors are left to the authority,
 * while skins, lights and animations are updated without that check.
 */
#include "game/devices/ECC.h"

#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/level/Level.h"
#include "game/actors/MessageManager.h"
#include "game/devices/DeviceSounds.h"
#include "game/actors/SmallActors.h"
#include "game/versus/EvolutionManager.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cstring>

MG_IMPLEMENT_CLASS(AECC)

namespace
{
const FNativeMember ECCMembers[] = {
    MG_NATIVE_MEMBER(AECC, iOutputEventCount, u"iOutputEventCount"),
    MG_NATIVE_MEMBER(AECC, iErrorMessageCount, u"iErrorMessageCount"),
    MG_NATIVE_MEMBER(AECC, iVisualPhase, u"iVisualPhase"),
    MG_NATIVE_MEMBER(AECC, iHackTimeNeeded, u"iHackTimeNeeded"),
    MG_NATIVE_MEMBER(AECC, iRepairTime, u"iRepairTime"),
    MG_NATIVE_MEMBER(AECC, iShutDownTime, u"iShutDownTime"),
    MG_NATIVE_MEMBER(AECC, iResetTime, u"iResetTime"),
    MG_NATIVE_MEMBER(AECC, fRepairTimeLeft, u"fRepairTimeLeft"),
    MG_NATIVE_MEMBER(AECC, fRepairTimeShown, u"fRepairTimeShown"),
    MG_NATIVE_MEMBER(AECC, fLastHackTime, u"fLastHackTime"),
    MG_NATIVE_MEMBER(AECC, fHackTime, u"fHackTime"),
};

// Found by name once, in BuildReplicationList. The separate flag remembers that the search was
// made, so a property that was not found is not searched for again on each call.
UProperty* GECCHackTimeProperty = nullptr;
bool GECCHackTimeLookedUp = false;

constexpr FColor Green(0, 255, 0);
constexpr FColor Red(255, 0, 0);
constexpr FColor Yellow(255, 255, 0);
constexpr FColor StatusColour(255, 128, 0);

// The phase animations' play flags: held on the last frame while hacked,
// looping while repaired or shown normal, played once when switched off.
constexpr int32_t HackAnimFlags = 257;
constexpr int32_t LoopAnimFlags = 289;
constexpr int32_t OffAnimFlags = 256;

// A state timer: a zero duration ends at the next tick instead of never.
constexpr float ShortestTimer = 0.001f;
// Negative durations are raised to the same minimum, so the result is above zero whatever the
// map's settings hold.
float TimerFor(float Seconds)
{
    return std::max(Seconds, ShortestTimer);
}

// The cast is unchecked: it relies on these bodies being registered for AECC alone, in BuildTables
// and in Rows.
AECC* Ecc(AInterestPoint* Device)
{
    return static_cast<AECC*>(Device);
}

// Also used by sECC_ON: a hack is not started from an offer but from hack time arriving through
// AddHackTime, which TickOn notices.
void OfferNothing(AECC* E)
{
    OfferInteraction(E, ECCInteraction_Hack, false);
    OfferInteraction(E, ECCInteraction_Repair, false);
    OfferInteraction(E, ECCInteraction_HackComplete, false);
}
void OfferRepairOnly(AECC* E)
{
    OfferInteraction(E, ECCInteraction_Hack, false);
    OfferInteraction(E, ECCInteraction_HackComplete, false);
    OfferInteraction(E, ECCInteraction_Repair, true);
}

// Leaves iVisualPhase alone; the ticks of the two states that use this look set it to -1. The
// animation length is a whole-number third of the repair time, so 10 seconds give 3, not 3.33.
void NormalLook(AECC* E)
{
    if (IsDeviceAuthority(E))
        for (int32_t Slot = 0; Slot < 3; ++Slot)
            E->DestroyEffect(Slot);
    E->ApplySkins(E->aSkinsNormal);
    E->SetIndicatorColours(Green, Green, Green);
    E->SetStatusLight(E->fStatusLightOnValue);
    E->PlayPhaseAnim(E->AnimPhase0, LoopAnimFlags, float(E->iRepairTime / 3));
}

// Called with bAllEffects false when the shutdown starts, which adds just the last effect, and
// with true once the console is off, which fills the remaining slots and plays the off animation.
// SpawnEffect skips occupied slots, so the second call does not double what the hack or the
// shutdown already spawned.
void OffLook(AECC* E, bool bAllEffects)
{
    E->iVisualPhase = 3;
    E->ApplySkins(E->aSkinsOff);
    E->SetIndicatorColours(Red, Red, Red);
    E->SetStatusLight(E->fStatusLightOffValue);
    if (bAllEffects)
        E->PlayPhaseAnim(E->AnimPhase2, OffAnimFlags, 0.0f);
    // Skins and lights above are set on clients too; the effects are actors and are spawned by the
    // authority alone.
    if (!IsDeviceAuthority(E))
        return;
    if (bAllEffects)
        for (int32_t Slot = 0; Slot < 3; ++Slot)
            E->SpawnEffect(Slot);
    else
        E->SpawnEffect(2);
}

// Switch chooses the announcement: 5 when a shutdown begins, 6 when a reset begins.
void Alarm(AECC* E, uint8_t Switch)
{
    if (!IsDeviceAuthority(E))
        return;
    UObject* Alarm = UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"LocalMessage_Alarm", false);
    BroadcastToPlayerControllers(E, Alarm, Switch, 1, 9, 5.0f, nullptr, nullptr, nullptr, true);
}

// Hack time arrived within this tick (and some has arrived at all).
bool HackArrived(AECC* E, float DeltaSeconds)
{
    // Zero means that no hack time has arrived, so the first test keeps a level younger than one
    // tick from looking hacked. With a last arrival at 10.0 and a tick of 0.05, this holds until
    // level time 10.05 plus the tolerance.
    return E->fLastHackTime > 0.0f && E->fLastHackTime + DeltaSeconds + HackTimeTolerance >= DeviceLevelTime(E);
}

// Clearing both times throws away an unfinished hack: when the hacker stops and sECC_HACKING_ON
// falls back here, the next attempt starts from zero.
void BeginOn(AInterestPoint* Device, float)
{
    AECC* E = Ecc(Device);
    OfferNothing(E);
    E->fLastHackTime = 0.0f;
    E->fHackTime = 0.0f;
    NormalLook(E);
    E->PlayStateSounds(E->m_OnSound, E->m_OnSound2);
}
void TickOn(AInterestPoint* Device, float DeltaSeconds)
{
    AECC* E = Ecc(Device);
    // The -1 lets the first TickHacking show phase 0, which it does only from a negative phase,
    // and tells BeginResetting that there is no damage to undo.
    E->iVisualPhase = -1;
    if (IsDeviceAuthority(E) && HackArrived(E, DeltaSeconds))
        E->DispatchOwnEvent(IE_Custom, ECCInteraction_Hack);
}
void BeginOff(AInterestPoint* Device, float)
{
    AECC* E = Ecc(Device);
    OffLook(E, true);
    E->PlayStateSounds(E->m_OffSound, E->m_OffSound2);
    OfferRepairOnly(E);
}
// Shared by both hacking states. The look is not touched here, because TickHacking chooses it from
// the percentage.
void BeginQuiet(AInterestPoint* Device, float)
{
    OfferNothing(Ecc(Device));
}
void TickHacking(AInterestPoint* Device, float)
{
    AECC* E = Ecc(Device);
    if (IsDeviceAuthority(E))
    {
        // DispatchOwnEvent can change the state at once. Comparing the names afterwards stops this
        // tick from drawing a hacking phase over the look the new state has just set.
        const FName Before = E->GetCurrentStateName();
        // A hack lives on fresh hack time: if the last arrived at 20.0, Done is sent from 21.0 on
        // and the console goes back to sECC_ON or sECC_SYSTEM_ERROR.
        if (DeviceLevelTime(E) >= E->fLastHackTime + 1.0f)
            E->DispatchOwnEvent(IE_Done, InterestAnyValue);
        if (E->fHackTime >= float(E->iHackTimeNeeded))
            E->DispatchOwnEvent(IE_Custom, ECCInteraction_HackComplete);
        if (E->GetCurrentStateName() != Before)
            return;
    }
    // The fraction is cut off. With 30 seconds needed, 10 seconds give 33 and start phase 1, 20
    // seconds give 66 and start phase 2, and each phase animation is timed for 10 seconds.
    const int32_t Percent = int32_t(E->GetHackPercent());
    const float Seconds = float(E->iHackTimeNeeded / 3);
    // Each branch tests the stored phase as well, so a phase is applied once and never steps back
    // during a hack. A jump from 10 to 70 percent goes straight to phase 2 and leaves effect slot
    // 0 empty until OffLook fills it.
    if (Percent < 33 && E->iVisualPhase < 0)
    {
        E->iVisualPhase = 0;
        E->PlayPhaseAnim(E->AnimPhase0, HackAnimFlags, Seconds);
    }
    else if (Percent >= 33 && Percent < 66 && E->iVisualPhase < 1)
    {
        E->iVisualPhase = 1;
        E->PlayPhaseAnim(E->AnimPhase1, HackAnimFlags, Seconds);
        E->ApplySkins(E->aSkinsDamaged);
        E->SetIndicatorColours(Red, Green, Green);
        if (IsDeviceAuthority(E))
            E->SpawnEffect(0);
    }
    else if (Percent >= 66 && E->iVisualPhase < 2)
    {
        E->iVisualPhase = 2;
        E->PlayPhaseAnim(E->AnimPhase2, HackAnimFlags, Seconds);
        E->ApplySkins(E->aSkinsCritical);
        E->SetIndicatorColours(Red, Red, Green);
        if (IsDeviceAuthority(E))
            E->SpawnEffect(1);
    }
}
// Leave body of the hacking and repairing states. A state can end with no user attached, for
// example through a message, hence the test on InteractionUser.
void StopUserLoop(AInterestPoint* Device, float)
{
    if (IsDeviceAuthority(Device) && Device->InteractionUser)
        FScriptEventCall(Device->InteractionUser, FName(u"IpStopAnimLoop")).Call();
}
// Needs fRepairTimeLeft to be set already: EndShuttingDown does it on the way to sECC_OFF, and
// BeginRepairingError does it for the other repair. StateStartTime is the origin from which
// TickRepairing measures progress.
void BeginRepairingOff(AInterestPoint* Device, float)
{
    AECC* E = Ecc(Device);
    OfferNothing(E);
    E->TimerDelay = TimerFor(E->fRepairTimeLeft);
    E->StateStartTime = DeviceLevelTime(E);
    // A repair has begun, so the tally NotifySMS keeps of error messages starts again from zero.
    E->iErrorMessageCount = 0;
}
// The way into a system error does not pass through EndShuttingDown, so the full repair time is
// set here before the shared body reads it.
void BeginRepairingError(AInterestPoint* Device, float)
{
    AECC* E = Ecc(Device);
    E->fRepairTimeLeft = float(E->iRepairTime);
    BeginRepairingOff(Device, 0.0f);
}
// The repair look: as the repair progresses the ECC's phases go back down.
void TickRepairing(AInterestPoint* Device, float)
{
    AECC* E = Ecc(Device);
    const float Elapsed = DeviceLevelTime(E) - E->StateStartTime;
    if (IsDeviceAuthority(E))
        E->fRepairTimeShown = E->fRepairTimeLeft - Elapsed;
    // With 12 seconds to repair, 4 elapsed give 33 and 8 give 66. A zero duration counts as
    // finished, which also avoids dividing by zero.
    const int32_t Percent = E->fRepairTimeLeft > 0.0f ? int32_t(Elapsed * 100.0f / E->fRepairTimeLeft) : 100;
    const float Seconds = float(E->iRepairTime / 3);
    // Phase 3 comes from OffLook. A console repaired from a system error has had its phase set to
    // -1 by TickSystemError, so none of these branches match and it keeps its error look until the
    // reset is over.
    if (Percent < 33 && E->iVisualPhase == 3)
    {
        E->iVisualPhase = 2;
        E->PlayPhaseAnim(E->AnimPhase2, LoopAnimFlags, Seconds);
    }
    else if (Percent >= 33 && Percent < 66 && E->iVisualPhase > 1)
    {
        // Skins and lights here are one step worse than TickHacking pairs with the same phase
        // number. Effects go in reverse order: slot 2 now, slot 1 at phase 0, and slot 0 in
        // BeginResetting.
        E->iVisualPhase = 1;
        E->PlayPhaseAnim(E->AnimPhase1, LoopAnimFlags, Seconds);
        E->ApplySkins(E->aSkinsCritical);
        E->SetIndicatorColours(Red, Red, Green);
        if (IsDeviceAuthority(E))
            E->DestroyEffect(2);
    }
    else if (Percent >= 66 && E->iVisualPhase > 0)
    {
        E->iVisualPhase = 0;
        E->PlayPhaseAnim(E->AnimPhase0, LoopAnimFlags, Seconds);
        E->ApplySkins(E->aSkinsDamaged);
        E->SetIndicatorColours(Red, Green, Green);
        if (IsDeviceAuthority(E))
            E->DestroyEffect(1);
    }
}
void BeginResetting(AInterestPoint* Device, float)
{
    AECC* E = Ecc(Device);
    // A finished repair has already removed effects 2 and 1, so slot 0 is what remains. When a
    // message resets a console that is off, NormalLook clears the other slots on entering sECC_ON.
    if (E->iVisualPhase >= 0)
    {
        E->iVisualPhase = -1;
        E->ApplySkins(E->aSkinsNormal);
        E->SetIndicatorColours(Green, Green, Green);
        E->SetStatusLight(E->fStatusLightOnValue);
        if (IsDeviceAuthority(E))
            E->DestroyEffect(0);
    }
    E->PlayStateSounds(E->m_ResetSound, E->m_ResetSound2);
    OfferNothing(E);
    E->TimerDelay = TimerFor(float(E->iResetTime));
    E->fRepairTimeLeft = float(E->iRepairTime);
    Alarm(E, 6);
}
// Phase 3 means the console already looks off, as when message 1 reaches it in sECC_OFF; the look
// is then left as it is, but the sounds, timer and alarm still run.
void BeginShuttingDown(AInterestPoint* Device, float)
{
    AECC* E = Ecc(Device);
    if (E->iVisualPhase < 3)
        OffLook(E, false);
    E->PlayStateSounds(E->m_ShutDownSound, E->m_ShutDownSound2);
    OfferNothing(E);
    E->TimerDelay = TimerFor(float(E->iShutDownTime));
    Alarm(E, 5);
}
// Gives the coming sECC_OFF a full repair time, which BeginRepairingOff turns into its timer.
void EndShuttingDown(AInterestPoint* Device, float)
{
    Ecc(Device)->fRepairTimeLeft = float(Ecc(Device)->iRepairTime);
}
void BeginSystemError(AInterestPoint* Device, float)
{
    AECC* E = Ecc(Device);
    OfferRepairOnly(E);
    // NormalLook must come first: it removes leftover effects but also sets normal skins and green
    // lights, which the error skins and yellow lights then replace.
    NormalLook(E);
    E->ApplySkins(E->aSkinsError);
    E->SetIndicatorColours(Yellow, Yellow, Yellow);
}
// Clears the hack times here rather than in the enter body, so a console returning from an
// abandoned hack loses its progress on its first tick in this state.
void TickSystemError(AInterestPoint* Device, float DeltaSeconds)
{
    AECC* E = Ecc(Device);
    E->iVisualPhase = -1;
    if (IsDeviceAuthority(E) && HackArrived(E, DeltaSeconds))
        E->DispatchOwnEvent(IE_Custom, ECCInteraction_Hack);
    // Only when the hack did not start: the hacking state counts from what arrived.
    if (E->GetCurrentStateName() == FName(u"sECC_SYSTEM_ERROR"))
    {
        E->fLastHackTime = 0.0f;
        E->fHackTime = 0.0f;
    }
}

void execECCPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* E = Cast<AECC>(Object))
    {
        E->ComputeInteractionLocation();
        E->StartDevice();
    }
}
void execECConSMS(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // Parameters are read in order, so the unused name has to be consumed before the message
    // number can be reached.
    P.Get<FName>();
    const int32_t Id = P.Get<int32_t>();
    if (auto* E = Cast<AECC>(Object))
        E->NotifySMS(Id);
}

// The same bodies are attached to the same states in BuildTables. A body replaced in one place has
// to be replaced in the other, or the two routes into a state will behave differently.
const FNativeFunctionRow Rows[] = {
    {2627, &execECCPostNetBeginPlay, u"AECC", u"execPostNetBeginPlay"},
    {3433, &execECConSMS, u"AECC", u"execonSMS"},
    {2609, &ExecDeviceBody<AECC, &BeginOn>, u"AECC", u"execsECC_ON_BeginState"},
    {2562, &ExecDeviceTick<AECC, &TickOn>, u"AECC", u"execsECC_ON_Tick"},
    {2611, &ExecDeviceBody<AECC, &BeginOff>, u"AECC", u"execsECC_OFF_BeginState"},
    {2613, &ExecDeviceBody<AECC, &BeginQuiet>, u"AECC", u"execsECC_HACKING_ON_BeginState"},
    {1880, &ExecDeviceTick<AECC, &TickHacking>, u"AECC", u"execsECC_HACKING_ON_Tick"},
    {2615, &ExecDeviceBody<AECC, &BeginQuiet>, u"AECC", u"execsECC_HACKING_SYS_ERROR_BeginState"},
    {2556, &ExecDeviceTick<AECC, &TickHacking>, u"AECC", u"execsECC_HACKING_SYS_ERROR_Tick"},
    {2617, &ExecDeviceBody<AECC, &BeginRepairingOff>, u"AECC", u"execsECC_REPAIRING_OFF_BeginState"},
    {1882, &ExecDeviceTick<AECC, &TickRepairing>, u"AECC", u"execsECC_REPAIRING_OFF_Tick"},
    {2619, &ExecDeviceBody<AECC, &BeginRepairingError>, u"AECC", u"execsECC_REPAIRING_SYS_ERROR_BeginState"},
    {2716, &ExecDeviceTick<AECC, &TickRepairing>, u"AECC", u"execsECC_REPAIRING_SYS_ERROR_Tick"},
    {2621, &ExecDeviceBody<AECC, &BeginResetting>, u"AECC", u"execsECC_RESETING_BeginState"},
    {2623, &ExecDeviceBody<AECC, &BeginShuttingDown>, u"AECC", u"execsECC_SHUTING_DOWN_BeginState"},
    {2624, &ExecDeviceBody<AECC, &EndShuttingDown>, u"AECC", u"execsECC_SHUTING_DOWN_EndState"},
    {2625, &ExecDeviceBody<AECC, &BeginSystemError>, u"AECC", u"execsECC_SYSTEM_ERROR_BeginState"},
    {2563, &ExecDeviceTick<AECC, &TickSystemError>, u"AECC", u"execsECC_SYSTEM_ERROR_Tick"},
    {2614, &ExecDeviceBody<AECC, &StopUserLoop>, u"AECC", u"execsECC_HACKING_ON_EndState"},
    {2616, &ExecDeviceBody<AECC, &StopUserLoop>, u"AECC", u"execsECC_HACKING_SYS_ERROR_EndState"},
    {2618, &ExecDeviceBody<AECC, &StopUserLoop>, u"AECC", u"execsECC_REPAIRING_OFF_EndState"},
    {2620, &ExecDeviceBody<AECC, &StopUserLoop>, u"AECC", u"execsECC_REPAIRING_SYS_ERROR_EndState"},
};

// Compares the current state's name with each one listed; the queries below are built on it, so a
// renamed state must be changed in their lists as well.
bool InStates(const AECC* E, std::initializer_list<const char16_t*> States)
{
    const FName Current = E->GetCurrentStateName();
    for (const char16_t* State : States)
        if (Current == FName(State))
            return true;
    return false;
}
} // namespace

void AECC::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    APlayerInteractions::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(ECCMembers);
    static_cast<AECC*>(DefaultObject)->ActorFlags3 |= AF3_AIListened | AF3_AIPerceivable;
    FDeviceProperties(DefaultObject, StaticClass())
        .Int(u"iHackTimeNeeded", &AECC::iHackTimeNeeded)
        .Int(u"iRepairTime", &AECC::iRepairTime)
        .Int(u"iShutDownTime", &AECC::iShutDownTime)
        .Int(u"iResetTime", &AECC::iResetTime)
        // The mercenaries read the count of error messages to judge how
        // urgently a console in system error needs repairing.
        .Int(u"iErrorMessageCount", &AECC::iErrorMessageCount)
        .Names(u"aInputEvents0", &AECC::aInputEvents0)
        .Names(u"aInputEvents1", &AECC::aInputEvents1)
        .Names(u"aInputEvents2", &AECC::aInputEvents2)
        .Events(u"aOutputResetDone", &AECC::aOutputResetDone)
        .Events(u"aOutputShutDownStart", &AECC::aOutputShutDownStart)
        .Events(u"aOutputResetStart", &AECC::aOutputResetStart)
        .Events(u"aOutputShutDownDone", &AECC::aOutputShutDownDone);
    // Forgets the cached property whenever the class is set up again, so that BuildReplicationList
    // does not use a pointer from the earlier setup.
    GECCHackTimeProperty = nullptr;
    GECCHackTimeLookedUp = false;
}

// The order is reset, states, events, rows, actions and bodies, then Finish. The usual full cycle
// is sECC_ON, sECC_HACKING_ON, sECC_SHUTING_DOWN, sECC_OFF, sECC_REPAIRING_OFF, sECC_RESETING and
// back to sECC_ON.
void AECC::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    T.States({u"sECC_REPAIRING_SYS_ERROR", u"sECC_ON", u"sECC_OFF", u"sECC_HACKING_ON", u"sECC_HACKING_SYS_ERROR",
              u"sECC_REPAIRING_OFF", u"sECC_RESETING", u"sECC_SHUTING_DOWN", u"sECC_SYSTEM_ERROR"});
    // The map's ECC starts on: the registration names the first state only.
    T.StartupState = FName(u"sECC_ON");
    // As the rows below show, received message 0 brings the system error, 1 the shutdown and 2 the
    // reset. Numbers 3 to 6 are sent, and BindDeviceLists must use the same numbering.
    T.Events({0, 1, 2}, {ECCInteraction_Hack, ECCInteraction_Repair, ECCInteraction_HackComplete}, {}, {}, {}, true);
    T.Outputs({3, 4, 5, 6});
    struct FRowText
    {
        const char16_t* From;
        int32_t Kind;
        int32_t Value;
        const char16_t* To;
    };
    constexpr int32_t Hack = ECCInteraction_Hack, Repair = ECCInteraction_Repair,
                      Complete = ECCInteraction_HackComplete, Any = InterestAnyValue;
    // Each row reads: in this state, on this event and value, go to that state. The hack event has
    // rows in sECC_ON and sECC_SYSTEM_ERROR only, so hack time cannot start a hack during a
    // repair, a reset or a shutdown.
    static constexpr FRowText Table[] = {
        {u"sECC_ON", IE_SMS, 0, u"sECC_SYSTEM_ERROR"},
        {u"sECC_ON", IE_SMS, 1, u"sECC_SHUTING_DOWN"},
        {u"sECC_ON", IE_SMS, 2, u"sECC_RESETING"},
        {u"sECC_ON", IE_Custom, Hack, u"sECC_HACKING_ON"},
        {u"sECC_OFF", IE_SMS, 1, u"sECC_SHUTING_DOWN"},
        {u"sECC_OFF", IE_SMS, 2, u"sECC_RESETING"},
        {u"sECC_OFF", IE_Custom, Repair, u"sECC_REPAIRING_OFF"},
        {u"sECC_HACKING_ON", IE_SMS, 0, u"sECC_HACKING_SYS_ERROR"},
        {u"sECC_HACKING_ON", IE_SMS, 1, u"sECC_SHUTING_DOWN"},
        {u"sECC_HACKING_ON", IE_SMS, 2, u"sECC_RESETING"},
        {u"sECC_HACKING_ON", IE_Custom, Complete, u"sECC_SHUTING_DOWN"},
        {u"sECC_HACKING_ON", IE_Done, Any, u"sECC_ON"},
        {u"sECC_HACKING_SYS_ERROR", IE_SMS, 1, u"sECC_HACKING_ON"},
        {u"sECC_HACKING_SYS_ERROR", IE_SMS, 2, u"sECC_RESETING"},
        {u"sECC_HACKING_SYS_ERROR", IE_Custom, Complete, u"sECC_SHUTING_DOWN"},
        {u"sECC_HACKING_SYS_ERROR", IE_Done, Any, u"sECC_SYSTEM_ERROR"},
        {u"sECC_REPAIRING_OFF", IE_SMS, 1, u"sECC_SHUTING_DOWN"},
        {u"sECC_REPAIRING_OFF", IE_SMS, 2, u"sECC_RESETING"},
        {u"sECC_REPAIRING_OFF", IE_Done, Any, u"sECC_OFF"},
        {u"sECC_REPAIRING_OFF", IE_Timer, Any, u"sECC_RESETING"},
        {u"sECC_REPAIRING_SYS_ERROR", IE_SMS, 1, u"sECC_SHUTING_DOWN"},
        {u"sECC_REPAIRING_SYS_ERROR", IE_SMS, 2, u"sECC_RESETING"},
        {u"sECC_REPAIRING_SYS_ERROR", IE_Done, Any, u"sECC_SYSTEM_ERROR"},
        {u"sECC_REPAIRING_SYS_ERROR", IE_Timer, Any, u"sECC_RESETING"},
        {u"sECC_RESETING", IE_SMS, 1, u"sECC_SHUTING_DOWN"},
        {u"sECC_RESETING", IE_Timer, Any, u"sECC_ON"},
        {u"sECC_SHUTING_DOWN", IE_SMS, 2, u"sECC_RESETING"},
        {u"sECC_SHUTING_DOWN", IE_Timer, Any, u"sECC_OFF"},
        {u"sECC_SYSTEM_ERROR", IE_SMS, 1, u"sECC_SHUTING_DOWN"},
        {u"sECC_SYSTEM_ERROR", IE_SMS, 2, u"sECC_RESETING"},
        {u"sECC_SYSTEM_ERROR", IE_Custom, Hack, u"sECC_HACKING_SYS_ERROR"},
        {u"sECC_SYSTEM_ERROR", IE_Custom, Repair, u"sECC_REPAIRING_SYS_ERROR"},
    };
    for (const FRowText& Row : Table)
        T.Row(Row.From, Row.Kind, Row.Value, Row.To);
    T.OnEnter(u"sECC_RESETING", IA_SendEvents, 5);
    T.OnEnter(u"sECC_RESETING", IA_SetTimer, 1);
    // Tied to leaving the state, not to the timer: message 3 is also sent when a shutdown message
    // cuts the reset short. Message 6 behaves the same way when a reset interrupts a shutdown.
    T.OnLeave(u"sECC_RESETING", IA_SendEvents, 3);
    T.OnEnter(u"sECC_SHUTING_DOWN", IA_SetTimer, 1);
    T.OnEnter(u"sECC_SHUTING_DOWN", IA_SendEvents, 4);
    T.OnLeave(u"sECC_SHUTING_DOWN", IA_SendEvents, 6);
    // A repair can end through Done before its time is up, so its timer is set to 0 on leaving.
    // Resetting and shutting down are left early only for each other, and each sets the timer anew
    // on entry.
    for (const char16_t* Repairing : {u"sECC_REPAIRING_OFF", u"sECC_REPAIRING_SYS_ERROR"})
    {
        T.OnEnter(Repairing, IA_SetTimer, 1);
        T.OnLeave(Repairing, IA_SetTimer, 0);
    }
    // The bodies are given in the order enter, leave, tick; sECC_ON has no leave body, hence the
    // null in the middle.
    T.Bodies(u"sECC_ON", &BeginOn, nullptr, &TickOn);
    T.Bodies(u"sECC_OFF", &BeginOff);
    T.Bodies(u"sECC_HACKING_ON", &BeginQuiet, &StopUserLoop, &TickHacking);
    T.Bodies(u"sECC_HACKING_SYS_ERROR", &BeginQuiet, &StopUserLoop, &TickHacking);
    T.Bodies(u"sECC_REPAIRING_OFF", &BeginRepairingOff, &StopUserLoop, &TickRepairing);
    T.Bodies(u"sECC_REPAIRING_SYS_ERROR", &BeginRepairingError, &StopUserLoop, &TickRepairing);
    T.Bodies(u"sECC_RESETING", &BeginResetting);
    T.Bodies(u"sECC_SHUTING_DOWN", &BeginShuttingDown, &EndShuttingDown);
    T.Bodies(u"sECC_SYSTEM_ERROR", &BeginSystemError, nullptr, &TickSystemError);
    T.Finish();
}

void AECC::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindReceiveList(this, &aInputEvents2, 2);
    BindSendList(this, &aOutputShutDownStart, 4);
    BindSendList(this, &aOutputShutDownDone, 6);
    BindSendList(this, &aOutputResetDone, 3);
    BindSendList(this, &aOutputResetStart, 5);
}

void AECC::BeginDevice()
{
    // Nine skin slots in front, whatever the sets hold.
    InsertZeroedSkins(0, ECCSkinSlots);
    // Must follow the insertion of the slots, because ApplySkins stops at the current skin count.
    ApplySkins(aSkinsNormal);
    // Emptied first so that starting the device again does not append the actions twice. Each
    // action is narrowed to a byte, the form CurrentActionList points to, so values must stay
    // within 0 to 255.
    RepairActionBytes.Empty();
    for (int32_t Action : aRepairActions)
        RepairActionBytes.AddItem(uint8_t(Action));
    if (!OwningLevel)
        return;
    const FCoords Frame = UnitCoords.RotatedBy(msPosition.Rotation);
    // Turns an offset in the console's own axes into a world position, so the lights follow its
    // rotation. The result may be null, and the users of the lights test for that.
    auto At = [&](const FVector& Offset)
    {
        const FVector Where =
            msPosition.Location + Frame.XAxis * Offset.X + Frame.YAxis * Offset.Y + Frame.ZAxis * Offset.Z;
        auto* Light = Cast<ALightEffects>(
            OwningLevel->SpawnActorOfClass(ALightEffects::StaticClass(), FName(), Where, msPosition.Rotation));
        // The lights show the ECC's state and are made again with it: a
        // saved game does not keep them.
        if (Light)
            Light->SetFlags(OF_Transient);
        return Light;
    };
    // Lights that already exist are kept, so a repeated start does not stack new ones on top.
    for (int32_t I = 0; I < 3; ++I)
        if (!m_IndicatorLights[I])
            m_IndicatorLights[I] = At(IndicatorOffsets[I]);
    if (!m_StatusLight)
        m_StatusLight = At(StatusLightOffset);
    SetIndicatorColours(Green, Green, Green);
    // Sets no change flag itself; SetStatusLight just below raises LF_LightChanged, which covers
    // the colour too.
    if (m_StatusLight)
        m_StatusLight->msLight.LightColor = StatusColour;
    SetStatusLight(fStatusLightOnValue);
}

// Covers the actors this class spawns and holds by raw pointer. A new actor pointer member has to
// be added here, or it would dangle once its actor is destroyed.
int32_t AECC::ClearDestroyedNativeReferences()
{
    int32_t Cleared = APlayerInteractions::ClearDestroyedNativeReferences();
    for (AActor*& Effect : m_Effects)
        ClearIfDestroyed(Effect, Cleared);
    for (ALightEffects*& Light : m_IndicatorLights)
        ClearIfDestroyed(Light, Cleared);
    ClearIfDestroyed(m_StatusLight, Cleared);
    return Cleared;
}

int32_t* AECC::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = APlayerInteractions::BuildReplicationList(Recent, Cursor, Context);
    if (!Recent || !IsDeviceAuthority(this))
        return Cursor;
    if (!GECCHackTimeLookedUp)
    {
        GECCHackTimeLookedUp = true;
        GECCHackTimeProperty = FindNamedProperty(StaticClass(), u"fHackTime");
    }
    float RecentTime = 0.0f;
    // Recent holds the last sent values laid out like the object, so the old hack time is read at
    // the member's own offset. The property's index is appended when the two differ at all.
    std::memcpy(&RecentTime, Recent + NativeMemberOffset(this, &AECC::fHackTime), sizeof(RecentTime));
    if (RecentTime != fHackTime && GECCHackTimeProperty)
        *Cursor++ = GECCHackTimeProperty->ReplicationIndex;
    return Cursor;
}

// Message 0 is counted in any state, even one without a row for it, such as
// sECC_HACKING_SYS_ERROR; the count grows until a repair begins.
void AECC::NotifySMS(int32_t Id)
{
    if (Id == 0)
        ++iErrorMessageCount;
    DispatchOwnEvent(IE_SMS, Id);
}

int32_t AECC::NextInteractionStep(AActor* User, int32_t Type)
{
    // The repair list has to be in place before the base class picks the step. It is chosen only
    // while nobody is using the console, so an interaction under way keeps its list.
    if (!InteractionUser && Type == ECCInteraction_Repair)
        CurrentActionList = &RepairActionBytes;
    const int32_t Step = APlayerInteractions::NextInteractionStep(User, Type);
    // The trigger step is where an interaction reaches the state machine: with the repair type it
    // moves sECC_OFF or sECC_SYSTEM_ERROR into the matching repairing state.
    if (Step == ECCAction_Trigger)
        DispatchOwnEvent(IE_Custom, Type);
    else if (Step == InteractionAction_None && Type == ECCInteraction_Repair)
    {
        // User may be a controller or a pawn; for a pawn, the repair is credited through its
        // controller.
        AController* Controller = Cast<AController>(User);
        if (!Controller)
            if (auto* Pawn = Cast<APawn>(User))
                Controller = Pawn->Controller;
        if (AEvolutionManager* Evolution = EvolutionManagerOf(Controller))
            Evolution->IncrementStatGroupE(ECCStat_Repaired);
    }
    return Step;
}

// True in the states where a hack can start or is already running.
bool AECC::IsValidDeviceTarget()
{
    return InStates(this, {u"sECC_ON", u"sECC_HACKING_ON", u"sECC_HACKING_SYS_ERROR", u"sECC_SYSTEM_ERROR"});
}

// Can pass 100, since the last addition is not clamped: with 10 seconds needed, 9.5 plus 1 gives
// 105. A need of zero or less counts as complete and avoids the division.
float AECC::GetHackPercent()
{
    if (iHackTimeNeeded <= 0)
        return 100.0f;
    return fHackTime / float(iHackTimeNeeded) * 100.0f;
}

// Only records the time; TickOn, TickSystemError and TickHacking act on it at their next tick.
// Once the need is met, the arrival time is no longer refreshed either.
void AECC::AddHackTime(float Seconds)
{
    if (fHackTime >= float(iHackTimeNeeded))
        return;
    fLastHackTime = DeviceLevelTime(this);
    fHackTime += Seconds;
}

// True just while a hack is running, with or without a system error underneath; sECC_SYSTEM_ERROR
// by itself returns false.
bool AECC::IsHackingOrSystemError() const
{
    return InStates(this, {u"sECC_HACKING_ON", u"sECC_HACKING_SYS_ERROR"});
}

// A system error, its repair and a reset do not count here, although a repair from sECC_OFF does.
bool AECC::IsOffOrCompromised() const
{
    return InStates(this, {u"sECC_OFF", u"sECC_HACKING_ON", u"sECC_HACKING_SYS_ERROR", u"sECC_REPAIRING_OFF",
                           u"sECC_SHUTING_DOWN"});
}

bool AECC::IsRebootingForDisplay() const
{
    return InStates(this, {u"sECC_REPAIRING_OFF", u"sECC_REPAIRING_SYS_ERROR", u"sECC_RESETING"});
}

// A hack is shown as a shutdown from its first moment, before the console really starts to shut
// down. No state is in both this list and the rebooting one.
bool AECC::IsShuttingDownForDisplay() const
{
    return InStates(this, {u"sECC_HACKING_ON", u"sECC_HACKING_SYS_ERROR", u"sECC_SHUTING_DOWN"});
}

void AECC::ApplySkins(const TArray<UObject*>& Set)
{
    // A shorter set leaves the slots it does not cover as they are.
    const int32_t Count = std::min({Set.Num(), ECCSkinSlots, GetSkinCount()});
    // The count is the smallest of the set, the slots and the existing skins, so neither array is
    // overrun. A set of four changes slots 0 to 3 and leaves 4 to 8 showing the previous look.
    for (int32_t I = 0; I < Count; ++I)
        SetSkin(I, Set[I]);
}

void AECC::SetIndicatorColours(const FColor& A, const FColor& B, const FColor& C)
{
    const FColor Colours[] = {A, B, C};
    for (int32_t I = 0; I < 3; ++I)
        if (m_IndicatorLights[I])
        {
            m_IndicatorLights[I]->msLight.LightColor = Colours[I];
            // The flag has to accompany each change of colour, as in SetStatusLight for the
            // brightness.
            m_IndicatorLights[I]->msLight.LightFlags |= LF_LightChanged;
        }
}

void AECC::SetStatusLight(float Value)
{
    if (!m_StatusLight)
        return;
    m_StatusLight->msLight.LightMultiplier = Value;
    m_StatusLight->msLight.LightFlags |= LF_LightChanged;
}

// Does nothing when the slot is filled, which lets the looks ask for an effect repeatedly. The
// authority check is left to the callers. If the effect class is not found the slot stays empty,
// and a later call tries again.
void AECC::SpawnEffect(int32_t Slot)
{
    if (Slot < 0 || Slot >= 3 || m_Effects[Slot] || !OwningLevel)
        return;
    auto* Class = Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"ECC_CB_Effect", false));
    if (!Class)
        return;
    const FCoords Frame = UnitCoords.RotatedBy(msPosition.Rotation);
    const FVector& Offset = EffectOffsets[Slot];
    const FVector Where = msPosition.Location + Frame.XAxis * Offset.X + Frame.YAxis * Offset.Y + Frame.ZAxis * Offset.Z;
    m_Effects[Slot] = OwningLevel->SpawnActorOfClass(Class, FName(), Where, msPosition.Rotation);
}

void AECC::DestroyEffect(int32_t Slot)
{
    if (Slot < 0 || Slot >= 3 || !m_Effects[Slot])
        return;
    // An actor already being deleted is not destroyed a second time, but its slot is still cleared
    // so that SpawnEffect can use it again.
    if (OwningLevel && !m_Effects[Slot]->IsBeingDeleted())
        OwningLevel->DestroyLevelActor(m_Effects[Slot], 0);
    m_Effects[Slot] = nullptr;
}

// Seconds is the wanted length of the animation, converted to a play rate for this sequence;
// OffLook passes 0 for its single play.
void AECC::PlayPhaseAnim(FName Sequence, int32_t Flags, float Seconds)
{
    PlayDeviceAnim(this, 0, Sequence, Flags, DeviceAnimRateFor(this, Sequence, Seconds));
}

void AECC::PlayStateSounds(UObject* First, UObject* Second)
{
    PlayDeviceSound(this, First);
    PlayDeviceSound(this, Second);
}

const FNativeFunctionRow* GetECCNativeRows(int32_t& Count)
{
    // Taken from the array itself, so a row added to Rows is counted without further change.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
