/*
 * Passes pawns between three kinds of device by named events that carry no pawn themselves. A
 * detection zone sweeps the level's pawns, notes one in a field and raises an event; the
 * receiver's state body then casts the event's sender and copies the pawn out of that field. So
 * the field has to be set before the dispatch. A manager turns an entry zone's event into a timed
 * record and later releases the pawn, zones copy the manager's choice, and a station collects
 * those pawns and turns them into a score. BuildTables and BindDeviceLists of each class share the
 * same slot numbers and must change together.
 */
#include "game/devices/SpyMove.h"

#include "core/Serializer.h"
#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/NamedEvents.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "game/versus/SpyPawn.h"

#include <cmath>
#include <string>

MG_IMPLEMENT_CLASS(ASpyMoveDetection)
MG_IMPLEMENT_CLASS(ASpyEntryDetection)
MG_IMPLEMENT_CLASS(ASpyEntryExitDetection)
MG_IMPLEMENT_CLASS(ASpyExitDetection)
MG_IMPLEMENT_CLASS(ASpyMoveManager)
MG_IMPLEMENT_CLASS(ASpyMoveStation)

namespace
{
template <class T>
T* SenderAs()
{
    // Gives null when the sender is of another class; the state bodies then leave their fields as
    // they were.
    return Cast<T>(GetNamedEventSender());
}

// Takes out one entry at most, and a pawn that is not in the list changes nothing. One is enough
// for lists filled through AddUniqueItem.
void RemoveFirst(TArray<APawn*>& List, APawn* Pawn)
{
    const int32_t Index = List.FindItemIndex(Pawn);
    if (Index != INDEX_NONE)
        List.Remove(Index);
}

// The detection zone's states: the sender is the manager.
void DetectionActivate(AInterestPoint* Device, float)
{
    // The copy stays in the zone because a station that later receives the zone's event reads it
    // from there, not from the manager.
    if (auto* Manager = SenderAs<ASpyMoveManager>())
        static_cast<ASpyMoveDetection*>(Device)->m_ActivatedPawn = Manager->m_ActivatedPawn;
}
void DetectionDeactivate(AInterestPoint* Device, float)
{
    if (auto* Manager = SenderAs<ASpyMoveManager>())
        static_cast<ASpyMoveDetection*>(Device)->m_DeactivatedPawn = Manager->m_DeactivatedPawn;
}

// The manager's: the sender is an entry zone, or any zone for a release.
void ManagerActivate(AInterestPoint* Device, float)
{
    // The zone must be an entry or an entry and exit zone. For any other sender the state has
    // changed all the same, but no record is made and m_ActivatedPawn keeps its value.
    auto* Manager = static_cast<ASpyMoveManager*>(Device);
    AActor* Sender = GetNamedEventSender();
    auto* Zone = Cast<ASpyMoveDetection>(Sender);
    if (!Zone || !(Cast<ASpyEntryDetection>(Sender) || Cast<ASpyEntryExitDetection>(Sender)))
        return;
    Manager->m_ActivatedPawn = Zone->m_LastIntruder;
    // Both deadlines are absolute level times: at 100 with an activation delay of 5 and a release
    // delay of 20, the record gets 105 and 120. Without a level the time counts as 0. The pawn is
    // stored in the record because the zone clears m_LastIntruder at the end of its sweep. Nothing
    // here looks for an earlier record of the same pawn, so one pawn can have several.
    const double Now = Manager->OwningLevel ? Manager->OwningLevel->LevelTime : 0.0;
    Manager->m_PendingSpies.AddItem(FPendingSpy{Zone->m_LastIntruder, float(Now + Manager->fActivationDelay),
                                                float(Now + Manager->fReleaseDelay)});
}
void ManagerDeactivate(AInterestPoint* Device, float)
{
    // The deactivation states are also entered through the manager's own exit event. When the
    // sender is not a zone, m_DeactivatedPawn stays what CheckTimeouts or ReleaseSpy set just
    // before dispatching.
    if (auto* Zone = SenderAs<ASpyMoveDetection>())
        static_cast<ASpyMoveManager*>(Device)->m_DeactivatedPawn = Zone->m_DeactivatedPawn;
}
void ManagerTick(AInterestPoint* Device, float)
{
    // Bound to the activation, deactivation and enabled states but not to Disable, so no record
    // runs out while the manager is in that state.
    static_cast<ASpyMoveManager*>(Device)->CheckTimeouts();
}

// The station's: the sender is a zone.
void StationAdd(AInterestPoint* Device, float)
{
    // A pawn reported twice is still listed once, which lets a single removal take it out again.
    if (auto* Zone = SenderAs<ASpyMoveDetection>())
        static_cast<ASpyMoveStation*>(Device)->m_Spies.AddUniqueItem(Zone->m_ActivatedPawn);
}
void StationRemove(AInterestPoint* Device, float)
{
    if (auto* Zone = SenderAs<ASpyMoveDetection>())
        RemoveFirst(static_cast<ASpyMoveStation*>(Device)->m_Spies, Zone->m_DeactivatedPawn);
}
void StationDisable(AInterestPoint* Device, float)
{
    // The list is not kept for later: a station that is enabled again starts with no spies.
    static_cast<ASpyMoveStation*>(Device)->m_Spies.Empty();
}

// One body serves the three execPostNetBeginPlay rows. The script arguments are ignored, and an
// object of another class is left alone.
template <class T>
void execStart(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Device = Cast<T>(Object))
        Device->StartDevice();
}

