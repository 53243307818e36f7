// The level's actor lists: sections of list 0, kind lists, compaction and
// the guards of walks and changes.

#include "engine/level/LevelActorLists.h"

#include "engine/actor/Actor.h"

#include <utility>

namespace
{
// Keeps list 0 in three sections and the kind lists beside it: level info and static actors lie
// below StaticEnd, ordinary ones from there to DynamicEnd, late ones after. Removing an actor
// leaves a null hole and sets the list's dirty bit; Compact closes holes later, skipping lists
// that a walk has locked. Actors remember their slots, so every move of an entry must note the new
// one. An ordinary actor added during a walk may wait at the end until RestoreSections moves it
// into its section.
bool IsHole(const AActor* Actor)
{
    return !Actor || (Actor->ActorFlags & (AF_DeleteMe | AF_OutsideLists));
}

// The actor's remembered slot for a list (null for a kind list beyond its eighth).
int32_t* SlotOf(AActor* Actor, int32_t ListIndex)
{
    if (ListIndex == ActorList_All)
        return &Actor->ListSlots[0];
    const uint32_t Kinds = Actor->ListKindMask & ~3u;
    if (!(Kinds & (1u << ListIndex)))
        return nullptr;
    // Slot 0 belongs to list 0 and kind lists share the next eight by rank among the actor's
    // kinds. With bits 2, 5 and 9 set, list 5 has one lower bit, so rank 1 and ListSlots[2].
    const int32_t Rank = __builtin_popcount(Kinds & ((1u << ListIndex) - 1u));
    return Rank < 8 ? &Actor->ListSlots[1 + Rank] : nullptr;
}

void NoteSlot(AActor* Actor, int32_t ListIndex, int32_t Index)
{
    if (Actor)
        if (int32_t* Slot = SlotOf(Actor, ListIndex))
            *Slot = Index;
}

void AddToKindLists(FLevelActorLists& Lists, AActor* Actor)
{
    const uint32_t Mask = ComputeActorKindMask(Actor);
    // Stored before the loop because NoteSlot reads the mask to work out the rank.
    Actor->ListKindMask = Mask;
    for (int32_t Index = 2; Index < LevelActorListCount; ++Index)
        if (Mask & (1u << Index))
        {
            FListWriteGuard Guard(Lists.Lists[Index]);
            NoteSlot(Actor, Index, Lists.Lists[Index].Actors.AddItem(Actor));
        }
}
} // namespace

int32_t FindActorInList(const FLevelActorList& List, const AActor* Actor, int32_t From)
{
    const TArray<AActor*>& Actors = List.Actors;
    if (!Actor)
        return -1;
    // The remembered slot is only a hint: it counts when it lies in range, not below From, and
    // still holds this actor. Otherwise the backward search decides, as it does for kind lists
    // without a slot.
    if (const int32_t* Slot = SlotOf(const_cast<AActor*>(Actor), List.ListIndex))
        if (*Slot >= From && *Slot < Actors.Num() && Actors[*Slot] == Actor)
            return *Slot;
    for (int32_t Index = Actors.Num() - 1; Index >= From; --Index)
        if (Actors[Index] == Actor)
            return Index;
    return -1;
}

namespace
{
// Notes the slots of every actor of a list from Index on (after entries moved).
void NoteSlotsFrom(FLevelActorList& List, int32_t Index)
{
    for (; Index < List.Actors.Num(); ++Index)
        NoteSlot(List.Actors[Index], List.ListIndex, Index);
}
} // namespace

FLevelActorLists::FLevelActorLists()
{
    for (int32_t Index = 0; Index < LevelActorListCount; ++Index)
        Lists[Index].ListIndex = Index;
}

void FLevelActorLists::SetLevel(ULevel* Level)
{
    for (FLevelActorList& List : Lists)
        List.Level = Level;
}

