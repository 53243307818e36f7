/*
 * Turns stored container records into the descriptors the play code reads, answers the resource
 * system's queries about them, and chooses which child plays next. A conversion allocates a
 * descriptor and its child array and hangs them on the resource's TypeData; Unload frees both. The
 * queries reach children through one indexed lookup, whatever the container type. The choices
 * differ in where they keep their state: a sequence uses the caller's cursor, a switch keeps none,
 * and a random container writes its history into its own record.
 */
#include "sound_engine/containers/SndContainerResources.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/project/SndProject.h"

#include <new>

namespace
{

const _tdstBlockResourceMem* ChildRef(uint32_t EditorId)
{
    // An id of all ones means no child, so null is an ordinary table entry that readers must
    // expect.
    return EditorId == 0xFFFFFFFFu ? nullptr : static_cast<const _tdstBlockResourceMem*>(SND_fn_pGetBinRes(EditorId));
}

// The table of Count records at Offset of the block, or null (reported) when
// it does not fit or holds more children than a container may have.
const uint8_t* Table(const _tdstBlockResourceDisk& Disk, uint32_t Offset, uint32_t Count, uint32_t RecordBytes,
                     const SndDataBlock& Block, bool& Bad)
{
    // An empty table is valid: null comes back with Bad untouched, so callers must test Bad, not
    // the pointer.
    if (Count == 0)
        return nullptr;
    // The count is bounded first, so the size arithmetic stays small: 4096 entries of 12 bytes
    // come to 49152.
    if (Count > SndContainerMaxChildren || !Block.Base || !SndRangeInside(Offset, Count, RecordBytes, Block.Size))
    {
        SndReportFormatted(false, SndErrReadFile, "Resource 0x%x: its children lie outside its data.", Disk.Id);
        Bad = true;
        return nullptr;
    }
    return Block.Base + Offset;
}

template <class T>
T* Make(uint32_t Count = 1)
{
    // Room for at least one item is requested even for zero, so a null result means the allocation
    // failed and not that the table was empty.
    void* Block = SND_fn_pvMallocSnd(sizeof(T) * (Count ? Count : 1));
    if (!Block)
        return nullptr;
    T* Items = static_cast<T*>(Block);
    for (uint32_t Index = 0; Index < Count; ++Index)
        new (Items + Index) T();
    return Items;
}

int32_t ConvertSequence(const _tdstBlockResourceDisk& Disk, _tdstBlockResourceMem& Mem, const SndDataBlock& Block)
{
    bool Bad = false;
    const uint32_t Count = Disk.Word(40);
    const uint8_t* Stored = Table(Disk, Disk.Word(44), Count, 4, Block, Bad);
    if (Bad)
        return 0;
    auto* Sequence = Make<SndSequenceRecord>();
    auto* Children = Make<const _tdstBlockResourceMem*>(Count);
    if (!Sequence || !Children)
    {
        SND_fn_vFreeSnd(Sequence);
        SND_fn_vFreeSnd(Children);
        return 0;
    }
    Sequence->LoopEnabled = Disk.Word(24);
    Sequence->LoopStart = Disk.Word(28);
    Sequence->LoopEnd = Disk.Word(32);
    Sequence->LoopCount = Disk.Word(36);
    Sequence->Duration = Disk.Float(48);
    for (uint32_t Index = 0; Index < Count; ++Index)
        Children[Index] = ChildRef(SndLoad32(Stored + 4 * Index));
    Sequence->Children = Children;
    Sequence->ChildCount = Count;
    // A loop section outside the children would step past them.
    if (Sequence->LoopEnabled && (Sequence->LoopStart > Sequence->LoopEnd || Sequence->LoopEnd >= Count))
    {
        // The loop end is inclusive: with four children a section 1 to 3 passes and 1 to 4 is
        // refused. An enabled loop on an empty sequence is refused too.
        SndReportFormatted(false, SndErrReadFile, "Resource 0x%x: its loop lies outside its children.", Disk.Id);
        SND_fn_vFreeSnd(Children);
        SND_fn_vFreeSnd(Sequence);
        return 0;
    }
    // Published last, so a failed conversion leaves TypeData as it was.
    Mem.TypeData = Sequence;
    return 1;
}

int32_t ConvertSwitch(const _tdstBlockResourceDisk& Disk, _tdstBlockResourceMem& Mem, const SndDataBlock& Block)
{
    bool Bad = false;
    const uint32_t Count = Disk.Word(24);
    const uint8_t* Stored = Table(Disk, Disk.Word(28), Count, 8, Block, Bad);
    if (Bad)
        return 0;
    auto* Switch = Make<SndSwitchRecord>();
    auto* Cases = Make<SndSwitchCaseRecord>(Count);
    if (!Switch || !Cases)
    {
        SND_fn_vFreeSnd(Switch);
        SND_fn_vFreeSnd(Cases);
        return 0;
    }
    for (uint32_t Index = 0; Index < Count; ++Index)
        Cases[Index] = {ChildRef(SndLoad32(Stored + 8 * Index)), SndLoad32(Stored + 8 * Index + 4)};
    Switch->Cases = Cases;
    Switch->CaseCount = Count;
    Switch->Variable = Disk.Word(32);
    Switch->DefaultKey = int32_t(Disk.Word(36));
    Switch->Dynamic = Disk.Word(40);
    Mem.TypeData = Switch;
    return 1;
}

int32_t ConvertRandom(const _tdstBlockResourceDisk& Disk, _tdstBlockResourceMem& Mem, const SndDataBlock& Block)
{
    bool Bad = false;
    const uint32_t Count = Disk.Word(36);
    const uint8_t* Stored = Table(Disk, Disk.Word(40), Count, 12, Block, Bad);
    if (Bad)
        return 0;
    auto* Random = Make<SndRandomRecord>();
    auto* Entries = Make<SndRandomEntry>(Count);
    if (!Random || !Entries)
    {
        SND_fn_vFreeSnd(Random);
        SND_fn_vFreeSnd(Entries);
        return 0;
    }
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const uint8_t* Entry = Stored + 12 * Index;
        Entries[Index] = {ChildRef(SndLoad32(Entry)), SndReal(SndLoad32(Entry + 4)), SndLoad32(Entry + 8), 0};
    }
    Random->SilenceWeight = SndReal(Disk.Word(24));
    Random->SilenceMayRepeat = Disk.Word(28);
    Random->Shuffle = Disk.Word(32);
    Random->Entries = Entries;
    Random->EntryCount = Count;
    Random->Remaining = Count;
    Mem.TypeData = Random;
    return 1;
}

