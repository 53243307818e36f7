/*
 * Runs the controllers' state machine, in which a state is either a script state held by the
 * StateFrame or a native one held by NativeStateName. Native states get their behaviour from a
 * table of bodies that RegisterStateBodies must fill before any such state can be entered.
 * EnterControllerState makes the change and raises EndState and BeginState through
 * RaiseStateEvent, which picks between script and table. The Send functions prefer the object's
 * script event and fall back on the native form, with network roles deciding which side acts. The
 * last functions carry a pawn's queued actions between machines as two packed words.
 */
#include "controller/core/StateMachine.h"

#include "controller/player/InputBytes.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/StateFrame.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/ActionDispatch.h"

#include <algorithm>
#include <memory>
#include <vector>

// Null turns tracing off. When set, it is told of native state changes and of actions sent to a
// pawn, so it must outlive its use here.
FControllerTrace* GControllerTrace = nullptr;

namespace
{
// Indexed by EStateEvent, so the order must match the enum; the assertion below catches a wrong
// count but not two swapped names.
const char16_t* const EventNames[] = {
    u"BeginState",    u"EndState",  u"PlayerTick", u"PawnMove",
    u"CtrlSeqAnimEnd", u"MyFalling", u"Tick",       u"ServerTick",
    u"ServerCleanCurrentState", u"NotifyBump", u"NotifyHitWall", u"NotifyLanded",
    u"PostPhysics",
};
static_assert(sizeof(EventNames) / sizeof(EventNames[0]) == size_t(EStateEvent::Count));

// The Player body serves only player controllers and is preferred for them; the Controller body
// serves both kinds.
struct FBodies
{
    FStateBody Controller = nullptr;
    FStateBody Player = nullptr;
};

// One state's bodies, by event.
struct FStateEntry
{
    FBodies Events[size_t(EStateEvent::Count)];
};

// Indexed by the state's name index (None holds the class-wide bodies): a
// lookup is two array reads, no hashing, on the path every state event of
// every controller takes.
using FTable = std::vector<std::unique_ptr<FStateEntry>>;
// Built on first use, so rows can be registered during static initialisation too.
FTable& Table()
{
    static FTable Instance;
    return Instance;
}

// Null for a state with no rows. Entries are held by pointer, so one stays valid while the table
// grows, until ClearStateBodies.
const FStateEntry* EntryOf(FName State)
{
    const FTable& Entries = Table();
    const size_t Index = size_t(uint32_t(State.GetIndex()));
    return Index < Entries.size() ? Entries[Index].get() : nullptr;
}

// Grows the table just far enough: index 500 in a table of 200 makes 501 slots, and those skipped
// stay null, which means not native.
FStateEntry& AddEntry(FName State)
{
    FTable& Entries = Table();
    const size_t Index = size_t(uint32_t(State.GetIndex()));
    if (Index >= Entries.size())
        Entries.resize(Index + 1);
    if (!Entries[Index])
        Entries[Index] = std::make_unique<FStateEntry>();
    return *Entries[Index];
}

// The name search can also find a function, a variable or the class itself, which is a UState too,
// so only a found state other than the class counts.
bool IsScriptState(const AController* Controller, FName State)
{
    const UClass* Class = Controller->GetClass();
    if (!Class || State.IsNone() || !Controller->StateFrame)
        return false;
    UField* Found = UState::FindFieldInStructChain(Class, State);
    return Found && Found != Class && Found->IsA(UState::StaticClass());
}

// A frame whose current state is the class itself is in no state.
bool InScriptState(const AController* Controller)
{
    const auto* Frame = Controller->StateFrame;
    return Frame && Frame->CurrentState && Frame->CurrentState != static_cast<const UState*>(Controller->GetClass());
}

// Fills the script event's block for the event's kind.
int32_t CallScriptEvent(AController* Controller, EStateEvent Event, const FStateEventArgs& Args)
{
    FScriptEventCall Call(Controller, FName(StateEventName(Event)));
    // -1 means the script has no such function, which the caller must tell apart from an answer of
    // 0.
    if (!Call.IsFound())
        return -1;
    // Parameters are added in the order the script function declares them, and names travel as
    // their index. Events without a case here take none.
    switch (Event)
    {
    case EStateEvent::PlayerTick:
    case EStateEvent::PawnMove:
    case EStateEvent::Tick:
    case EStateEvent::ServerTick:
    case EStateEvent::PostPhysics: Call.Add(FScriptEventValue(Args.DeltaTime)); break;
    case EStateEvent::CtrlSeqAnimEnd:
        Call.Add(FScriptEventValue(Args.NodeName.GetIndex()))
            .Add(FScriptEventValue(Args.Channel))
            .Add(FScriptEventValue(Args.SeqName.GetIndex()));
        break;
    case EStateEvent::NotifyBump: Call.Add(FScriptEventValue(static_cast<UObject*>(Args.Other))); break;
    case EStateEvent::NotifyHitWall:
        Call.Add(Args.HitNormal).Add(FScriptEventValue(static_cast<UObject*>(Args.Other)));
        break;
    case EStateEvent::NotifyLanded: Call.Add(Args.HitNormal); break;
    default: break;
    }
    Call.Call();
    // Only the lowest bit of the result counts, as for a script bool.
    return Call.ResultWord() & 1;
}

// Counts state changes, so that a change made inside EndState or BeginState
// shows as an interruption of the change that raised them.
uint32_t GStateChangeSerial = 0;
} // namespace