// Adds the actor to its section and its kind lists and returns its index in list 0. A null actor
// asks for a full rebuild instead and returns the entry count.
int32_t FLevelActorLists::AddActor(AActor* Actor)
{
    FLevelActorList& All = Lists[ActorList_All];
    if (!Actor)
    {
        // Rebuild: sections in their old relative order, kind lists afresh.
        DirtyMask = ~0u;
        Compact();
        TArray<AActor*> Old(std::move(All.Actors));
        FListWriteGuard Guard(All);
        All.Actors.Empty(Old.Num());
        // Entry 0 keeps its place whatever its category, which is why the loops below start at 1.
        if (Old.Num())
            All.Actors.AddItem(Old[0]);
        for (int32_t Category = CAT_Static; Category <= CAT_Late; ++Category)
        {
            for (int32_t Index = 1; Index < Old.Num(); ++Index)
                if (Old[Index] && Old[Index]->GetCollisionCategory() == Category)
                    All.Actors.AddItem(Old[Index]);
            // The ends are counts including entry 0: one info, three static, five ordinary and two
            // late actors give StaticEnd 4, DynamicEnd 9 and 11 entries.
            if (Category == CAT_Static)
                StaticEnd = All.Actors.Num();
            else if (Category == CAT_Ordinary)
                DynamicEnd = All.Actors.Num();
        }
        SectionsPending = false;
        NoteSlotsFrom(All, 0);
        for (int32_t Index = 2; Index < LevelActorListCount; ++Index)
        {
            FListWriteGuard KindGuard(Lists[Index]);
            Lists[Index].Actors.Empty();
            DirtyMask &= ~(1u << Index);
        }
        DirtyMask = 0;
        for (AActor* Listed : All.Actors)
            if (Listed)
                AddToKindLists(*this, Listed);
        return All.Actors.Num();
    }

    int32_t Index = 0;
    {
        FListWriteGuard Guard(All);
        TArray<AActor*>& Actors = All.Actors;
        switch (Actor->GetCollisionCategory())
        {
        case CAT_LevelInfo:
            // Everything shifts up by one, so both section ends move and all later slots are noted
            // again.
            Actors.InsertItem(Actor, 0);
            ++StaticEnd;
            ++DynamicEnd;
            Index = 0;
            NoteSlotsFrom(All, 1);
            break;
        case CAT_Static:
            Index = StaticEnd;
            Actors.InsertItem(Actor, StaticEnd);
            ++StaticEnd;
            ++DynamicEnd;
            NoteSlotsFrom(All, Index + 1);
            break;
        case CAT_Ordinary:
            if (DynamicEnd < Actors.Num() && Guard.ReaderCount() > 0)
            {
                // A walk is under way: taking the late section's first slot
                // would move a late actor behind the walk. The actor waits at
                // the end until the walk is over.
                Index = Actors.AddItem(Actor);
                SectionsPending = true;
            }
            else if (DynamicEnd < Actors.Num())
            {
                // The first late entry goes to the end to make room, which avoids shifting the
                // section. With DynamicEnd 9 and 11 entries, entry 9 moves to 11, the new actor
                // takes 9 and DynamicEnd becomes 10.
                AActor* Moved = Actors[DynamicEnd];
                NoteSlot(Moved, ActorList_All, Actors.AddItem(Moved));
                Actors[DynamicEnd] = Actor;
                Index = DynamicEnd++;
            }
            else
            {
                Index = Actors.AddItem(Actor);
                ++DynamicEnd;
            }
            break;
        default: Index = Actors.AddItem(Actor); break;
        }
        NoteSlot(Actor, ActorList_All, Index);
    }
    AddToKindLists(*this, Actor);
    return Index;
}

void FLevelActorLists::RestoreSections()
{
    FLevelActorList& All = Lists[ActorList_All];
    // While a walk holds list 0 the flag stays set, and the last lock's release calls again.
    if (!SectionsPending || All.LockCount != 0)
        return;
    FListWriteGuard Guard(All);
    TArray<AActor*>& Actors = All.Actors;
    for (int32_t Index = DynamicEnd; Index < Actors.Num(); ++Index)
    {
        AActor* Actor = Actors[Index];
        if (Actor && !IsHole(Actor) && Actor->GetCollisionCategory() == CAT_Ordinary)
        {
            // Entries from DynamicEnd up to Index hold no live ordinary actor, so the swap only
            // displaces a late actor or a hole. Late actors may change order: L1, L2, O becomes O,
            // L2, L1.
            std::swap(Actors[DynamicEnd], Actors[Index]);
            NoteSlot(Actors[DynamicEnd], ActorList_All, DynamicEnd);
            NoteSlot(Actors[Index], ActorList_All, Index);
            ++DynamicEnd;
        }
    }
    SectionsPending = false;
}

