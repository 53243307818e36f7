// States of script objects: entering a state (with its EndState and
// BeginState events), jumping to labels of state code, and the names of the
// current state.

#include "object/script/ScriptInternals.h"

#include "core/LogEvents.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"

#include <cstring>

using namespace ScriptVM;

namespace
{
// Reads the bits of the object's class and accepts null, so the result of a failed field lookup
// can be passed straight in.
bool IsStateObject(const UObject* Object)
{
    return Object && (ClassBitsOf(Object) & CLASS_StateClass);
}

// The name of the frame's current state; None when the object is in no state.
FName StateNameOf(const UObject* Object)
{
    // A frame whose current state is the class itself means "in no state" and gives None.
    // CurrentStateName makes no such comparison, so the two differ for an object outside its
    // states.
    const ObjectStateFrame* Frame = Object->StateFrame;
    if (!Frame || !Frame->CurrentState || Frame->CurrentState == static_cast<const UState*>(Object->Class))
        return FName();
    return Frame->CurrentState->GetFName();
}

// The first automatic state among the class's fields (own fields in list
// order first, then each super class's).
UState* FindAutomaticState(UClass* Class)
{
    // The first match wins, so an automatic state of a subclass takes precedence over one of its
    // super class.
    for (TFieldIterator<UField> It(Class); It; ++It)
        if (IsStateObject(*It) && (static_cast<UState*>(*It)->StateBits & STATE_Automatic))
            return static_cast<UState*>(*It);
    return nullptr;
}

// An event without a function is skipped silently. The lookup starts at the current state, so
// whichever state is current at the time of the call decides whose handler runs.
void CallEvent(UObject* Object, int32_t EventName)
{
    if (UFunction* Function = LookupScriptFunction(Object, FName(EventName)))
        Object->CallScriptFunction(Function, nullptr, 0);
}

// The code offset of Label in the state's label table, or -1.
int64_t FindLabel(const UState* State, FName Label)
{
    if (State->LabelTablePos == 0xFFFF)
        return -1;
    const uint8_t* Code = State->Bytecode.GetData();
    const int64_t Size = State->Bytecode.Num();
    // Entries take 8 bytes: a name index, then a code offset. With a table at 80 and 100 bytes of
    // code, the entries at 80 and 88 are read; one at 96 would need 104 bytes, so the loop ends.
    for (int64_t Position = State->LabelTablePos; Position + 8 <= Size; Position += 8)
    {
        int32_t Name;
        uint32_t Offset;
        std::memcpy(&Name, Code + Position, 4);
        std::memcpy(&Offset, Code + Position + 4, 4);
        if (Name == 0)
            break;
        // An offset at or past the end of the code counts as not found, which keeps JumpToLabel's
        // code position inside the bytecode.
        if (Name == Label.GetIndex())
            return Offset < Size ? int64_t(Offset) : -1;
    }
    return -1;
}
} // namespace

void SendEndState(UObject* Object)
{
    if (Object)
        CallEvent(Object, NAME_EndState);
}

FName CurrentStateName(const UObject* Object)
{
    if (!Object || !Object->StateFrame || !Object->StateFrame->CurrentState)
        return FName();
    return Object->StateFrame->CurrentState->GetFName();
}

