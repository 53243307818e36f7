#pragma once
// The controller's movement state machine. A controller is in one state at
// a time; each state overrides a few events (BeginState, PawnMove,
// PlayerTick ...) whose bodies are natives of this folder. A state is either
// a script state of the controller's class (the script calls the natives) or,
// where the class has none, a state of the native state table, whose bodies
// run directly: the same names, the same order of events.
//
// Native code changes a controller's state only through SendChangeState and
// asks its pawn for an action only through SendChangeAction; both raise the
// script event first and fall back to the native forms when the script has
// none.

#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class AController;
class APawn;
class APlayerController;

enum class EStateEvent : uint8_t
{
    BeginState,
    EndState,
    PlayerTick,
    PawnMove,
    CtrlSeqAnimEnd,
    MyFalling,
    Tick,
    ServerTick,
    ServerCleanCurrentState,
    NotifyBump,
    NotifyHitWall,
    NotifyLanded,
    PostPhysics,
    Count
};

// The script name of an event ("PawnMove").
const char16_t* StateEventName(EStateEvent Event);

// The arguments of one event; each kind reads its own.
struct FStateEventArgs
{
    float DeltaTime = 0.0f;       // PlayerTick, PawnMove, Tick, ServerTick, PostPhysics
    FName NodeName;               // CtrlSeqAnimEnd
    int32_t Channel = 0;          // CtrlSeqAnimEnd
    FName SeqName;                // CtrlSeqAnimEnd
    FVector HitNormal;            // NotifyHitWall, NotifyLanded
    AActor* Other = nullptr;      // NotifyBump, NotifyHitWall
};

// A native body; its answer is the event's bool result (false for events without one).
using FStateBody = bool (*)(AController* Controller, const FStateEventArgs& Args);

// One row of the native state table. State None: the class-wide body of
// the event (used in every state that does not override it).
struct FStateBodyRow
{
    const char16_t* State;
    EStateEvent Event;
    FStateBody Body;
    bool bPlayerOnly = false; // a body of the player controller only
};

// Adds rows to the table (the state folders' tables at start-up).
void RegisterStateBodies(const FStateBodyRow* Rows, int32_t Count);
void ClearStateBodies();
// The body a controller of that kind runs for the event in that state (the
// player's own rows first, then the state's, then the class-wide one), or null.
FStateBody FindStateBody(FName State, EStateEvent Event, bool bPlayer);
// Whether the table knows the state.
bool IsNativeState(FName State);

// The controller's current state: its script state, else its native one.
FName ControllerStateName(const AController* Controller);

// GotoState (0 failed, 1 entered, 2 interrupted): enters S when it differs
// from the current state (script state first, then the native table; an
// unknown state logs "State not found" and changes nothing), records the
// state left unless bKeepPrevious, then jumps to the label (Begin for None).
int32_t EnterControllerState(AController* Controller, FName State, FName Label, bool bKeepPrevious);

// Raises an event on the controller: the script's function of the current
// state when there is one, else the native body. Returns the event's bool.
bool RaiseStateEvent(AController* Controller, EStateEvent Event, const FStateEventArgs& Args = {});

// Whether this side takes the controller's state decisions.
bool DecidesLocally(const AController* Controller);
// Whether a viewport of this machine drives the controller.
bool IsLocalViewer(AController* Controller);

// ---------------------------------------------------------------------------
// Event senders.

// The controller's "ChangeState" (state, label None, keep flag); without a
// script event the native ChangeState runs (the player controller's form
// for a player controller).
void SendChangeState(AController* Controller, FName State, bool bKeepPrevious = false);
void SendChangeState(AController* Controller, const char16_t* State, bool bKeepPrevious = false);
// The native ChangeState bodies.
void NativeChangeState(AController* Controller, FName State, FName Label, bool bKeepPrevious);
// The server's word to its client to enter a state (the server decides).
void TellClientState(APlayerController* Player, FName State, FName Label, bool bKeepPrevious);
// The pawn's "ChangeAction" (id, bool); without a script event the pawn's own action entry.
void SendChangeAction(AController* Controller, int32_t ActionId, bool bForce = false);
// Action 151 after emptying a client-driven pawn's queue on the server, with
// the special move stored; action 152 after clearing the special move.
void SendChangeAction151(AController* Controller, uint8_t SpecialMove);
void SendChangeAction152(AController* Controller);

// What the state machine did, for tests and the debug line: state changes
// and the actions sent. Null: nothing is reported.
class FControllerTrace
{
public:
    virtual ~FControllerTrace() = default;
    virtual void OnStateChange(AController* Controller, FName From, FName To) = 0;
    virtual void OnAction(AController* Controller, int32_t ActionId) = 0;
};
extern FControllerTrace* GControllerTrace;

// ---------------------------------------------------------------------------
// The pawn's queued actions as two words.

struct FPackedPawnActions
{
    uint32_t A = 0;
    uint32_t B = 0;
};
struct FUnpackedPawnActions
{
    int32_t Ids[6] = {};
    int32_t Count = 0;
    bool bFlag = false;
};
FPackedPawnActions PackPawnActions(const APawn* Pawn);
FUnpackedPawnActions UnpackPawnActions(const FPackedPawnActions& Words);
// Queues and runs each id while fewer than six are queued; the rest are dropped.
void ReplayPawnActions(APawn* Pawn, const int32_t* Ids, int32_t Count);