const char16_t* StateEventName(EStateEvent Event)
{
    return EventNames[size_t(Event)];
}

// A row without a state name goes under None, as a class-wide body. A later row for the same
// state, event and kind replaces the earlier one, and a single row is enough to make its state
// native.
void RegisterStateBodies(const FStateBodyRow* Rows, int32_t Count)
{
    for (int32_t I = 0; I < Count; ++I)
    {
        const FName State = Rows[I].State ? FName(Rows[I].State) : FName();
        FBodies& Bodies = AddEntry(State).Events[size_t(Rows[I].Event)];
        (Rows[I].bPlayerOnly ? Bodies.Player : Bodies.Controller) = Rows[I].Body;
    }
}

void ClearStateBodies()
{
    Table().clear();
}

// The state's own bodies come before the class-wide ones, and within each the player's form comes
// first. So a state's general body wins over a class-wide player body.
FStateBody FindStateBody(FName State, EStateEvent Event, bool bPlayer)
{
    for (const FName Key : {State, FName()})
    {
        const FStateEntry* Entry = EntryOf(Key);
        if (!Entry)
            continue;
        const FBodies& Found = Entry->Events[size_t(Event)];
        if (bPlayer && Found.Player)
            return Found.Player;
        if (Found.Controller)
            return Found.Controller;
    }
    return nullptr;
}

// None is excluded because its entry holds the class-wide bodies and is no state to enter.
bool IsNativeState(FName State)
{
    return !State.IsNone() && EntryOf(State) != nullptr;
}

// A script state takes precedence over the native name.
FName ControllerStateName(const AController* Controller)
{
    if (!Controller)
        return FName();
    if (InScriptState(Controller))
        return Controller->StateFrame->CurrentState->GetFName();
    return Controller->NativeStateName;
}

// Returns 1 when a native state is entered, 0 when a state is left, not found or lacks the label,
// and 2 when a native change is interrupted by another. Naming the current state again raises no
// events: only the label is handled. Needs a non-null controller.
int32_t EnterControllerState(AController* Controller, FName State, FName Label, bool bKeepPrevious)
{
    const FName Current = ControllerStateName(Controller);
    bool bNative = !InScriptState(Controller) && !IsScriptState(Controller, State) && IsNativeState(State);
    if (State != Current)
    {
        if (State.IsNone())
        {
            // Leaving every state: the native state's EndState, or the object's form for a script state.
            if (!Controller->NativeStateName.IsNone())
            {
                // Raised while the name is still set, because the body is looked up by the current
                // state.
                RaiseStateEvent(Controller, EStateEvent::EndState);
                Controller->NativeStateName = FName();
            }
            else
                Controller->UObject::EnterState(State);
            if (!bKeepPrevious)
                Controller->PreviousStateName = Current;
            return 0;
        }
        // The automatic state is found by its flag, not by name: the object's form does it.
        if (State == FName(u"Auto") || IsScriptState(Controller, State))
        {
            Controller->NativeStateName = FName();
            const int32_t Entered = Controller->UObject::EnterState(State);
            // Any other result goes straight back, with PreviousStateName unchanged and no label
            // tried.
            if (Entered != 1)
                return Entered;
            bNative = false;
        }
        else if (IsNativeState(State))
        {
            // The native state change: the old state's EndState, then the new one's BeginState.
            const uint32_t Serial = ++GStateChangeSerial;
            if (!Current.IsNone())
            {
                RaiseStateEvent(Controller, EStateEvent::EndState);
                // A change made inside EndState has raised the serial: if this one took 8, the
                // inner one made it 9. The inner change stands, and this one stops before setting
                // its own state.
                if (GStateChangeSerial != Serial)
                    return 2;
            }
            // The name must be set before BeginState is raised, or the lookup would find the old
            // state's body.
            Controller->NativeStateName = State;
            if (GControllerTrace)
                GControllerTrace->OnStateChange(Controller, Current, State);
            RaiseStateEvent(Controller, EStateEvent::BeginState);
            if (GStateChangeSerial != Serial)
            {
                if (!bKeepPrevious)
                    Controller->PreviousStateName = Current;
                return 2;
            }
            bNative = true;
        }
        else
        {
            // A state that exists nowhere changes nothing.
            if (!State.IsNone() && State != FName(u"Auto"))
                ObjectWarning(FName(u"Log"), u"GotoState (%s %s): State not found", State.GetText(), Label.GetText());
            return 0;
        }
    }
    if (!bKeepPrevious)
        Controller->PreviousStateName = Current;
    if (bNative)
    {
        // Native states carry no state code: only their start exists.
        if (!Label.IsNone() && Label != FName(u"Begin"))
        {
            // The state has already been entered by now; an unknown label costs only the warning
            // and the 0.
            ObjectWarning(FName(u"Log"), u"GotoState (%s %s): Label not found", State.GetText(), Label.GetText());
            return 0;
        }
        return 1;
    }
    // Without a label the state's code starts at Begin. A state that has no Begin is no error, so
    // the warning is kept for labels the caller named.
    const int32_t Jumped = Controller->JumpToLabel(Label.IsNone() ? FName(u"Begin") : Label);
    if (!Jumped && !Label.IsNone())
        ObjectWarning(FName(u"Log"), u"GotoState (%s %s): Label not found", State.GetText(), Label.GetText());
    return Jumped;
}