// Paired states such as ActivateSpy1 and ActivateSpy2 share one body. The functions named here are
// the same ones BuildTables attaches to those states, so a changed body has to be changed in both
// places.
const FNativeFunctionRow Rows[] = {
    {3161, &execStart<ASpyMoveDetection>, u"ASpyMoveDetection", u"execPostNetBeginPlay"},
    {3250, &ExecDeviceBody<ASpyMoveDetection, &DetectionDeactivate>, u"ASpyMoveDetection",
     u"execsSpyMoveDetection_DeactivateSpy1_BeginState"},
    {3251, &ExecDeviceBody<ASpyMoveDetection, &DetectionDeactivate>, u"ASpyMoveDetection",
     u"execsSpyMoveDetection_DeactivateSpy2_BeginState"},
    {3252, &ExecDeviceBody<ASpyMoveDetection, &DetectionActivate>, u"ASpyMoveDetection",
     u"execsSpyMoveDetection_ActivateSpy1_BeginState"},
    {3253, &ExecDeviceBody<ASpyMoveDetection, &DetectionActivate>, u"ASpyMoveDetection",
     u"execsSpyMoveDetection_ActivateSpy2_BeginState"},
    {3191, &execStart<ASpyMoveManager>, u"ASpyMoveManager", u"execPostNetBeginPlay"},
    {3217, &ExecDeviceTick<ASpyMoveManager, &ManagerTick>, u"ASpyMoveManager", u"execsSpyMoveManager_Enable_Tick"},
    {3242, &ExecDeviceTick<ASpyMoveManager, &ManagerTick>, u"ASpyMoveManager",
     u"execsSpyMoveManager_DeactivateSpy1_Tick"},
    {3243, &ExecDeviceTick<ASpyMoveManager, &ManagerTick>, u"ASpyMoveManager",
     u"execsSpyMoveManager_DeactivateSpy2_Tick"},
    {3246, &ExecDeviceTick<ASpyMoveManager, &ManagerTick>, u"ASpyMoveManager",
     u"execsSpyMoveManager_ActivateSpy1_Tick"},
    {3248, &ExecDeviceTick<ASpyMoveManager, &ManagerTick>, u"ASpyMoveManager",
     u"execsSpyMoveManager_ActivateSpy2_Tick"},
    {3260, &ExecDeviceBody<ASpyMoveManager, &ManagerDeactivate>, u"ASpyMoveManager",
     u"execsSpyMoveManager_DeactivateSpy1_BeginState"},
    {3261, &ExecDeviceBody<ASpyMoveManager, &ManagerDeactivate>, u"ASpyMoveManager",
     u"execsSpyMoveManager_DeactivateSpy2_BeginState"},
    {3277, &ExecDeviceBody<ASpyMoveManager, &ManagerActivate>, u"ASpyMoveManager",
     u"execsSpyMoveManager_ActivateSpy1_BeginState"},
    {3278, &ExecDeviceBody<ASpyMoveManager, &ManagerActivate>, u"ASpyMoveManager",
     u"execsSpyMoveManager_ActivateSpy2_BeginState"},
    {3200, &execStart<ASpyMoveStation>, u"ASpyMoveStation", u"execPostNetBeginPlay"},
    {3231, &ExecDeviceBody<ASpyMoveStation, &StationDisable>, u"ASpyMoveStation",
     u"execsSpyMoveStation_Disable_BeginState"},
    {3254, &ExecDeviceBody<ASpyMoveStation, &StationAdd>, u"ASpyMoveStation", u"execsSpyMoveStation_AddSpy1_BeginState"},
    {3256, &ExecDeviceBody<ASpyMoveStation, &StationAdd>, u"ASpyMoveStation", u"execsSpyMoveStation_AddSpy2_BeginState"},
    {3258, &ExecDeviceBody<ASpyMoveStation, &StationRemove>, u"ASpyMoveStation",
     u"execsSpyMoveStation_SupprSpy2_BeginState"},
    {3259, &ExecDeviceBody<ASpyMoveStation, &StationRemove>, u"ASpyMoveStation",
     u"execsSpyMoveStation_SupprSpy1_BeginState"},
};