// Only the pointer tables and descriptors belong to a container; the child resources are left
// alone. The table goes first because its address is held in the descriptor.
void Unload(_tdstBlockResourceMem& Mem)
{
    if (!Mem.TypeData)
        return;
    if (Mem.Type == SndResSequence)
        SND_fn_vFreeSnd(static_cast<SndSequenceRecord*>(Mem.TypeData)->Children);
    else if (Mem.Type == SndResSwitch)
        SND_fn_vFreeSnd(static_cast<SndSwitchRecord*>(Mem.TypeData)->Cases);
    else if (Mem.Type == SndResRandom)
        SND_fn_vFreeSnd(static_cast<SndRandomRecord*>(Mem.TypeData)->Entries);
    SND_fn_vFreeSnd(Mem.TypeData);
    Mem.TypeData = nullptr;
}

// The children of a container, by index (null past the end).
const _tdstBlockResourceMem* Child(const _tdstBlockResourceMem& Mem, uint32_t Index, uint32_t& Count)
{
    // Count is set before Index is tested, so a call with index 0 also serves to fetch the count,
    // even of an empty container.
    Count = 0;
    if (const SndSequenceRecord* Sequence = SndSequenceOf(&Mem))
        return (Count = Sequence->ChildCount, Index < Count ? Sequence->Children[Index] : nullptr);
    if (const SndSwitchRecord* Switch = SndSwitchOf(&Mem))
        return (Count = Switch->CaseCount, Index < Count ? Switch->Cases[Index].Resource : nullptr);
    if (const SndRandomRecord* Random = SndRandomOf(&Mem))
        return (Count = Random->EntryCount, Index < Count ? Random->Entries[Index].Resource : nullptr);
    return nullptr;
}

