/*
 * Gives interactive map points their state handling, replication and event entry points. A point
 * is in a script state, tracked by its state frame, or in a native one, tracked by
 * NativeStateName, and EnterStateAtLabel chooses between them. The authority publishes its state
 * in iServerState, BuildReplicationList lists it when it differs from the values last sent, and
 * other copies enter it from TickScriptAndTimers. Damage and custom events go to the installed
 * rules.
 */
#include "engine/actor/InterestPoint.h"

#include "core/Serializer.h"
#include "engine/actor/ModuleReplication.h"
#include "engine/collision/CheckHit.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/Property.h"
#include "object/objects/StateFrame.h"
#include "object/objects/StreamForms.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <cstring>

MG_IMPLEMENT_CLASS(AInterestPoint)

FInterestPointRules* GInterestPointRules = nullptr;

namespace
{
// The whole InterestFlags word is bound to the name m_isUsedBySomeone, though that property is
// only its bit 1.
const FNativeMember InterestNativeMembers[] = {
    MG_NATIVE_MEMBER(AInterestPoint, TimerDelay, u"TimerDelay"),
    MG_NATIVE_MEMBER(AInterestPoint, iServerState, u"iServerState"),
    MG_NATIVE_MEMBER(AInterestPoint, InterestFlags, u"m_isUsedBySomeone"),
};

// The replicated properties, looked up by name once per object-system start.
UProperty* GServerStateProperty = nullptr;
UProperty* GUsedProperty = nullptr;
bool GPropertiesLookedUp = false;

void LookUpProperties()
{
    if (GPropertiesLookedUp)
        return;
    // Set before the lookups, so a name that isn't found is not searched for again; its pointer
    // stays null and BuildReplicationList leaves that property out.
    GPropertiesLookedUp = true;
    GServerStateProperty = FindNamedProperty(AInterestPoint::StaticClass(), u"iServerState");
    GUsedProperty = FindNamedProperty(AInterestPoint::StaticClass(), u"m_isUsedBySomeone");
}

void execonSMS(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    P.Get<FName>(); // the event's name: the id says everything
    const int32_t Id = P.Get<int32_t>();
    if (AInterestPoint* Point = Cast<AInterestPoint>(Object))
        Point->NotifySMS(Id);
}

void execTimer(UObject* Object, void*, void*, uint32_t*)
{
    if (AInterestPoint* Point = Cast<AInterestPoint>(Object))
        Point->NotifyTimer();
}

const FNativeFunctionRow InterestRows[] = {
    {1600, &execonSMS, u"AInterestPoint", u"execonSMS"},
    {1601, &execTimer, u"AInterestPoint", u"execTimer"},
};
} // namespace

const FNativeFunctionRow* GetInterestPointNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(InterestRows) / sizeof(InterestRows[0]));
    return InterestRows;
}

void AInterestPoint::StaticConstructor(UObject* DefaultObject)
{
    DefaultObject->GetClass()->SetNativeMembers(InterestNativeMembers);
    // The cached properties belong to the previous object-system start, so they are dropped
    // together with the flag, which makes the next LookUpProperties find them afresh.
    GServerStateProperty = nullptr;
    GUsedProperty = nullptr;
    GPropertiesLookedUp = false;
}

void AInterestPoint::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    if (!Ar.IsLoading() && !Ar.IsSaving())
        ObjStream::TypedRef(Ar, InteractionUser);
}

FVector& AInterestPoint::GetInteractionLocation(FVector& Out)
{
    Out = msPosition.Location;
    return Out;
}

int32_t AInterestPoint::GetInteractionYaw(bool, int32_t, int32_t&)
{
    return 0;
}

int32_t AInterestPoint::NextInteractionStep(AActor* User, int32_t Type)
{
    // Without installed rules the answer is action id 1.
    return GInterestPointRules ? GInterestPointRules->NextInteractionStep(this, User, Type) : 1;
}

FName AInterestPoint::GetCurrentStateName() const
{
    const ObjectStateFrame* Frame = StateFrame;
    // A frame whose current state is the class itself counts as being outside any script state, so
    // the native name answers, which may be None.
    if (!Frame || !Frame->CurrentState || Frame->CurrentState == static_cast<const UState*>(GetClass()))
        return NativeStateName;
    return Frame->CurrentState->GetFName();
}