// Builds "sPrefix_Name" once per table build (the tables keep FNames only).
std::u16string StateText(const char16_t* Prefix, const char16_t* Name)
{
    return std::u16string(Prefix) + u"_" + Name;
}
} // namespace

// ---------------------------------------------------------------------------
// Detection zones

void ASpyMoveDetection::BuildTables()
{
    // The strings in S must live until the end of the build, since every later call takes its
    // state names from them as plain pointers.
    FDeviceClassTables& T = Tables();
    T.Reset();
    const char16_t* P = u"sSpyMoveDetection";
    const char16_t* Names[] = {u"SpyExit2",     u"SpyExit1",     u"SpyIntrusion2", u"SpyIntrusion1",
                               u"ActivateSpy2", u"ActivateSpy1", u"DeactivateSpy2", u"DeactivateSpy1",
                               u"Enable",       u"Disable"};
    std::u16string S[10];
    for (int32_t I = 0; I < 10; ++I)
    {
        S[I] = StateText(P, Names[I]);
        T.States({S[I].c_str()});
    }
    // The first state the registration names is the deactivation.
    T.StartupState = FName(S[7].c_str());
    // Inputs 0 to 3 activate, deactivate, enable and disable the zone. The two sensor events are
    // the ones UpdateDetection raises on the zone itself.
    T.Events({0, 1, 2, 3}, {}, {}, {SpySensor_Intrusion, SpySensor_Exit});
    T.Outputs({4, 5, 6, 7, 8, 9});
    // These values index both Names and S, so the orders must agree: Act1 is 5, and S[5] is
    // "sSpyMoveDetection_ActivateSpy1".
    enum { Exit2, Exit1, In2, In1, Act2, Act1, Deact2, Deact1, Enable, Disable };
    // Disable is left by input 2 alone, and the sensor events have no row there, so a disabled
    // zone does not react to them. In the other states input 2 has no row.
    for (int32_t From = 0; From < 10; ++From)
    {
        const char16_t* F = S[From].c_str();
        if (From == Disable)
        {
            T.Row(F, IE_SMS, 2, S[Enable].c_str());
            continue;
        }
        // A repeated event alternates 1 and 2, so its entry actions run again.
        T.Row(F, IE_SMS, 0, S[From == Act1 ? Act2 : Act1].c_str());
        // From DeactivateSpy1 this leads to DeactivateSpy2, and from every other enabled state to
        // DeactivateSpy1.
        T.Row(F, IE_SMS, 1, S[From == Deact1 ? Deact2 : Deact1].c_str());
        T.Row(F, IE_SMS, 3, S[Disable].c_str());
        T.Row(F, IE_Extra, SpySensor_Exit, S[From == Exit1 ? Exit2 : Exit1].c_str());
        T.Row(F, IE_Extra, SpySensor_Intrusion, S[From == In1 ? In2 : In1].c_str());
    }
    // Indexed by state, giving the send slot used on entry. SpyIntrusion1 is state 3 and gives
    // slot 4, which BindDeviceLists ties to aOutputIntrusion; SpyExit1 is state 1 and gives slot
    // 5, aOutputExit.
    const int32_t Outputs[] = {5, 5, 4, 4, 6, 6, 7, 7, 8, 9};
    for (int32_t I = 0; I < 10; ++I)
        T.OnEnter(S[I].c_str(), IA_SendEvents, Outputs[I]);
    // Only these four states need a body to fetch a pawn. For intrusion and exit the zone has
    // already noted the pawn itself before the event.
    for (int32_t I : {Act1, Act2})
        T.Bodies(S[I].c_str(), &DetectionActivate);
    for (int32_t I : {Deact1, Deact2})
        T.Bodies(S[I].c_str(), &DetectionDeactivate);
    T.Finish();
}