int32_t LoopKind(const _tdstBlockResourceMem& Mem)
{
    if (const SndSequenceRecord* Sequence = SndSequenceOf(&Mem))
        return Sequence->LoopEnabled ? 2 : 1;
    // Switch and random: 2 as soon as a child loops, 1 when all play once.
    uint32_t Count = 0;
    Child(Mem, 0, Count);
    return SndCombinedLoopKind(Count, [&Mem, &Count](uint32_t Index) { return Child(Mem, Index, Count); });
}

void StatusBits(const _tdstBlockResourceMem& Mem, uint32_t& Bits)
{
    uint32_t Count = 0;
    Child(Mem, 0, Count);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const _tdstBlockResourceMem* Resource = Child(Mem, Index, Count);
        if (Resource)
            SndResourceGetStatusBits(Resource, Bits);
        else
            Bits |= 0x80000000u;
    }
}

float Duration(const _tdstBlockResourceMem& Mem)
{
    const SndSequenceRecord* Sequence = SndSequenceOf(&Mem);
    return Sequence ? Sequence->Duration : -1.0f;
}

// The entries differ only in their conversion, since the other functions branch on the resource's
// type. Registration relies on this order.
const SndResourceTypeHandler Handlers[3] = {
    {ConvertSequence, Unload, LoopKind, StatusBits, Duration, nullptr},
    {ConvertSwitch, Unload, LoopKind, StatusBits, Duration, nullptr},
    {ConvertRandom, Unload, LoopKind, StatusBits, Duration, nullptr},
};

// A draw in [0, 1] as 16.16: the engine's random number over 32767.
SndReal Draw()
{
    // The top end is included: 32767 gives exactly 65536, which SndRandomChoose has to allow for,
    // while 16384 gives 32769.
    return SndReal(int64_t(SndRandomNext()) * SndRealOne / 32767);
}

} // namespace

void SndRegisterContainerTypes()
{
    SndRegisterResourceTypeHandler(SndResSequence, &Handlers[0]);
    SndRegisterResourceTypeHandler(SndResSwitch, &Handlers[1]);
    SndRegisterResourceTypeHandler(SndResRandom, &Handlers[2]);
}

const SndSequenceRecord* SndSequenceOf(const _tdstBlockResourceMem* Mem)
{
    return Mem && Mem->Type == SndResSequence ? static_cast<const SndSequenceRecord*>(Mem->TypeData) : nullptr;
}

const SndSwitchRecord* SndSwitchOf(const _tdstBlockResourceMem* Mem)
{
    return Mem && Mem->Type == SndResSwitch ? static_cast<const SndSwitchRecord*>(Mem->TypeData) : nullptr;
}

SndRandomRecord* SndRandomOf(const _tdstBlockResourceMem* Mem)
{
    return Mem && Mem->Type == SndResRandom ? static_cast<SndRandomRecord*>(Mem->TypeData) : nullptr;
}

bool SndSequenceNext(const SndSequenceRecord& Sequence, SndSequenceCursor& Cursor)
{
    // Tested first because an ended cursor holds -1, and stepping from that would restart at child
    // 0.
    if (!Cursor.Active)
        return false;
    const uint32_t Ended = uint32_t(Cursor.Index);
    uint32_t Next = Ended + 1;
    if (Sequence.LoopEnabled && !Cursor.LoopFinished && Ended == Sequence.LoopEnd)
    {
        if (Sequence.LoopCount != 0)
            ++Cursor.LoopCounter;
        // LoopCount counts repeats after the first pass. With 2, the counter reaches 1 and 2 and
        // jumps back, then 3 is not below 3 and the sequence moves on, so the section plays three
        // times.
        if (Sequence.LoopCount == 0 || Cursor.LoopCounter < Sequence.LoopCount + 1)
            Next = Sequence.LoopStart;
        else
            Cursor.LoopFinished = true;
    }
    if (Next >= Sequence.ChildCount)
    {
        Cursor.Active = false;
        Cursor.Index = -1;
        return false;
    }
    Cursor.Index = int32_t(Next);
    return true;
}