bool RaiseStateEvent(AController* Controller, EStateEvent Event, const FStateEventArgs& Args)
{
    if (!Controller)
        return false;
    // In a native state only the table answers: the class's script
    // functions would stand in for the state's bodies.
    if (InScriptState(Controller) || Controller->NativeStateName.IsNone())
    {
        const int32_t Script = CallScriptEvent(Controller, Event, Args);
        // A script function that exists has the final word, even when it answers false; the table
        // is tried only after -1.
        if (Script >= 0)
            return Script != 0;
    }
    const FStateBody Body =
        FindStateBody(ControllerStateName(Controller), Event, Controller->IsA(APlayerController::StaticClass()));
    return Body ? Body(Controller, Args) : false;
}

// A player under server control is decided by the authority alone. Otherwise each side decides
// except the one whose remote role is the autonomous proxy: the server's copy of a remote player
// leaves the decision to that client. Needs a non-null controller.
bool DecidesLocally(const AController* Controller)
{
    if (Controller->IsA(APlayerController::StaticClass()) && Controller->ControlledByServer())
        return Controller->msNetwork.Role == ROLE_Authority;
    return Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
}

bool IsLocalViewer(AController* Controller)
{
    return Controller && Controller->IsLocalController() != 0;
}

void TellClientState(APlayerController* Player, FName State, FName Label, bool bKeepPrevious)
{
    FScriptEventCall Call(Player, FName(u"ClientChangeState"));
    Call.Add(FScriptEventValue(State.GetIndex())).Add(FScriptEventValue(Label.GetIndex())).AddBool(bKeepPrevious).Call();
}

void NativeChangeState(AController* Controller, FName State, FName Label, bool bKeepPrevious)
{
    auto* Player = Cast<APlayerController>(Controller);
    if (!Player)
    {
        Controller->EnterStateAtLabel(State, Label, bKeepPrevious ? 1 : 0);
        return;
    }
    // The player controller's form: the deciding side enters the state and
    // tells the other side.
    Player->InputBytes[PIB_GrabDownByte] = 0;
    // Under server control a request made on the client is dropped; its state changes when
    // ClientChangeState arrives.
    if (Player->ControlledByServer())
    {
        if (Player->msNetwork.Role == ROLE_Authority)
        {
            Player->EnterStateAtLabel(State, Label, bKeepPrevious ? 1 : 0);
            TellClientState(Player, State, Label, bKeepPrevious);
        }
        return;
    }
    // Outside server control the player's own machine changes state at once and then reports it. A
    // player whose own machine is the authority has nobody to report to, so no message is sent.
    if (IsLocalViewer(Player) || Player->msNetwork.Role == ROLE_Authority)
    {
        Player->EnterStateAtLabel(State, Label, bKeepPrevious ? 1 : 0);
        if (Player->msNetwork.Role != ROLE_Authority)
        {
            FScriptEventCall Call(Player, FName(u"ServerChangeState"));
            Call.Add(FScriptEventValue(State.GetIndex())).Add(FScriptEventValue(Label.GetIndex())).AddBool(bKeepPrevious).Call();
        }
    }
}

void SendChangeState(AController* Controller, FName State, bool bKeepPrevious)
{
    if (!Controller)
        return;
    FScriptEventCall Call(Controller, FName(u"ChangeState"));
    // A script that defines ChangeState takes over the whole change; NativeChangeState runs only
    // without one. Both get an empty label, so script state code starts at Begin.
    if (Call.IsFound())
    {
        Call.Add(FScriptEventValue(State.GetIndex())).Add(FScriptEventValue(FName().GetIndex())).AddBool(bKeepPrevious);
        Call.Call();
        return;
    }
    NativeChangeState(Controller, State, FName(), bKeepPrevious);
}