void ASpyMoveDetection::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindReceiveList(this, &aInputEvents2, 2);
    BindReceiveList(this, &aInputEvents3, 3);
    // The position decides the slot: the first list gets 4, the last gets 9. Reordering the array
    // would send the wrong events on entering a state.
    const TArray<FTimedEvent>* Outputs[] = {&aOutputIntrusion, &aOutputExit,   &aOutputActivate,
                                            &aOutputDeactivate, &aOutputEnable, &aOutputDisable};
    for (int32_t I = 0; I < 6; ++I)
        BindSendList(this, Outputs[I], 4 + I);
}

int32_t ASpyMoveDetection::ClearDestroyedNativeReferences()
{
    // The entries are passed by reference and the lists keep their length, so the count returned
    // is the base's plus those cleared here.
    int32_t Cleared = AInterestPoint::ClearDestroyedNativeReferences();
    for (APawn*& Pawn : m_TrackedPawns)
        ClearIfDestroyed(Pawn, Cleared);
    for (APawn*& Pawn : m_ExitPawns)
        ClearIfDestroyed(Pawn, Cleared);
    ClearIfDestroyed(m_LastIntruder, Cleared);
    ClearIfDestroyed(m_LastExited, Cleared);
    ClearIfDestroyed(m_ActivatedPawn, Cleared);
    ClearIfDestroyed(m_DeactivatedPawn, Cleared);
    return Cleared;
}

// Reports a pawn as an intruder once it was seen on the zone's front side and then left the box
// unseen. Being seen is judged by the caller through Seen; the box and the side are judged here.
// Does nothing without authority or a level.
void ASpyMoveDetection::UpdateDetection(const TArray<APawn*>& Seen)
{
    if (!IsDeviceAuthority(this) || !OwningLevel)
        return;
    const FVector Forward = UnitCoords.RotatedBy(msPosition.Rotation).XAxis;
    const FName NPCPawnName(u"NPCPawn");
    {
        // Held over the whole sweep, dispatches included, because the event handlers run while the
        // list is still being walked.
        FListIterationLock Lock(OwningLevel->Actors, ActorList_Pawns);
        const TArray<AActor*>& Pawns = OwningLevel->Actors[ActorList_Pawns].Actors;
        for (int32_t I = 0; I < Pawns.Num(); ++I)
        {
            auto* Pawn = Cast<APawn>(Pawns[I]);
            // The computer's own mercenaries are not tracked.
            if (!Pawn || Pawn->IsBeingDeleted() || ScriptMembers::IsOfClassNamed(Pawn, NPCPawnName))
                continue;
            // The box lies along the world axes and is not turned with the zone; only the front
            // side follows its rotation. The extents are half sizes and the limits are outside:
            // with an extent of 200, an offset of 199 is inside and 200 is not.
            const FVector D = Pawn->msPosition.Location - msPosition.Location;
            const bool bInside = std::fabs(D.X) < DetectionExtent.X && std::fabs(D.Y) < DetectionExtent.Y &&
                                 std::fabs(D.Z) < DetectionExtent.Z;
            const bool bSeen = Seen.ContainsItem(Pawn);
            if (!bInside)
            {
                // A tracked pawn that is outside but still seen stays tracked, so the intrusion is
                // raised on the first later sweep that finds it outside and unseen.
                if (m_TrackedPawns.ContainsItem(Pawn) && !bSeen)
                {
                    // Must come before the dispatch, as the manager reads the field from the
                    // sender. The pawn is then taken off the list so that one departure gives one
                    // event; it is searched for again because handlers may have changed the list.
                    m_LastIntruder = Pawn;
                    DispatchOwnEvent(IE_Extra, SpySensor_Intrusion);
                    RemoveFirst(m_TrackedPawns, Pawn);
                }
                continue;
            }
            // Inside but unseen changes nothing: a pawn tracked earlier remains tracked.
            if (!bSeen)
                continue;
            // Kept in a variable because the pawn leaves m_ExitPawns before the side test below
            // needs the answer.
            const bool bAwaited = m_ExitPawns.ContainsItem(Pawn);
            if (bAwaited)
            {
                m_LastExited = Pawn;
                DispatchOwnEvent(IE_Extra, SpySensor_Exit);
                RemoveFirst(m_ExitPawns, Pawn);
            }
            // The dot product is positive on the front side. With Forward (1, 0, 0), an offset of
            // (50, 30, 0) gives 50 and the pawn is tracked; (-50, 30, 0) gives -50 and it is
            // dropped. Exactly 0 counts as behind. A pawn that has just raised the exit event from
            // behind keeps its tracking as it was.
            if ((Forward | D) > 0.0f)
                m_TrackedPawns.AddUniqueItem(Pawn);
            else if (!bAwaited)
                RemoveFirst(m_TrackedPawns, Pawn);
        }
    }
    // These two are cleared at the end of each sweep, so a receiver has to copy them while
    // handling the event. m_LastExited and m_ActivatedPawn keep their values.
    m_LastIntruder = nullptr;
    m_DeactivatedPawn = nullptr;
}