int32_t AInterestPoint::EnterStateAtLabel(FName StateName, FName LabelName, int32_t Unused)
{
    const ObjectStateFrame* Frame = StateFrame;
    const bool InScriptState =
        Frame && Frame->CurrentState && Frame->CurrentState != static_cast<const UState*>(GetClass());
    UField* ScriptState = StateName.IsNone() ? nullptr : UState::FindFieldInStructChain(GetClass(), StateName);
    const bool HasScriptState = ScriptState && ScriptState != GetClass() && ScriptState->IsA(UState::StaticClass());
    // The actor's own state code takes over in three cases: the point is already in a script
    // state, the class has a script state of this name, or the name is no native state.
    if (InScriptState || HasScriptState || !IsNativeState(StateName))
    {
        // The native state ends only when a script state replaces it or None is asked for. An
        // unknown name leaves it in place.
        if (!NativeStateName.IsNone() && (HasScriptState || StateName.IsNone()))
        {
            const FName Left = NativeStateName;
            // Cleared before the end body runs, so a state change made from that body doesn't end
            // the same state a second time.
            NativeStateName = FName();
            EndNativeState(Left);
        }
        return AActor::EnterStateAtLabel(StateName, LabelName, Unused);
    }
    // Entering the current native state again succeeds without running its end or begin body.
    if (StateName == NativeStateName)
        return 1;
    const FName Left = NativeStateName;
    NativeStateName = StateName;
    if (!Left.IsNone())
        EndNativeState(Left);
    // An end body may have moved on already: the begin body belongs to the state entered.
    if (NativeStateName == StateName)
        BeginNativeState(StateName);
    return 1;
}

void AInterestPoint::SetUsedBySomeone(bool bUsed)
{
    InterestFlags = bUsed ? (InterestFlags | IPF_UsedBySomeone) : (InterestFlags & ~IPF_UsedBySomeone);
}

FName AInterestPoint::ChangeServerState(FName State, FName Label)
{
    EnterStateAtLabel(State, Label, 0);
    iServerState = State;
    return State;
}

void AInterestPoint::DispatchOwnEvent(int32_t Kind, int32_t Value)
{
    if (GInterestPointRules)
        GInterestPointRules->DispatchClassEvent(this, Kind, Value);
}

void AInterestPoint::GotoStartupState()
{
    AActor::GotoStartupState();
    // Other copies leave iServerState alone, since theirs holds what the server sent.
    if (msNetwork.Role == ROLE_Authority)
        iServerState = GetCurrentStateName();
    // With None here, the next tick sees any named server state as new, so a client enters it
    // whatever its own startup state was.
    FollowedState = FName();
}

int32_t* AInterestPoint::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = AActor::BuildReplicationList(Recent, Cursor, Context);
    // Without earlier values to compare against, or off the authority, the actor's own list is the
    // result.
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    LookUpProperties();
    FName RecentState;
    // Recent is a byte image laid out like this object, so the member is read at its own offset.
    std::memcpy(&RecentState, Recent + NativeMemberOffset(this, &AInterestPoint::iServerState), sizeof(RecentState));
    if (RecentState != iServerState && GServerStateProperty)
        *Cursor++ = GServerStateProperty->ReplicationIndex;
    uint32_t RecentFlags = 0;
    std::memcpy(&RecentFlags, Recent + NativeMemberOffset(this, &AInterestPoint::InterestFlags), sizeof(RecentFlags));
    // Only the used bit counts: recent flags 0x2 against 0x3 now differ by 0x1, which the mask
    // drops, so nothing is listed.
    if (((RecentFlags ^ InterestFlags) & IPF_UsedBySomeone) && GUsedProperty)
        *Cursor++ = GUsedProperty->ReplicationIndex;
    return Cursor;
}

void AInterestPoint::TickScriptAndTimers(float DeltaSeconds)
{
    // A native state's timer has no script event to run: it is raised here.
    const bool NativeTimerDue = !NativeStateName.IsNone() && TimerRate > 0.0f &&
                                TimerCounter + DeltaSeconds >= TimerRate && !LookupScriptEvent(this, ActorEvents::Timer);
    // The timer test above adds this tick's delta itself, so it must precede the base tick: with a
    // rate of 1.0, a counter of 0.95 and a delta of 0.1, the timer is due.
    AActor::TickScriptAndTimers(DeltaSeconds);
    // The base tick can change the state or delete the point, so both are read again here.
    if (!NativeStateName.IsNone() && !IsBeingDeleted())
        TickNativeState(NativeStateName, DeltaSeconds);
    if (NativeTimerDue && !IsBeingDeleted())
        NotifyTimer();
    if (iServerState == FollowedState)
        return;
    // Recorded before entering, so each change is followed once and a local state change
    // afterwards isn't undone on the next tick. The authority records it too but doesn't re-enter
    // its own state.
    FollowedState = iServerState;
    if (msNetwork.Role < ROLE_Authority)
        EnterStateAtLabel(iServerState, FName(), 0);
}

void AInterestPoint::ReceiveImpulse(int32_t Amount, AActor* Instigator, const FCheckHit& Hit, const FVector& Momentum,
                                    uint8_t DamageType, int32_t A, int32_t, AActor*)
{
    // The base mapping answers InterestNoEvent, so a class that doesn't override MapDamageToEvent
    // ignores damage.
    const int32_t Event = MapDamageToEvent(Amount, Instigator, Hit.Location, Momentum, DamageType, A);
    if (Event != InterestNoEvent)
        DispatchOwnEvent(IE_Damage, Event);
}
