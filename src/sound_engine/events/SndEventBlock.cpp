/*
 * Turns stored event records into playable ones and answers questions about them.
 * SndReadEventBlock copies the words; SND_fn_bInitBinEvent then looks up the editor ids among
 * them, copies case and list tables into arrays the record owns, and ends by setting the
 * initialised word. SndReleaseEventBlock undoes that resolution but keeps the other stored words,
 * so the same record can be resolved again. The queries work on the resolved pointers, so they
 * need the resolution first; loop kind and status bits walk the tree of child events by recursion.
 */
#include "sound_engine/events/SndEventBlock.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/objects/SndObjectManager.h"
#include "sound_engine/project/SndProject.h"

namespace
{

// Stored in place of an editor id when a reference is empty; ResourceRef and EventRef turn it into
// null without a lookup.
constexpr uint32_t NoRef = 0xFFFFFFFFu;

const _tdstBlockResourceMem* ResourceRef(uint32_t EditorId)
{
    return EditorId == NoRef ? nullptr : static_cast<const _tdstBlockResourceMem*>(SND_fn_pGetBinRes(EditorId));
}

const _SND_tdstBlockEvent* EventRef(uint32_t EditorId)
{
    return EditorId == NoRef ? nullptr : static_cast<const _SND_tdstBlockEvent*>(SND_fn_pGetBinEvent(EditorId));
}

// The stored table of Count records at Offset, inside the data block.
const uint8_t* StoredTable(uint32_t Offset, uint32_t Count, uint32_t RecordBytes, const SndDataBlock& Block, bool& Bad)
{
    // An empty table or a block without a base is no error: Bad keeps its value and the caller
    // simply builds no array.
    if (Count == 0 || !Block.Base)
        return nullptr;
    if (!SndRangeInside(Offset, Count, RecordBytes, Block.Size))
    {
        Bad = true;
        return nullptr;
    }
    return Block.Base + Offset;
}

} // namespace

bool SndEventPlaysResource(int32_t Type)
{
    // Type 8 (reverb) lies between the extra types and plays no resource, so the range stops at 7
    // and type 9 is tested on its own.
    return Type == SndEvResource || (Type >= SndEvExtraPitch && Type <= SndEvExtraPan) || Type == SndEvExtraAll;
}

bool SndReadEventBlock(const uint8_t* Bytes, size_t Size, _SND_tdstBlockEvent& Out)
{
    if (!Bytes || Size < SndEventRecordBytes)
        return false;
    // Out must already be a constructed record: its owned arrays are freed here because the
    // assignment below would overwrite their pointers. Input that is too short returns earlier and
    // leaves Out untouched.
    SndReleaseEventBlock(&Out);
    Out = _SND_tdstBlockEvent();
    for (uint32_t Index = 0; Index < SndEventWordCount; ++Index)
        Out.Words[Index] = SndLoad32(Bytes + 4 * Index);
    return true;
}

// Only Cases and List are owned and freed; the resource and event pointers are merely dropped.
// Clearing ArrayCount together with the arrays keeps the loops of the queries from touching them
// afterwards.
void SndReleaseEventBlock(_SND_tdstBlockEvent* Event)
{
    if (!Event)
        return;
    SND_fn_vFreeSnd(Event->Cases);
    SND_fn_vFreeSnd(Event->List);
    Event->Cases = nullptr;
    Event->List = nullptr;
    Event->ArrayCount = 0;
    Event->Resource = nullptr;
    Event->Events[0] = Event->Events[1] = nullptr;
    Event->ResourceSettings = nullptr;
    Event->Words[18] = 0;
}