// Removes the pawn from both lists and all four fields without raising an event, so managers and
// stations have to be told separately, as ForgetTrackedActor does.
void ASpyMoveDetection::ForgetPawn(APawn* Pawn)
{
    RemoveFirst(m_TrackedPawns, Pawn);
    RemoveFirst(m_ExitPawns, Pawn);
    for (APawn** Field : {&m_LastIntruder, &m_LastExited, &m_ActivatedPawn, &m_DeactivatedPawn})
        if (*Field == Pawn)
            *Field = nullptr;
}

// ---------------------------------------------------------------------------
// Manager

void ASpyMoveManager::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    // Both delays are added to the level time, so they are in its unit.
    FDeviceProperties(DefaultObject, StaticClass())
        .Float(u"fReleaseDelay", &ASpyMoveManager::fReleaseDelay)
        .Float(u"fActivationDelay", &ASpyMoveManager::fActivationDelay)
        .Names(u"aInputEvents0", &ASpyMoveManager::aInputEvents0)
        .Names(u"aInputEvents1", &ASpyMoveManager::aInputEvents1)
        .Events(u"aOutputActivate", &ASpyMoveManager::aOutputActivate)
        .Events(u"aOutputDeactivate", &ASpyMoveManager::aOutputDeactivate);
}

void ASpyMoveManager::BuildTables()
{
    // Input 0 activates and input 1 deactivates. The manager's own exit event leads to the same
    // states as input 1, so a release by a zone, by timeout or by sight ends alike.
    FDeviceClassTables& T = Tables();
    T.Reset();
    const char16_t* Names[] = {u"ActivateSpy2", u"ActivateSpy1", u"DeactivateSpy2", u"DeactivateSpy1", u"Enable",
                               u"Disable"};
    std::u16string S[6];
    for (int32_t I = 0; I < 6; ++I)
    {
        S[I] = StateText(u"sSpyMoveManager", Names[I]);
        T.States({S[I].c_str()});
    }
    T.StartupState = FName(S[3].c_str());
    T.Events({0, 1}, {}, {}, {SpySensor_Exit});
    T.Outputs({2, 3, 5, 4});
    enum { Act2, Act1, Deact2, Deact1, Enable, Disable };
    for (int32_t From = 0; From < Disable; ++From)
    {
        const char16_t* F = S[From].c_str();
        // Here the second state of the pair is the usual target, because the manager starts in
        // DeactivateSpy1: a first release goes to DeactivateSpy2, the next one back to
        // DeactivateSpy1.
        const int32_t Deactivate = From == Deact2 ? Deact1 : Deact2;
        T.Row(F, IE_SMS, 0, S[From == Act1 ? Act2 : Act1].c_str());
        T.Row(F, IE_SMS, 1, S[Deactivate].c_str());
        T.Row(F, IE_Extra, SpySensor_Exit, S[Deactivate].c_str());
    }
    T.OnEnter(S[Act1].c_str(), IA_SendEvents, 2);
    T.OnEnter(S[Act2].c_str(), IA_SendEvents, 2);
    T.OnEnter(S[Enable].c_str(), IA_SendEvents, 5);
    T.OnEnter(S[Deact1].c_str(), IA_SendEvents, 3);
    T.OnEnter(S[Deact2].c_str(), IA_SendEvents, 3);
    T.OnEnter(S[Disable].c_str(), IA_SendEvents, 4);
    for (int32_t I : {Act1, Act2})
        T.Bodies(S[I].c_str(), &ManagerActivate, nullptr, &ManagerTick);
    for (int32_t I : {Deact1, Deact2})
        T.Bodies(S[I].c_str(), &ManagerDeactivate, nullptr, &ManagerTick);
    T.Bodies(S[Enable].c_str(), nullptr, nullptr, &ManagerTick);
    T.Finish();
}

