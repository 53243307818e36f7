#pragma once
// The level's 30 actor lists.
//
// List 0 holds every actor of the level in four sections: index 0 the level
// info, then the static actors up to StaticEnd, the ordinary actors up to
// DynamicEnd, and the late actors to the end. Lists 2 to 29 are kind lists:
// an actor is in list N exactly when bit N of its kind mask is set. List 1 is
// not used. Destroyed actors leave holes (null entries) that the clean-up
// after the frame compacts away; every walk skips holes.
//
// Iterations and changes. A reader that walks a list raises its LockCount
// for the walk (FListIterationLock); a writer marks it -1 while it changes
// the list (FListWriteGuard) and gives the readers' count back afterwards.
// While readers walk list 0, an ordinary actor added to it is appended at the
// end instead of taking the late section's first slot (which would move a
// late actor already walked past to the end, to be met a second time, and
// hide the new one); the sections are put back in order as soon as no reader
// walks list 0 any more. Compaction waits for a list's readers to finish.
// So a walk that spawns or destroys actors meets every actor that stays in
// the list once, never meets one twice, and meets the actors appended during
// the walk.
//
// Game thread only.

#include "core/Array.h"

#include <cstdint>

class AActor;
class ULevel;

inline constexpr int32_t LevelActorListCount = 30;

// The lists the engine names.
inline constexpr int32_t ActorList_All = 0;
inline constexpr int32_t ActorList_Pawns = 2;
inline constexpr int32_t ActorList_Controllers = 7;
inline constexpr int32_t ActorList_Ticking = 3; // actors without the ticks-alone flag
inline constexpr int32_t ActorList_Infos = 13;
inline constexpr int32_t ActorList_NetRelevant = 21;
inline constexpr int32_t ActorList_Objectives = 22;
inline constexpr int32_t ActorList_PlayerControllers = 23;
inline constexpr int32_t ActorList_SpecialTick = 26;
inline constexpr int32_t ActorList_Projectiles = 27;
inline constexpr int32_t ActorList_OpenPhysics = 29;

struct FLevelActorList
{
    TArray<AActor*> Actors; // entries may be null (holes)
    ULevel* Level = nullptr;
    int32_t LockCount = 0; // readers walking it; -1 while a writer changes it
    int32_t ListIndex = 0; // its place among the level's lists
};

struct FLevelActorLists
{
    FLevelActorList Lists[LevelActorListCount];
    int32_t StaticEnd = 0;
    int32_t DynamicEnd = 0;
    uint32_t DirtyMask = 0; // bit N: list N has holes
    // Ordinary actors wait at the end of list 0 (added while readers walked it).
    bool SectionsPending = false;

    // Adds an actor to list 0 in its section and to its kind lists; its
    // index in list 0. With a null actor, rebuilds the order of list 0 and
    // every kind list and answers the highest section end.
    int32_t AddActor(AActor* Actor);
    // Fills the holes of list 0 (the static section excepted) and of every
    // dirty kind list; lists that readers are walking keep theirs for later.
    void Compact();
    // Index of the actor in list 0 at or after StaticEnd; -1 when absent.
    int32_t FindDynamicActor(const AActor* Actor) const;
    // Clears the actor's entry at Index of list 0 and its entries in its kind
    // lists (holes; the dirty bits are set).
    void ClearActor(AActor* Actor, int32_t Index);
    // Puts ordinary actors appended to the late section while list 0 was
    // walked back into the ordinary section (nothing while it is walked).
    void RestoreSections();

    FLevelActorLists();
    // The level that owns the lists (set on every list).
    void SetLevel(ULevel* Level);
    FLevelActorList& operator[](int32_t Index) { return Lists[Index]; }
    const FLevelActorList& operator[](int32_t Index) const { return Lists[Index]; }
};

// The kind mask of an actor: which kind lists it belongs to.
uint32_t ComputeActorKindMask(AActor* Actor);

// The index of the actor in the list at or after From; -1 when absent. The
// actor's remembered slot is tried before the search.
int32_t FindActorInList(const FLevelActorList& List, const AActor* Actor, int32_t From = 0);

// Fills the holes of [First, Last] of a list by moving the last kept entry
// into each; with Remove, the holes left at the end of the range leave the
// array. A hole is a null entry or an actor being destroyed or outside the
// lists. The index of the last kept entry (First - 1 when none is kept).
int32_t CompactActorRange(int32_t First, FLevelActorList& List, int32_t Last, bool Remove);

// The guard of one walk over a list: raises its LockCount for the walk and
// lowers it at the end, also when the walk is left early. When the last
// reader of list 0 leaves, the waiting section order is restored.
class FListIterationLock
{
public:
    FListIterationLock(FLevelActorLists& InLists, int32_t InListIndex, bool InActive = true);
    ~FListIterationLock();
    FListIterationLock(const FListIterationLock&) = delete;
    FListIterationLock& operator=(const FListIterationLock&) = delete;

private:
    FLevelActorLists& Lists;
    int32_t ListIndex;
    bool Active;
};

// The guard of a change of one list: LockCount is -1 while it lasts and
// gets its former value back at the end (also when an exception passes).
class FListWriteGuard
{
public:
    explicit FListWriteGuard(FLevelActorList& InList) : List(InList), Saved(InList.LockCount) { List.LockCount = -1; }
    ~FListWriteGuard() { List.LockCount = Saved; }
    FListWriteGuard(const FListWriteGuard&) = delete;
    FListWriteGuard& operator=(const FListWriteGuard&) = delete;
    // The readers that walk the list (its count before the change).
    int32_t ReaderCount() const { return Saved > 0 ? Saved : 0; }

private:
    FLevelActorList& List;
    int32_t Saved;
};