bool SND_fn_bInitBinEvent(_SND_tdstBlockEvent* Event, const SndDataBlock& Block)
{
    if (!Event)
        return false;
    SndReleaseEventBlock(Event);
    bool Bad = false;
    const uint32_t Settings = Event->Word(48);
    // Both 0 and NoRef mean no settings. An offset at or past the end of the block leaves the
    // pointer null but does not fail the event.
    if (Block.Base && Settings != NoRef && Settings != 0 && Settings < Block.Size)
        Event->ResourceSettings = Block.Base + Settings;
    switch (Event->Type())
    {
    case SndEvResource:
    case SndEvExtraPitch:
    case SndEvExtraVolume:
    case SndEvExtraPan:
    case SndEvExtraAll:
        Event->Resource = ResourceRef(Event->Word(8));
        break;
    case SndEvStopEvent:
        Event->Events[0] = EventRef(Event->Word(8));
        break;
    case SndEvStopAll:
    case SndEvReverb:
    case SndEvVolume:
        break;
    case SndEvStopNGo:
        Event->Events[0] = EventRef(Event->Word(8));
        Event->Events[1] = EventRef(Event->Word(12));
        break;
    case SndEvSwitch:
    {
        const uint32_t Count = Event->Word(24);
        const uint8_t* Stored = StoredTable(Event->Word(20), Count, SndSwitchCaseBytes, Block, Bad);
        Event->Events[0] = EventRef(Event->Word(16));
        if (Stored)
        {
            Event->Cases = static_cast<SndSwitchCase*>(SND_fn_pvMallocSnd(sizeof(SndSwitchCase) * Count));
            // On this return the initialised word and ArrayCount are still 0 from the release
            // above, so the record reads as unresolved and without cases.
            if (!Event->Cases)
                return false;
            Event->ArrayCount = Count;
            // When the predicate answers 0, ids and keys are still copied but the case pointers
            // stay null, which SndEventLoopKind treats as not loaded.
            const bool Resolve = SwitchOnAtomicLoadingPolicyPredicate::Predicate() != 0;
            for (uint32_t Index = 0; Index < Count; ++Index)
            {
                // Bytes 4 to 7 of a case are skipped, since the pointer comes from the editor id.
                // Case 2, for example, starts at byte 24 and has its key at byte 32.
                const uint8_t* Case = Stored + size_t(Index) * SndSwitchCaseBytes;
                SndSwitchCase& Out = Event->Cases[Index];
                Out.EditorId = SndLoad32(Case);
                Out.Event = Resolve ? EventRef(Out.EditorId) : nullptr;
                Out.Key = SndLoad32(Case + 8);
            }
        }
        break;
    }
    case SndEvList:
    {
        const uint32_t Count = Event->Word(12);
        const uint8_t* Stored = StoredTable(Event->Word(8), Count, 4, Block, Bad);
        if (Stored)
        {
            Event->List = static_cast<const _SND_tdstBlockEvent**>(SND_fn_pvMallocSnd(sizeof(void*) * Count));
            if (!Event->List)
                return false;
            Event->ArrayCount = Count;
            for (uint32_t Index = 0; Index < Count; ++Index)
                Event->List[Index] = EventRef(SndLoad32(Stored + 4 * Index));
        }
        break;
    }
    default:
        SND_fn_vDisplayError(SndErrInvalidEventType, "ERROR: Cannot init binary event, unknown event type.");
        Event->Words[18] = 0;
        return false;
    }
    // Reported after the switch so both table types share it. The release also drops what was
    // resolved before the bad table was noticed, such as the default event of a switch.
    if (Bad)
    {
        SND_fn_vDisplayError(SndErrReadFile, "ERROR: Event table lies outside its data block.");
        SndReleaseEventBlock(Event);
        return false;
    }
    Event->Words[18] = 1;
    return true;
}

int32_t SndEventPublicType(const _SND_tdstBlockEvent* Event)
{
    const int32_t Type = Event->Type();
    if (Type == SndEvInvalid)
        return 0;
    // A list (12) answers 13; a type outside 1 to 12, such as 20, answers 1.
    return Type >= SndEvResource && Type <= SndEvList ? Type + 1 : 1;
}