void ASpyMoveManager::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindSendList(this, &aOutputActivate, 2);
    BindSendList(this, &aOutputDeactivate, 3);
    // Slots 5 and 4 reuse the lists of slots 2 and 3, so entering Enable sends the activation
    // events and entering Disable sends the deactivation events.
    BindSendList(this, &aOutputActivate, 5);
    BindSendList(this, &aOutputDeactivate, 4);
}

int32_t ASpyMoveManager::ClearDestroyedNativeReferences()
{
    // A record stays in the list with its deadlines even when its pawn is cleared.
    int32_t Cleared = AInterestPoint::ClearDestroyedNativeReferences();
    for (FPendingSpy& Record : m_PendingSpies)
        ClearIfDestroyed(Record.Pawn, Cleared);
    ClearIfDestroyed(m_ActivatedPawn, Cleared);
    ClearIfDestroyed(m_DeactivatedPawn, Cleared);
    return Cleared;
}

// Releases at most one pawn per call, since m_DeactivatedPawn can name only one for the receivers;
// further expired records wait for the next tick.
void ASpyMoveManager::CheckTimeouts()
{
    if (!IsDeviceAuthority(this))
        return;
    const float Now = DeviceLevelTime(this);
    // The comparison is strict: a deadline of 105 is still pending at 105.0 and has run out at
    // 105.1.
    for (int32_t I = 0; I < m_PendingSpies.Num(); ++I)
        if (m_PendingSpies[I].ActivationEnd < Now)
        {
            // The pawn is noted first because the record that holds it goes next. Removing the
            // record before the dispatch means that handlers changing the list cannot make the
            // index point at another one.
            m_DeactivatedPawn = m_PendingSpies[I].Pawn;
            m_PendingSpies.Remove(I);
            DispatchOwnEvent(IE_Extra, SpySensor_Exit);
            return;
        }
}

// Ends the wait of a pawn before its deadline. A pawn without a record raises no event, so
// repeated sightings after the release have no effect.
void ASpyMoveManager::ReleaseSpy(APawn* Pawn)
{
    for (int32_t I = 0; I < m_PendingSpies.Num(); ++I)
        if (m_PendingSpies[I].Pawn == Pawn)
        {
            m_DeactivatedPawn = Pawn;
            DispatchOwnEvent(IE_Extra, SpySensor_Exit);
            // The dispatch may have changed the list: find the record again.
            for (int32_t J = 0; J < m_PendingSpies.Num(); ++J)
                if (m_PendingSpies[J].Pawn == Pawn)
                {
                    m_PendingSpies.Remove(J);
                    break;
                }
            return;
        }
}