// Answers 1 when the named state was entered, 2 when an event's script switched states itself and
// that switch stands, and 0 without a frame or when no state results. In the last case the frame
// still moves to the class, so a wrong name also takes the object out of its old state.
int32_t UObject::EnterState(FName StateName)
{
    if (!StateFrame)
        return 0;
    StateFrame->PendingLatentNative = 0;
    const FName OldName = StateNameOf(this);

    UState* NewState = nullptr;
    if (StateName == FName(NAME_Auto))
        NewState = FindAutomaticState(Class);
    else if (!StateName.IsNone())
    {
        UField* Found = UState::FindFieldInStructChain(Class, StateName);
        // The class stands for being in no state, so it is refused as a named target.
        if (IsStateObject(Found) && Found != Class)
            NewState = static_cast<UState*>(Found);
    }
    const FName NewName = NewState ? NewState->GetFName() : FName();
    if (!NewState)
        NewState = Class;

    // Re-entering a state of the same name sends neither event. OF_InEndState keeps a state change
    // made inside EndState from sending EndState again.
    if (!OldName.IsNone() && OldName != NewName && !(ObjectFlags & OF_InEndState))
    {
        ObjectFlags &= ~OF_StateChanged;
        ObjectFlags |= OF_InEndState;
        SendEndState(this);
        ObjectFlags &= ~OF_InEndState;
        // The flag was cleared before the event, so finding it set means a nested EnterState
        // completed; going on would overwrite the state it chose.
        if (ObjectFlags & OF_StateChanged)
            return 2;
    }
    // Read again because the event ran script, after which the frame may be gone.
    ObjectStateFrame* Frame = StateFrame;
    if (!Frame)
        return 0;
    Frame->CodeOwner = NewState;
    Frame->CurrentState = NewState;
    Frame->StopCode();
    const uint64_t ClassProbes = Class ? Class->ProbeBits : 0;
    // Class and state probes are joined, then masked by the state alone: class 0011, state 0100
    // and enable mask 0110 give 0110.
    Frame->ActiveProbeBits = (ClassProbes | NewState->ProbeBits) & NewState->ProbeEnableBits;
    if (NewName.IsNone())
        return 0;
    if (NewName != OldName)
    {
        // The new state is already current here, so its own BeginState is found first.
        ObjectFlags &= ~OF_StateChanged;
        CallEvent(this, NAME_BeginState);
        if (ObjectFlags & OF_StateChanged)
            return 2;
    }
    // Tells an outer EnterState, whose event led to this call, to return 2.
    ObjectFlags |= OF_StateChanged;
    return 1;
}

int32_t UObject::JumpToLabel(FName LabelName)
{
    ObjectStateFrame* Frame = StateFrame;
    if (!Frame)
        return 0;
    Frame->PendingLatentNative = 0;
    if (!LabelName.IsNone())
    {
        int32_t Depth = 0;
        // The search starts at the current state, so its label hides one of the same name in a
        // base state. The depth limit ends a chain that loops.
        for (UField* State = Frame->CurrentState; IsStateObject(State) && Depth < 4096;
             State = State->BaseField, ++Depth)
        {
            UState* Candidate = static_cast<UState*>(State);
            const int64_t Offset = FindLabel(Candidate, LabelName);
            if (Offset < 0)
                continue;
            if (!CountScriptLoopStep(*Frame))
            {
                Frame->StopCode();
                return 0;
            }
            // The code owner may be a base state while CurrentState stays unchanged, so function
            // lookup still begins at the derived state. The bounds must follow the new owner,
            // because code reads are checked against them.
            Frame->CodeOwner = Candidate;
            Frame->CodePos = Candidate->Bytecode.GetData() + Offset;
            Frame->RefreshCodeBounds();
            return Frame->CodePos ? 1 : 0;
        }
    }
    Frame->StopCode();
    return 0;
}

int32_t UObject::EnterStateAtLabel(FName StateName, FName LabelName, int32_t)
{
    // When the object is already in the named state, EnterState is skipped: no events are sent and
    // only the code position moves.
    if (StateName != StateNameOf(this) || !StateFrame)
    {
        const int32_t Entered = EnterState(StateName);
        if (Entered == 2)
            return 2;
        if (Entered == 0)
        {
            if (!StateName.IsNone() && StateName != FName(NAME_Auto))
                ObjectWarning(NAME_Log, u"GotoState (%s %s): State not found", StateName.GetText(),
                              LabelName.GetText());
            return 0;
        }
    }
    // Without a label the code starts at Begin, and a state lacking that label is no cause for a
    // warning.
    const int32_t Jumped = JumpToLabel(LabelName.IsNone() ? FName(NAME_Begin) : LabelName);
    if (!Jumped && !LabelName.IsNone())
        ObjectWarning(NAME_Log, u"GotoState (%s %s): Label not found", StateName.GetText(), LabelName.GetText());
    return Jumped;
}