int32_t SndSwitchChoose(const SndSwitchRecord& Switch, uint32_t Key)
{
    for (uint32_t Index = 0; Index < Switch.CaseCount; ++Index)
        if (Switch.Cases[Index].Key == Key)
            return int32_t(Index);
    if (Switch.DefaultKey != -1)
        for (uint32_t Index = 0; Index < Switch.CaseCount; ++Index)
            if (Switch.Cases[Index].Key == uint32_t(Switch.DefaultKey))
                return int32_t(Index);
    return -1;
}

int32_t SndRandomChoose(SndRandomRecord& Random)
{
    int32_t Chosen = -2;
    if (Random.Shuffle)
    {
        // The marks are cleared at the start of the next round, not at the end of the last; a new
        // record starts with Reset set.
        if (Random.Reset)
        {
            for (uint32_t Index = 0; Index < Random.EntryCount; ++Index)
                Random.Entries[Index].Played = 0;
            Random.Reset = 0;
            Random.Remaining = Random.EntryCount;
        }
        const SndReal X = Draw();
        // Scales the draw to a position among the unplayed entries: with 3 left, a half (32768)
        // gives 98304 >> 16 = 1, the second of them.
        int64_t K = (int64_t(X) * Random.Remaining) >> 16;
        // A draw of exactly one lands past the last entry, so with 3 left a position of 3 becomes
        // 2.
        if (X == SndRealOne && K > 0)
            --K;
        // At the start of a round nothing is played, so K is a plain index and can be compared
        // with the entry that ended the last round. A clash takes the next entry, wrapping at the
        // end; a lone entry plays again.
        if (Random.Remaining == Random.EntryCount && Random.Last >= 0 && Random.Last == K)
            K = K + 1 < int64_t(Random.Remaining) ? K + 1 : 0;
        for (uint32_t Index = 0; Index < Random.EntryCount; ++Index)
        {
            if (Random.Entries[Index].Played)
                continue;
            if (K-- != 0)
                continue;
            Random.Entries[Index].Played = 1;
            if (--Random.Remaining == 0)
            {
                Random.Last = int32_t(Index);
                Random.Reset = 1;
            }
            Chosen = int32_t(Index);
            break;
        }
        Random.Current = Chosen;
        return Chosen;
    }
    // Last keeps the latest entry across silences, so an entry that may not repeat is also barred
    // after a pause. -2 matches no index.
    const int32_t Avoided =
        Random.Last >= 0 && uint32_t(Random.Last) < Random.EntryCount && !Random.Entries[Random.Last].Repeatable
            ? Random.Last
            : -2;
    const bool ForceEntry = Random.Current == -1 && !Random.SilenceMayRepeat;
    const int32_t Remembered =
        Random.Current >= 0 && uint32_t(Random.Current) < Random.EntryCount && !Random.Entries[Random.Current].Repeatable
            ? Random.Current
            : -2;
    SndReal Rest = Draw();
    if (Rest < Random.SilenceWeight && !ForceEntry)
        Chosen = -1;
    else
    {
        // The walk consumes the draw weight by weight. With silence 0.2 and entries 0.3 and 0.5, a
        // draw of 0.6 leaves 0.4, passes the first entry with 0.1 left, and takes the second.
        Rest -= Random.SilenceWeight;
        for (uint32_t Index = 0; Index < Random.EntryCount; ++Index)
        {
            if (int32_t(Index) == Avoided)
            {
                // The barred entry still uses up its weight, so draws that fall on it pass to the
                // entries after it and the earlier shares do not move.
                Rest -= Random.Entries[Index].Weight;
                continue;
            }
            if (Random.Entries[Index].Weight >= Rest)
            {
                Chosen = int32_t(Index);
                break;
            }
            Rest -= Random.Entries[Index].Weight;
        }
        // The walk can run off the end, for instance when the barred entry is the last one. Entry
        // 0 then stands in, or silence if entry 0 was the previous choice and may not repeat.
        if (Chosen == -2 && Random.EntryCount > 0)
            Chosen = Remembered == 0 ? -1 : 0;
    }
    Random.Current = Chosen;
    if (Chosen >= 0)
        Random.Last = Chosen;
    return Chosen;
}