void ASpyMoveManager::ForgetPawn(APawn* Pawn)
{
    // Runs backwards so that a removal shifts only entries already checked, and goes on after a
    // match because a pawn may have several records. No event is raised.
    for (int32_t I = m_PendingSpies.Num() - 1; I >= 0; --I)
        if (m_PendingSpies[I].Pawn == Pawn)
            m_PendingSpies.Remove(I);
    if (m_ActivatedPawn == Pawn)
        m_ActivatedPawn = nullptr;
    if (m_DeactivatedPawn == Pawn)
        m_DeactivatedPawn = nullptr;
}

// ---------------------------------------------------------------------------
// Station

void ASpyMoveStation::StaticConstructor(UObject* DefaultObject)
{
    // A class of another package may share the name: it is not this record.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    FDeviceProperties(DefaultObject, StaticClass())
        .Int(u"iStationWeight", &ASpyMoveStation::iStationWeight)
        .Byte(u"eStationMode", &ASpyMoveStation::eStationMode)
        .Names(u"aInputEvents0", &ASpyMoveStation::aInputEvents0)
        .Names(u"aInputEvents1", &ASpyMoveStation::aInputEvents1)
        .Names(u"aInputEvents2", &ASpyMoveStation::aInputEvents2)
        .Names(u"aInputEvents3", &ASpyMoveStation::aInputEvents3);
}

void ASpyMoveStation::BuildTables()
{
    // The station is the end of the chain: it has four inputs (add, remove, enable, disable) and
    // no outputs.
    FDeviceClassTables& T = Tables();
    T.Reset();
    const char16_t* Names[] = {u"SupprSpy1", u"SupprSpy2", u"AddSpy2", u"AddSpy1", u"Enable", u"Disable"};
    std::u16string S[6];
    for (int32_t I = 0; I < 6; ++I)
    {
        S[I] = StateText(u"sSpyMoveStation", Names[I]);
        T.States({S[I].c_str()});
    }
    T.Events({0, 1, 2, 3}, {});
    enum { Suppr1, Suppr2, Add2, Add1, Enable, Disable };
    for (int32_t From = 0; From < Disable; ++From)
    {
        const char16_t* F = S[From].c_str();
        // Enable goes to AddSpy2 as AddSpy1 does; the remaining states go to AddSpy1. Three
        // additions after enabling thus pass through AddSpy2, AddSpy1 and AddSpy2, each entry
        // running StationAdd.
        T.Row(F, IE_SMS, 0, S[From == Add1 || From == Enable ? Add2 : Add1].c_str());
        T.Row(F, IE_SMS, 1, S[From == Suppr1 ? Suppr2 : Suppr1].c_str());
        T.Row(F, IE_SMS, 3, S[Disable].c_str());
    }
    // A disabled station has no row for additions or removals, so its list stays empty until it is
    // enabled.
    T.Row(S[Disable].c_str(), IE_SMS, 2, S[Enable].c_str());
    for (int32_t I : {Add1, Add2})
        T.Bodies(S[I].c_str(), &StationAdd);
    for (int32_t I : {Suppr1, Suppr2})
        T.Bodies(S[I].c_str(), &StationRemove);
    T.Bodies(S[Disable].c_str(), &StationDisable);
    T.Finish();
}

void ASpyMoveStation::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, 0);
    BindReceiveList(this, &aInputEvents1, 1);
    BindReceiveList(this, &aInputEvents2, 2);
    BindReceiveList(this, &aInputEvents3, 3);
}

// Cleared spies leave their entries in the list, which is why GetSpyScore steps over null ones.
int32_t ASpyMoveStation::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AInterestPoint::ClearDestroyedNativeReferences();
    for (APawn*& Pawn : m_Spies)
        ClearIfDestroyed(Pawn, Cleared);
    return Cleared;
}

void ASpyMoveStation::SerializeContents(FSerializer& Ar)
{
    AInterestPoint::SerializeContents(Ar);
    // The station's data are raw bytes that matter only to a load or a save; other kinds of pass
    // get no further than the base.
    if (Ar.IsLoading() || Ar.IsSaving())
        SerializeStationData(Ar);
}