// For a switch or list, one looping part settles the answer as 2. Otherwise the answer is 1 only
// if each part is known to play once, and 0 as soon as one is not loaded. StopNGo answers for its
// go event alone.
int32_t SndEventLoopKind(const _SND_tdstBlockEvent* Event)
{
    if (!Event)
        return 0;
    const int32_t Type = Event->Type();
    if (SndEventPlaysResource(Type))
        return Event->Resource ? SndResourceGetLoopKind(Event->Resource) : 0;
    if (Type == SndEvStopNGo)
        return Event->Events[1] ? SndEventLoopKind(Event->Events[1]) : 0;
    if (Type == SndEvSwitch)
    {
        bool Incomplete = false;
        for (uint32_t Index = 0; Index < Event->ArrayCount; ++Index)
        {
            // The search goes on after an unloaded case, because a later looping case still makes
            // the whole switch answer 2.
            if (!Event->Cases[Index].Event)
            {
                Incomplete = true;
                continue;
            }
            const int32_t Kind = SndEventLoopKind(Event->Cases[Index].Event);
            if (Kind == 2)
                return 2;
            if (Kind != 1)
                Incomplete = true;
        }
        if (Event->Events[0])
        {
            const int32_t Kind = SndEventLoopKind(Event->Events[0]);
            if (Kind == 2)
                return 2;
            if (Kind != 1)
                return 0;
        }
        return Incomplete ? 0 : 1;
    }
    if (Type == SndEvList)
    {
        // The counts differ when the table was not resolved: 3 stored entries against an
        // ArrayCount of 0 must answer 0, not 1 for an empty loop.
        bool Incomplete = Event->Word(12) != Event->ArrayCount;
        for (uint32_t Index = 0; Index < Event->ArrayCount; ++Index)
        {
            const int32_t Kind = Event->List[Index] ? SndEventLoopKind(Event->List[Index]) : 0;
            if (Kind == 2)
                return 2;
            if (Kind != 1)
                Incomplete = true;
        }
        return Incomplete ? 0 : 1;
    }
    return 0;
}

// Bits are only added, never cleared, so the caller chooses the starting value. The top bit marks
// a part that has nothing to ask: a null event, an unloaded resource or a type that plays nothing.
// An absent switch default adds no bit, while an absent case does.
void SndEventStatusBits(const _SND_tdstBlockEvent* Event, uint32_t& Bits)
{
    if (!Event)
    {
        Bits |= 0x80000000u;
        return;
    }
    const int32_t Type = Event->Type();
    if (SndEventPlaysResource(Type))
    {
        if (Event->Resource)
            SndResourceGetStatusBits(Event->Resource, Bits);
        else
            Bits |= 0x80000000u;
    }
    else if (Type == SndEvStopNGo)
        SndEventStatusBits(Event->Events[1], Bits);
    else if (Type == SndEvSwitch)
    {
        for (uint32_t Index = 0; Index < Event->ArrayCount; ++Index)
            SndEventStatusBits(Event->Cases[Index].Event, Bits);
        if (Event->Events[0])
            SndEventStatusBits(Event->Events[0], Bits);
    }
    else if (Type == SndEvList)
        for (uint32_t Index = 0; Index < Event->ArrayCount; ++Index)
            SndEventStatusBits(Event->List[Index], Bits);
    else
        Bits |= 0x80000000u;
}

float SndEventDuration(const _SND_tdstBlockEvent* Event)
{
    if (!Event)
        return -1.0f;
    // Type 0 passes this test and ends at -1 without a report; 13 or a negative type is reported.
    if (Event->Type() > SndEvList || Event->Type() < 0)
    {
        SND_fn_vDisplayError(SndErrInvalidEventType, "Invalid sound event type.");
        return -1.0f;
    }
    if (SndEventPlaysResource(Event->Type()) && Event->Resource)
        return SndResourceGetDuration(Event->Resource);
    return -1.0f;
}

SndFadeIn SndEventDefaultFadeIn(const _SND_tdstBlockEvent* Event)
{
    uint32_t TimeAt = 0;
    switch (Event->Type())
    {
    case SndEvResource:
        TimeAt = 20;
        break;
    case SndEvStopNGo:
        TimeAt = 16;
        break;
    case SndEvExtraPitch:
    case SndEvExtraVolume:
    case SndEvExtraPan:
    case SndEvExtraAll:
        TimeAt = 40;
        break;
    default:
        return {};
    }
    // The curve sits in the word after the time: for type 1, time at 20 and curve at 24. With a
    // zero time the stored curve is ignored and 0 is returned.
    const SndReal Time = Event->Real(TimeAt);
    return {Time, Time != 0 ? int32_t(Event->Word(TimeAt + 4)) : 0};
}

bool SndEventIsStoppable(const _SND_tdstBlockEvent* Event)
{
    // The stored word counts only for types that play a resource, switches and lists; the other
    // types, StopNGo included, answer true.
    const int32_t Type = Event->Type();
    if (SndEventPlaysResource(Type) || Type == SndEvSwitch || Type == SndEvList)
        return Event->Word(52) != 0;
    return true;
}