// Closes holes by filling each from the range's tail, so order is not kept. A, hole, B, hole, C
// becomes A, C, B and returns 2, the last kept index; a range with only holes returns First - 1.
int32_t CompactActorRange(int32_t First, FLevelActorList& List, int32_t Last, bool Remove)
{
    TArray<AActor*>& Actors = List.Actors;
    if (Last >= Actors.Num())
        Last = Actors.Num() - 1;
    int32_t Tail = Last;
    for (int32_t Index = First; Index <= Tail; ++Index)
    {
        if (!IsHole(Actors[Index]))
            continue;
        while (Tail > Index && IsHole(Actors[Tail]))
            --Tail;
        if (Tail > Index)
        {
            Actors[Index] = Actors[Tail];
            NoteSlot(Actors[Index], List.ListIndex, Index);
            --Tail;
        }
        else
        {
            Tail = Index - 1;
            break;
        }
    }
    // Without Remove the range keeps its length and ends in nulls, so entries after Last stay
    // where they are.
    for (int32_t Index = Tail + 1; Index <= Last; ++Index)
        Actors[Index] = nullptr;
    if (Remove && Tail < Last)
        Actors.Remove(Tail + 1, Last - Tail);
    return Tail;
}

void FLevelActorLists::Compact()
{
    // Must come first: the ends computed below would otherwise leave waiting ordinary actors in
    // the late section.
    RestoreSections();
    if (!DirtyMask)
        return;
    FLevelActorList& All = Lists[ActorList_All];
    if ((DirtyMask & 1u) && All.LockCount == 0)
    {
        FListWriteGuard Guard(All);
        // The ordinary section is squeezed in place, then its freed tail joins the late range,
        // whose actors fill it. With StaticEnd 4, DynamicEnd 9 and two holes, the new end is 7 and
        // entries 7 and 8 are taken from the list's end. Holes below StaticEnd are not touched.
        const int32_t NewDynamicEnd = CompactActorRange(StaticEnd, All, DynamicEnd - 1, false) + 1;
        CompactActorRange(NewDynamicEnd, All, All.Actors.Num() - 1, true);
        DynamicEnd = NewDynamicEnd;
        DirtyMask &= ~1u;
    }
    DirtyMask &= ~2u;
    for (int32_t Index = 2; Index < LevelActorListCount; ++Index)
    {
        FLevelActorList& List = Lists[Index];
        // A locked list keeps its dirty bit, so a later Compact picks it up.
        if (!(DirtyMask & (1u << Index)) || List.LockCount != 0)
            continue;
        FListWriteGuard Guard(List);
        CompactActorRange(0, List, List.Actors.Num() - 1, true);
        DirtyMask &= ~(1u << Index);
    }
}

int32_t FLevelActorLists::FindDynamicActor(const AActor* Actor) const
{
    // Searching from StaticEnd means a static actor or the level info gives -1.
    return FindActorInList(Lists[ActorList_All], Actor, StaticEnd);
}

void FLevelActorLists::ClearActor(AActor* Actor, int32_t Index)
{
    {
        FLevelActorList& All = Lists[ActorList_All];
        FListWriteGuard Guard(All);
        // The entry is cleared only if Index still names this actor. Nulling instead of removing
        // keeps the indices of running walks valid.
        if (All.Actors.IsValidIndex(Index) && All.Actors[Index] == Actor)
            All.Actors[Index] = nullptr;
        DirtyMask |= 1u;
    }
    for (int32_t List = 2; List < LevelActorListCount; ++List)
    {
        // Uses the mask stored when the actor was added, so it must not change while the actor is
        // listed, or entries would be left behind.
        if (!(Actor->ListKindMask & (1u << List)))
            continue;
        FLevelActorList& Kind = Lists[List];
        FListWriteGuard Guard(Kind);
        const int32_t Entry = FindActorInList(Kind, Actor);
        if (Entry >= 0)
            Kind.Actors[Entry] = nullptr;
        DirtyMask |= 1u << List;
    }
}

FListIterationLock::FListIterationLock(FLevelActorLists& InLists, int32_t InListIndex, bool InActive)
    : Lists(InLists), ListIndex(InListIndex), Active(InActive)
{
    if (Active)
        ++Lists.Lists[ListIndex].LockCount;
}

FListIterationLock::~FListIterationLock()
{
    if (!Active)
        return;
    // The count drops before the test because RestoreSections does nothing while it is above zero.
    // Only sections are mended here; holes wait for Compact.
    --Lists.Lists[ListIndex].LockCount;
    if (ListIndex == ActorList_All && Lists.Lists[ListIndex].LockCount == 0)
        Lists.RestoreSections();
}