void ASpyMoveStation::SerializeStationData(FSerializer& Ar)
{
    // Data of an earlier version holds no such block, and reading it would take bytes that belong
    // to something else. The fields then keep the values they have.
    if (Ar.Version < SpyStationDataVersion)
        return;
    // Little-endian words as the level stores them: the weight, the three
    // coordinates, then the mode's byte.
    Ar.TransferBytes(&iStationWeight, 4);
    // The block is 17 bytes long: 4 for the weight, 12 for the coordinates and 1 for the mode. The
    // same calls load and save it, so their order and sizes are the stored format.
    Ar.TransferBytes(&StationLocation.X, 4);
    Ar.TransferBytes(&StationLocation.Y, 4);
    Ar.TransferBytes(&StationLocation.Z, 4);
    Ar.TransferBytes(&eStationMode, 1);
}

// The first spy that fits the mode decides: mode 1 looks for hack progress of at least 100, mode 2
// for less. With weight 4, mode 1 and spies at 40 and 100, the second one fits and the score is
// 0.25; if none fits it is 0.125. Any other mode gives the half score whenever spies are listed. A
// larger weight lowers the score.
float ASpyMoveStation::GetSpyScore() const
{
    // Also keeps the divisions below from meeting a zero weight.
    if (iStationWeight <= 0 || m_Spies.Num() == 0)
        return 0.0f;
    const float Weight = float(iStationWeight);
    for (APawn* Spy : m_Spies)
    {
        if (!Spy)
            continue;
        const float Progress = SpyOwnHackPercent(Spy);
        if ((eStationMode == 1 && Progress >= 100.0f) || (eStationMode == 2 && Progress < 100.0f))
            return 1.0f / Weight;
    }
    return 0.5f / Weight;
}

void ASpyMoveStation::RemoveSpy(APawn* Pawn)
{
    RemoveFirst(m_Spies, Pawn);
}

const FNativeFunctionRow* GetSpyMoveNativeRows(int32_t& Count)
{
    // Taken from the array itself, so a new row is counted without further change. The rows have
    // static storage and the returned pointer stays valid while the program runs.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

// ---------------------------------------------------------------------------
// What the mercenaries' knowledge calls

void ReportSeenPawns(AActor* Detection, const TArray<APawn*>& Seen)
{
    // Callers hold the zone as a plain actor, so the class is checked here; one of another class
    // or one being deleted is skipped.
    if (auto* Zone = Cast<ASpyMoveDetection>(Detection); Zone && !Zone->IsBeingDeleted())
        Zone->UpdateDetection(Seen);
}

void ReportSeenSpy(AActor* Manager, APawn* Pawn)
{
    // A null pawn is turned away because ReleaseSpy compares pointers and would match a record
    // whose pawn is null.
    if (auto* Typed = Cast<ASpyMoveManager>(Manager); Typed && Pawn && !Typed->IsBeingDeleted())
        Typed->ReleaseSpy(Pawn);
}

bool ReadSpyStation(AActor* Station, TArray<APawn*>& OutSpies, float& OutScore)
{
    auto* Typed = Cast<ASpyMoveStation>(Station);
    // On false both outputs keep what the caller had in them, so the result has to be checked
    // before they are used.
    if (!Typed || Typed->IsBeingDeleted())
        return false;
    Typed->CopySpies(OutSpies);
    OutScore = Typed->GetSpyScore();
    return true;
}

// Walks all actors of the level, as the devices keep no list of who tracks a pawn. An actor that
// is not a pawn ends the call before the walk.
void ForgetTrackedActor(ULevel* Level, AActor* Actor)
{
    auto* Pawn = Cast<APawn>(Actor);
    if (!Level || !Pawn)
        return;
    FListIterationLock Lock(Level->Actors, ActorList_All);
    const TArray<AActor*>& All = Level->Actors[ActorList_All].Actors;
    for (int32_t I = 0; I < All.Num(); ++I)
    {
        AActor* Device = All[I];
        if (!Device || Device->IsBeingDeleted())
            continue;
        // Each call changes only the device's own lists and fields and dispatches nothing, so
        // forgetting a pawn moves no device to another state.
        if (auto* Zone = Cast<ASpyMoveDetection>(Device))
            Zone->ForgetPawn(Pawn);
        else if (auto* Manager = Cast<ASpyMoveManager>(Device))
            Manager->ForgetPawn(Pawn);
        else if (auto* Station = Cast<ASpyMoveStation>(Device))
            Station->RemoveSpy(Pawn);
    }
}