void SendChangeState(AController* Controller, const char16_t* State, bool bKeepPrevious)
{
    SendChangeState(Controller, FName(State), bKeepPrevious);
}

void SendChangeAction(AController* Controller, int32_t ActionId, bool bForce)
{
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    if (!Pawn)
        return;
    // Traced before the route is chosen, so script and native handling are both recorded.
    if (GControllerTrace)
        GControllerTrace->OnAction(Controller, ActionId);
    FScriptEventCall Call(Pawn, FName(u"ChangeAction"));
    if (Call.IsFound())
    {
        Call.Add(FScriptEventValue(ActionId)).AddBool(bForce).Call();
        return;
    }
    ChangeAction(Pawn, ActionId, bForce);
}

void SendChangeAction151(AController* Controller, uint8_t SpecialMove)
{
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    if (!Pawn)
        return;
    AController* Owner = Pawn->Controller;
    // True for a remote player's pawn not yet under server control: its queue is emptied, so
    // action 151 does not wait behind the client's earlier actions.
    if (Owner && !Owner->ControlledByServer() && Owner->msNetwork.RemoteRole == ROLE_AutonomousProxy)
    {
        Pawn->ActionCount = 0;
        Pawn->PawnFlags &= ~(1u << 21);
        Owner->StateFlags &= ~0x2u;
    }
    // Stored before the action is sent, so that whatever handles 151 finds the value in place.
    Pawn->PawnValue = SpecialMove;
    SendChangeAction(Controller, 151, false);
    // The server takes a remote player's decisions from this call on, not
    // from when the queued action runs: the changes of state that follow
    // it at once (death, a knock-out) must reach the player's client.
    if (Owner && Owner->msNetwork.Role == ROLE_Authority && Owner->msNetwork.RemoteRole == ROLE_AutonomousProxy &&
        !Owner->IsLocalController())
        Owner->StateFlags |= ControllerState_ControlledByServer | ControllerState_ControlledByServerCopy;
}

// The counterpart of SendChangeAction151: it clears the value first and forces the action. The
// server-control flags are not touched here.
void SendChangeAction152(AController* Controller)
{
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    if (!Pawn)
        return;
    Pawn->PawnValue = 0;
    SendChangeAction(Controller, 152, true);
}

// Each id takes nine bits, so only 0 to 511 survive the trip. Word A holds ids 0 to 2, the count
// from bit 27 and the flag in bit 30; word B holds ids 3 to 5. Ids 20 and 152 with a count of 2,
// the rest zero, give A = 20 + 152 * 512 + 2 * 2^27 = 268513300. A null pawn gives the default
// words.
FPackedPawnActions PackPawnActions(const APawn* Pawn)
{
    FPackedPawnActions Words;
    if (!Pawn)
        return Words;
    const auto Id = [&](int32_t I) { return uint32_t(Pawn->ActionValues[I]) & 0x1FFu; };
    Words.A = Id(0) | Id(1) << 9 | Id(2) << 18 | (Pawn->ActionCount & 7u) << 27 | ((Pawn->PawnFlags >> 22) & 1u) << 30;
    Words.B = Id(3) | Id(4) << 9 | Id(5) << 18;
    return Words;
}

FUnpackedPawnActions UnpackPawnActions(const FPackedPawnActions& Words)
{
    FUnpackedPawnActions Out;
    // Each pass reads the same nine bits of both words: pass 1 takes bits 9 to 17, id 1 from A and
    // id 4 from B.
    for (int32_t I = 0; I < 3; ++I)
    {
        Out.Ids[I] = int32_t((Words.A >> (9 * I)) & 0x1FFu);
        Out.Ids[I + 3] = int32_t((Words.B >> (9 * I)) & 0x1FFu);
    }
    // Three bits hold up to 7 and the words come from a peer: a count past
    // the six ids there are is read as six.
    Out.Count = std::min(int32_t((Words.A >> 27) & 7u), 6);
    Out.bFlag = ((Words.A >> 30) & 1u) != 0;
    return Out;
}

void ReplayPawnActions(APawn* Pawn, const int32_t* Ids, int32_t Count)
{
    for (int32_t I = 0; Pawn && I < Count; ++I)
    {
        // The queue holds six ids; one that finds it full is dropped without being dispatched. The
        // count is read again on each pass because a dispatch may change it.
        if (Pawn->ActionCount >= 6)
            continue;
        // The id is queued before its dispatch, so the action runs with itself already in the
        // queue; LastQueuedAction is written afterwards and so ends as the last id taken.
        Pawn->ActionValues[Pawn->ActionCount++] = Ids[I];
        DispatchAction(Pawn, Ids[I]);
        Pawn->LastQueuedAction = Ids[I];
    }
}
