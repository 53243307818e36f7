/*
 * Keeps the list of sound banks and the project's bank sets, and carries out their loads and
 * unloads as queued requests. A request changes a bank's Status and, where work is needed, joins a
 * queue; PumpBankRequests then steps the oldest request until it is done, a little per call. Sets
 * sit on top of this: PumpBankSets turns set requests into changes of the banks' use counts, steps
 * the banks, then checks the sets in progress. Blocking calls such as LoadBankSet, ReloadBanks and
 * UnloadAllBanks loop over these pumps. The shared state is System, made by BankSystemInit and
 * destroyed by UnloadAllBanks, and SetTable, which can be filled before System exists.
 */
#include "sound_engine/banks/SndBanks.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndContainers.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndString.h"
#include "sound_engine/base/SndThread.h"

#include <cstring>
#include <new>

// One bank named by a set, with the set's own view of the requests it is waiting for.
struct SndBankSetEntry
{
    char Name[SndBankSetNameBytes + 1] = {};
    // Both references are null unless this set is waiting for that request; CheckSet skips null
    // ones. They point at records owned by System->Banks and must not be freed here.
    SndBank* LoadRequest = nullptr;
    SndBank* UnloadRequest = nullptr;
};

struct SndBankSet
{
    char Name[SndBankSetNameBytes + 1] = {};
    int32_t Status = SndSetNotLoaded;
    // Owned array from sound engine memory; FreeBankSets releases it.
    SndBankSetEntry* Entries = nullptr;
    uint32_t EntryCount = 0;
};

namespace
{

// The same bank can be queued twice with the same Kind, for instance when a load is asked for
// again while its aborted load is still being cleaned up. The two entries then compare equal.
struct FRequest
{
    int32_t Kind; // 0 load, 1 unload
    SndBank* Bank;
    bool operator==(const FRequest& Other) const { return Kind == Other.Kind && Bank == Other.Bank; }
};

struct FSetRequest
{
    // Same codes as FRequest: 0 load, 1 unload.
    int32_t Kind;
    SndBankSet* Set;
    bool operator==(const FSetRequest& Other) const { return Kind == Other.Kind && Set == Other.Set; }
};

struct FBankSystem
{
    // Becomes true once both Loader and Unloader exist, so a half-built system can be told from a
    // working one.
    bool Initialised = false;
    SndCountedArray<SndBank*> Banks;      // creation order
    SndCountedArray<FRequest> Requests;   // oldest first
    SndCountedArray<FSetRequest> SetRequests;
    // Sets whose banks are still being loaded or unloaded, each listed once. The pointers lead
    // into SetTable.Sets and go stale when that array is freed.
    SndCountedArray<SndBankSet*> InProgress;
    SndBankLoader* Loader = nullptr;
    SndBankUnloader* Unloader = nullptr;
};

FBankSystem* System = nullptr;

// The project's bank sets: handed over before the bank mode starts.
struct FSets
{
    SndBankSet* Sets = nullptr;
    uint32_t SetCount = 0;
    int32_t Mode = 1; // 1 no bank sets, 2 bank sets
};
FSets SetTable;

// An object in sound engine memory, or null when memory fails.
template <class T>
T* Construct()
{
    // Objects made here need their destructor called by hand before SND_fn_vFreeSnd, as
    // UnloadAllBanks does.
    void* Block = SND_fn_pvMallocSnd(sizeof(T));
    return Block ? new (Block) T() : nullptr;
}

// Shifts the later elements down instead of swapping in the last one, because the request queues
// depend on their order. Removing index 1 from a, b, c gives a, c, c and then a, c. Index must be
// a valid position.
template <class T>
void RemoveAt(SndCountedArray<T>& Array, int32_t Index)
{
    for (int32_t At = Index; At + 1 < Array.Num(); ++At)
        Array[At] = Array[At + 1];
    Array.RemoveLast();
}

bool ReportAndNull(const char* Text, int32_t Code = SndErrWarning)
{
    SND_fn_vDisplayError(Code, Text);
    return false;
}

// Removes the queued (Kind, Bank) requests and the sets' references to them.
void CancelRequests(int32_t Kind, SndBank* Bank)
{
    // With LoadWhileUnloading the queue may hold two equal load entries: the aborted load, which
    // still drives the loader's clean-up, and the new one. Removing one of them leaves the other
    // to finish the clean-up. This reads Status, so callers must cancel before they change it.
    const bool FirstOnly = Kind == 0 && Bank->Status == SndBankLoadWhileUnloading;
    for (int32_t Index = 0; Index < System->Requests.Num();)
    {
        if (System->Requests[Index].Kind == Kind && System->Requests[Index].Bank == Bank)
        {
            RemoveAt(System->Requests, Index);
            if (FirstOnly)
                break;
        }
        else
            ++Index;
    }
    // A set that waited for the cancelled request must stop waiting, or CheckSet would go on
    // asking for the status of a request that no longer exists.
    for (uint32_t Set = 0; Set < SetTable.SetCount; ++Set)
        for (uint32_t Entry = 0; Entry < SetTable.Sets[Set].EntryCount; ++Entry)
        {
            SndBankSetEntry& Item = SetTable.Sets[Set].Entries[Entry];
            SndBank*& Reference = Kind == 0 ? Item.LoadRequest : Item.UnloadRequest;
            if (Reference == Bank)
                Reference = nullptr;
        }
}

void ResolveTexturesAgain()
{
    SndResolveSoundTextures();
}

// One step of the load of the request's bank; true when the request is done.
bool LoadStep(SndBank* Bank)
{
    SndBankLoader& Loader = *System->Loader;
    // The loader hands out 2 and 3 just once, so a result fetched here has to be dealt with before
    // this function returns.
    int32_t Status = Loader.GetStatus();
    if (Status == 0)
    {
        Loader.Start(Bank);
        Bank->Status = SndBankLoading;
        Loader.Step();
        Status = Loader.GetStatus();
    }
    else if (Status == 1)
    {
        Loader.Step();
        Status = Loader.GetStatus();
    }
    // Status 2 also ends a load that RequestBankUnload aborted. Status then shows what was asked
    // for in the meantime: Unloading becomes Unloaded, and LoadWhileUnloading becomes
    // LoadRequested, whose own request is still in the queue.
    if (Status == 2)
    {
        if (Bank->Status == SndBankLoading)
            Bank->Status = SndBankLoadFailed;
        else if (Bank->Status == SndBankUnloading)
            Bank->Status = SndBankUnloaded;
        else if (Bank->Status == SndBankLoadWhileUnloading)
            Bank->Status = SndBankLoadRequested;
        return true;
    }
    if (Status == 3)
    {
        Bank->Status = SndBankLoaded;
        // Set before the textures are resolved, because lookups such as SndBankGetResFromEdId pass
        // over a bank whose Loaded is 0.
        Bank->Loaded = 1;
        ResolveTexturesAgain();
        return true;
    }
    return false;
}

// One step of the unload of the request's bank; true when the request is done. Unlike LoadStep it
// steps in every call, including the one that starts the unloader.
bool UnloadStep(SndBank* Bank)
{
    SndBankUnloader& Unloader = *System->Unloader;
    int32_t Status = Unloader.GetStatus();
    if (Status == 0)
    {
        Unloader.Start(Bank);
        Bank->Status = SndBankUnloading;
    }
    Unloader.Step();
    Status = Unloader.GetStatus();
    if (Status != 2)
        return false;
    // A load asked for during the unload has its own entry further back in the queue; the bank now
    // waits for it as LoadRequested.
    if (Bank->Status == SndBankUnloading)
        Bank->Status = SndBankUnloaded;
    else if (Bank->Status == SndBankLoadWhileUnloading)
        Bank->Status = SndBankLoadRequested;
    Bank->Loaded = 0;
    ResolveTexturesAgain();
    return true;
}

// Works in two passes so that requests made together are weighed together. If set X is unloaded
// and set Y loaded in the same pump and both name bank A, its changes -1 and +1 add up to 0 and A
// stays in memory.
void ApplySetRequests()
{
    // 1. Accept or refuse each queued set request and count the banks' changes.
    for (int32_t Index = 0; Index < System->SetRequests.Num();)
    {
        const FSetRequest Request = System->SetRequests[Index];
        SndBankSet& Set = *Request.Set;
        bool Accepted = true;
        if (Request.Kind == 0)
        {
            if (Set.Status == SndSetLoading || Set.Status == SndSetLoaded)
            {
                SND_fn_vDisplayError(SndErrWarning, "Warning: BankSet already loaded or is being loaded.");
                Accepted = false;
            }
            else
                Set.Status = SndSetLoading;
        }
        else if (Set.Status == SndSetLoading || Set.Status == SndSetLoaded || Set.Status == 3)
            Set.Status = SndSetUnloading;
        else
        {
            SND_fn_vDisplayError(SndErrWarning, "BankSet not loaded.");
            Accepted = false;
        }
        if (!Accepted)
        {
            // The next request moves into this position, so Index must not advance.
            RemoveAt(System->SetRequests, Index);
            continue;
        }
        for (uint32_t Entry = 0; Entry < Set.EntryCount; ++Entry)
        {
            SndBank* Bank = FindOrCreateBank(Set.Entries[Entry].Name, true);
            if (!Bank)
            {
                SND_fn_vDisplayError(SndErrWarning, "Error while loading a bank of a BankSet.");
                return;
            }
            // Only summed here; SetUseCount changes in the second pass, when the requests of all
            // accepted sets are known.
            Bank->PendingChange += Request.Kind == 0 ? 1 : -1;
        }
        ++Index;
    }
    // 2. Apply the changes bank by bank.
    while (System->SetRequests.Num() > 0)
    {
        SndBankSet& Set = *System->SetRequests[0].Set;
        RemoveAt(System->SetRequests, 0);
        for (uint32_t Entry = 0; Entry < Set.EntryCount; ++Entry)
        {
            SndBank* Bank = FindOrCreateBank(Set.Entries[Entry].Name, false);
            if (!Bank)
                continue;
            // The first set that names the bank applies the whole sum and clears it. With Uses 0
            // and two sets loading, Change is 2: the first set requests the load and Uses becomes
            // 2, while the second finds Change 0 and requests nothing.
            int32_t& Change = Bank->PendingChange;
            int32_t& Uses = Bank->SetUseCount;
            // Keeps the use count from going below zero: Uses 1 with Change -2 is cut to -1.
            if (Change < 0 && Uses < -Change)
                Change = -Uses;
            // A bank without users gets its load here: Uses 0, Change 1 asks for it, while Uses 1,
            // Change 1 just raises the count to 2.
            if (Change != 0 && Uses < Change)
            {
                Set.Entries[Entry].LoadRequest = RequestBankLoad(Bank->Name, 0);
                if (!Set.Entries[Entry].LoadRequest)
                    SND_fn_vDisplayError(SndErrWarning, "Error while loading a bank of a BankSet.");
            }
            else if (Change != 0 && Change == -Uses)
            {
                Set.Entries[Entry].UnloadRequest = RequestBankUnload(Bank->Name);
                if (!Set.Entries[Entry].UnloadRequest)
                    SND_fn_vDisplayError(SndErrWarning, "Error while unloading a bank of a BankSet.");
            }
            Uses += Change;
            Change = 0;
        }
        // A set can be queued more than once before a pump, but it must be listed once, since
        // CheckSet's result removes one entry.
        if (System->InProgress.Find(&Set) < 0)
            System->InProgress.Add(&Set);
    }
}

// True when the set's check finished.
bool CheckSet(SndBankSet& Set)
{
    if (Set.Status == SndSetLoading)
    {
        bool Finished = true;
        bool Failed = false;
        for (uint32_t Entry = 0; Entry < Set.EntryCount; ++Entry)
        {
            SndBankSetEntry& Item = Set.Entries[Entry];
            // Null means this set made no request for the bank, the request has already ended, or
            // it was cancelled.
            if (!Item.LoadRequest)
                continue;
            // 2 is still pending and 3 is loaded; any other answer counts as a failure of the
            // whole set.
            const int32_t Status = GetBankLoadStatus(Item.LoadRequest);
            if (Status == 2)
                Finished = false;
            else if (Status == 3)
                Item.LoadRequest = nullptr;
            else
                Failed = true;
        }
        // One failed bank undoes the whole set: its waits are dropped, its use of each bank is
        // given back, and banks that no other set uses are unloaded.
        if (Failed)
        {
            Set.Status = SndSetUnloading;
            for (uint32_t Entry = 0; Entry < Set.EntryCount; ++Entry)
            {
                SndBankSetEntry& Item = Set.Entries[Entry];
                Item.LoadRequest = nullptr;
                SndBank* Bank = FindOrCreateBank(Item.Name, false);
                if (!Bank)
                    continue;
                // A count of 1 means this set is the only user. A bank whose load failed is not in
                // the list, so it gets no unload request, just the lower count below.
                if (Bank->SetUseCount == 1 && (Bank->Status == SndBankLoaded || Bank->Status == SndBankLoading ||
                                               Bank->Status == SndBankLoadRequested))
                {
                    Item.UnloadRequest = RequestBankUnload(Bank->Name);
                    if (!Item.UnloadRequest)
                        SND_fn_vDisplayError(SndErrWarning, "Error while unloading a bank of a BankSet.");
                }
                --Bank->SetUseCount;
            }
            // Returning false keeps the set in InProgress, so the next pump waits for the unloads
            // requested above.
            return false; // now checked as an unloading set
        }
        if (Finished)
            Set.Status = SndSetLoaded;
        return Finished;
    }
    if (Set.Status == SndSetUnloading)
    {
        bool Finished = true;
        for (uint32_t Entry = 0; Entry < Set.EntryCount; ++Entry)
        {
            SndBankSetEntry& Item = Set.Entries[Entry];
            if (!Item.UnloadRequest)
                continue;
            // Only 1 means pending. Any other answer ends the wait, so a bank that is already
            // being loaded again does not hold the set up.
            if (GetBankUnloadStatus(Item.UnloadRequest) == 1)
                Finished = false;
            else
                Item.UnloadRequest = nullptr;
        }
        if (Finished)
            Set.Status = SndSetNotLoaded;
        return Finished;
    }
    return true;
}

// Blocks until the bank's load or unload is no longer pending. The two status functions use
// different codes for pending: 2 for a load, 1 for an unload. Requests queued earlier for other
// banks are worked through on the way.
void PumpUntilIdle(SndBank* Bank, bool Load)
{
    // Every pump makes progress: a request's steps are bounded and finite.
    for (;;)
    {
        const int32_t Status = Load ? GetBankLoadStatus(Bank) : GetBankUnloadStatus(Bank);
        if (Status != (Load ? 2 : 1))
            return;
        PumpBankRequests();
    }
}

_tdstBlockResourceMem* ModuleResource(uint32_t EditorId)
{
    return SndBankGetResFromEdId(EditorId);
}

bool ModuleStart()
{
    return BankSystemInit();
}

bool ModuleUnload()
{
    return UnloadAllBanks() == 1;
}

void ModuleReload()
{
    ReloadBanks();
}

// 0xFFFFFFFF stands for a handle that matches no event in a loaded bank.
uint32_t ModuleEditorId(SNDObjectHandle Handle)
{
    const _SND_tdstBlockEvent* Event = SndBankEventFromHandle(Handle);
    return Event ? Event->Id() : 0xFFFFFFFFu;
}

void ModuleSets(const SndStoredBankSet* Sets, uint32_t Count)
{
    SetBankSets(Sets, Count);
}

} // namespace

// Calling it again while the system exists does nothing and returns true.
bool BankSystemInit()
{
    // Functions that take this lock call each other, as with UnloadAllBanks below, so it must
    // allow nested locking by the same thread.
    SndSoundLockScope Lock;
    if (System)
        return true;
    System = Construct<FBankSystem>();
    if (!System)
    {
        SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
        return false;
    }
    System->Loader = Construct<SndBankLoader>();
    System->Unloader = Construct<SndBankUnloader>();
    if (!System->Loader || !System->Unloader)
    {
        SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
        // Used here to take down the half-built system. Initialised is still false, so it also
        // reports its warning, but it goes on because System is not null.
        UnloadAllBanks();
        return false;
    }
    System->Initialised = true;
    return true;
}

bool BankSystemIsInitialised()
{
    return System && System->Initialised;
}

// Leaves System's queues alone. A caller that keeps the system running must clear SetRequests and
// InProgress too, as they point into the freed array.
void FreeBankSets()
{
    for (uint32_t Set = 0; Set < SetTable.SetCount; ++Set)
        SND_fn_vFreeSnd(SetTable.Sets[Set].Entries);
    SND_fn_vFreeSnd(SetTable.Sets);
    SetTable.Sets = nullptr;
    SetTable.SetCount = 0;
    SetTable.Mode = 1;
}

// Replaces all bank sets with copies of the stored ones. A null or empty table leaves Mode at 1,
// where ReloadBanks works on single banks.
void SetBankSets(const SndStoredBankSet* Sets, uint32_t Count)
{
    SndSoundLockScope Lock;
    FreeBankSets();
    if (System)
    {
        // These lists hold pointers to the sets freed just above.
        System->SetRequests.Clear();
        System->InProgress.Clear();
    }
    if (!Sets || Count == 0)
        return;
    SetTable.Sets = static_cast<SndBankSet*>(SND_fn_pvMallocSnd(sizeof(SndBankSet) * Count));
    if (!SetTable.Sets)
        return;
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        SndBankSet& Set = *new (SetTable.Sets + Index) SndBankSet();
        // The array is one byte longer and was zeroed by the constructor, so the copied name ends
        // in a zero even when it fills all its bytes.
        std::memcpy(Set.Name, Sets[Index].Name, SndBankSetNameBytes);
        Set.EntryCount = Sets[Index].EntryCount;
        // An empty set still asks for one entry, so a null result means that memory failed.
        Set.Entries = static_cast<SndBankSetEntry*>(
            SND_fn_pvMallocSnd(sizeof(SndBankSetEntry) * (Set.EntryCount ? Set.EntryCount : 1)));
        // The set stays in the table without banks, so the loops over its entries never touch the
        // null array.
        if (!Set.Entries)
            Set.EntryCount = 0;
        for (uint32_t Entry = 0; Entry < Set.EntryCount; ++Entry)
        {
            SndBankSetEntry& Item = *new (Set.Entries + Entry) SndBankSetEntry();
            std::memcpy(Item.Name, Sets[Index].Entries + size_t(Entry) * SndBankSetEntryBytes, SndBankSetNameBytes);
        }
        // Counted after the set is complete, so SetCount covers constructed sets only.
        ++SetTable.SetCount;
    }
    SetTable.Mode = 2;
}

// Returns the record with this name, or makes one when Create is set. Records stay at the same
// address until UnloadAllBanks, even after their data is unloaded, which lets requests and sets
// keep plain pointers to them.
SndBank* FindOrCreateBank(const char* Name, bool Create)
{
    if (!System || !Name)
        return nullptr;
    for (int32_t Index = 0; Index < System->Banks.Num(); ++Index)
        if (SND_fn_lStriCmp(System->Banks[Index]->Name, Name) == 0)
            return System->Banks[Index];
    if (!Create)
        return nullptr;
    auto* Bank = static_cast<SndBank*>(SND_fn_pvMallocSnd(sizeof(SndBank)));
    // Room in the list is reserved before the record is constructed, so on failure there is just
    // the raw block to give back.
    if (!Bank || !System->Banks.Reserve(System->Banks.Num() + 1))
    {
        SND_fn_vFreeSnd(Bank);
        SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
        return nullptr;
    }
    new (Bank) SndBank();
    std::strncpy(Bank->Name, Name, SndBankNameBytes);
    System->Banks.Add(Bank);
    return Bank;
}

// Returns the bank when its load is under way or its unload could be called off; null when the
// request is refused. A returned bank still needs pumping; GetBankLoadStatus tells when it is
// ready.
SndBank* RequestBankLoad(const char* Name, uint32_t KeepCopies)
{
    SndSoundLockScope Lock;
    SndBank* Bank = FindOrCreateBank(Name, true);
    if (!Bank)
    {
        ReportAndNull("Bank not found.");
        return nullptr;
    }
    // Stored before the status is examined, so a refused request updates it as well. ReloadBanks
    // passes it on when it loads the bank again.
    Bank->KeepCopies = KeepCopies;
    switch (Bank->Status)
    {
    case SndBankLoadRequested:
    case SndBankLoading:
    case SndBankLoaded:
    case SndBankLoadWhileUnloading:
        SND_fn_vDisplayError(SndErrWarning, "Warning: Bank is already loaded or is being loaded.");
        return nullptr;
    case SndBankLoadFailed:
    case SndBankUnloaded:
        System->Requests.Add({0, Bank});
        Bank->Status = SndBankLoadRequested;
        return Bank;
    // The unload has not begun, since UnloadStep switches to Unloading when it starts. The data is
    // still complete, so the bank is simply Loaded again without any reading.
    case SndBankUnloadRequested:
        CancelRequests(1, Bank);
        Bank->Status = SndBankLoaded;
        return Bank;
    case SndBankUnloading:
        // Waits in the queue until the running unload, or the clean-up of an aborted load, has
        // ended.
        System->Requests.Add({0, Bank});
        Bank->Status = SndBankLoadWhileUnloading;
        return Bank;
    default:
        return nullptr;
    }
}

// Returns the bank when it will be or already is unloaded by this call; null for an unknown bank
// or one already on its way out.
SndBank* RequestBankUnload(const char* Name)
{
    SndSoundLockScope Lock;
    SndBank* Bank = FindOrCreateBank(Name, false);
    if (!Bank)
    {
        ReportAndNull("Invalid bank");
        return nullptr;
    }
    switch (Bank->Status)
    {
    // The loader has not started on it, so there is nothing to free and the bank is unloaded at
    // once.
    case SndBankLoadRequested:
        CancelRequests(0, Bank);
        Bank->Status = SndBankUnloaded;
        return Bank;
    case SndBankLoadFailed:
        Bank->Status = SndBankUnloaded;
        return Bank;
    case SndBankLoading:
        if (System->Loader->CurrentBank() == Bank)
        {
            // The read stops where it is: the loader frees what it holds
            // step by step and never steps on the bank afterwards.
            System->Loader->Abort();
            // No unload request is queued. The load request stays, and LoadStep keeps stepping the
            // loader until it reports 2 and then marks the bank Unloaded.
            Bank->Status = SndBankUnloading;
            return Bank;
        }
        LoadStep(Bank);
        CancelRequests(0, Bank);
        [[fallthrough]];
    case SndBankLoaded:
        System->Requests.Add({1, Bank});
        Bank->Status = SndBankUnloadRequested;
        return Bank;
    case SndBankLoadWhileUnloading:
        // Must run before Status changes, because CancelRequests looks for LoadWhileUnloading to
        // decide how many entries to remove.
        CancelRequests(0, Bank);
        Bank->Status = SndBankUnloading;
        return Bank;
    case SndBankUnloadRequested:
    case SndBankUnloading:
    case SndBankUnloaded:
        SND_fn_vDisplayError(SndErrWarning, "Warning: Bank is already unloaded or is being unloaded.");
        return nullptr;
    default:
        return nullptr;
    }
}

// 0 error, 1 failed, 2 pending, 3 loaded.
int32_t GetBankLoadStatus(const SndBank* Bank)
{
    if (!Bank)
    {
        SND_fn_vDisplayError(SndErrWarning, "Invalid sound bank handle.");
        return 0;
    }
    switch (Bank->Status)
    {
    case SndBankLoadRequested:
    case SndBankLoading:
    case SndBankLoadWhileUnloading:
        return 2;
    case SndBankLoaded:
        return 3;
    case SndBankLoadFailed:
        return 1;
    default:
        SND_fn_vDisplayError(SndErrWarning, "Invalid load status.");
        return 0;
    }
}

// 0 error, 1 pending, 2 unloaded. The codes differ from those of GetBankLoadStatus.
int32_t GetBankUnloadStatus(const SndBank* Bank)
{
    if (!Bank)
    {
        SND_fn_vDisplayError(SndErrWarning, "Invalid sound bank handle.");
        return 0;
    }
    switch (Bank->Status)
    {
    // LoadRequested counts as unloaded: the bank's new load has not started yet.
    case SndBankLoadRequested:
    case SndBankUnloaded:
        return 2;
    case SndBankUnloadRequested:
    case SndBankUnloading:
    case SndBankLoadWhileUnloading:
        return 1;
    default:
        SND_fn_vDisplayError(SndErrWarning, "Invalid load status.");
        return 0;
    }
}

// One request is worked on at a time. An unfinished one ends the call after its step, while a
// finished one makes way for the next in the same call.
void PumpBankRequests()
{
    SndSoundLockScope Lock;
    if (!System)
        return;
    while (System->Requests.Num() > 0)
    {
        const FRequest Request = System->Requests[0];
        const bool Finished = Request.Kind == 0 ? LoadStep(Request.Bank) : UnloadStep(Request.Bank);
        if (!Finished)
            return;
        // Searched for by value instead of assuming position 0, so a request that has left the
        // queue is not mistaken for another. Of two equal entries the older one goes.
        const int32_t At = System->Requests.Find(Request);
        if (At >= 0)
            RemoveAt(System->Requests, At);
    }
}

SndBankSet* FindBankSet(const char* Name)
{
    if (!Name)
        return nullptr;
    for (uint32_t Index = 0; Index < SetTable.SetCount; ++Index)
        if (SND_fn_lStriCmp(SetTable.Sets[Index].Name, Name) == 0)
            return &SetTable.Sets[Index];
    return nullptr;
}

int32_t GetBankSetStatus(const SndBankSet* Set)
{
    if (!Set)
        return 0;
    switch (Set->Status)
    {
    case SndSetLoading:
        return 2;
    case SndSetLoaded:
        return 3;
    case 3:
        return 1;
    default:
        SndReportFormatted(false, SndErrWarning, "Invalid load status for BankSet %s.", Set->Name);
        return 0;
    }
}

void PumpBankSets()
{
    SndSoundLockScope Lock;
    if (!System)
        return;
    // The order matters: new set requests first become bank requests, these get their step, and
    // only then are the sets checked against the banks' new states.
    ApplySetRequests();
    PumpBankRequests();
    for (int32_t Index = 0; Index < System->InProgress.Num();)
    {
        if (CheckSet(*System->InProgress[Index]))
            RemoveAt(System->InProgress, Index);
        else
            ++Index;
    }
}

namespace
{
// Queues a load (0) or unload (1) of the named set; null when there is none.
SndBankSet* QueueSetRequest(const char* Name, int32_t Kind)
{
    SndSoundLockScope Lock;
    SndBankSet* Set = System ? FindBankSet(Name) : nullptr;
    if (!Set)
    {
        SND_fn_vDisplayError(SndErrWarning, "BankSet not found.");
        return nullptr;
    }
    System->SetRequests.Add({Kind, Set});
    return Set;
}
} // namespace

// Blocks until the set is loaded or its failed load has been undone; 1 when it ends loaded. For a
// set that was loaded already the request is refused with a warning, and the result is still 1.
int32_t LoadBankSet(const char* Name)
{
    SndBankSet* Set = QueueSetRequest(Name, 0);
    if (!Set)
        return 0;
    // Pumps at least once, because a queued request changes the set's status only inside a pump.
    // The second part of the condition waits for the unloads that follow a failed load.
    do
        PumpBankSets();
    while (Set->Status == SndSetLoading || (Set->Status == SndSetUnloading && System->InProgress.Find(Set) >= 0));
    return Set->Status == SndSetLoaded ? 1 : 0;
}

int32_t UnloadBankSet(const char* Name)
{
    SndBankSet* Set = QueueSetRequest(Name, 1);
    if (!Set)
        return 0;
    do
        PumpBankSets();
    while (Set->Status == SndSetUnloading && System->InProgress.Find(Set) >= 0);
    if (Set->Status == SndSetNotLoaded)
        return 1;
    SND_fn_vDisplayError(SndErrWarning, "Invalid load status.");
    return 0;
}

// Unloads and loads again whatever is in use, blocking until done; 0 when the system is not
// initialised.
int32_t ReloadBanks()
{
    SndSoundLockScope Lock;
    if (!BankSystemIsInitialised())
        return 0;
    if (SetTable.Mode == 1)
    {
        while (System->Requests.Num() > 0)
            PumpBankRequests();
        for (int32_t Index = 0; Index < System->Banks.Num(); ++Index)
        {
            // Banks already unloaded or on their way out are left alone. One whose load failed is
            // not skipped, so a reload tries it again.
            SndBank* Bank = System->Banks[Index];
            if (!Bank->Loaded && (Bank->Status == SndBankUnloadRequested || Bank->Status == SndBankUnloading ||
                                  Bank->Status == SndBankUnloaded))
                continue;
            if (RequestBankUnload(Bank->Name))
                PumpUntilIdle(Bank, false);
            if (RequestBankLoad(Bank->Name, Bank->KeepCopies))
                PumpUntilIdle(Bank, true);
        }
        return 1;
    }
    do
        PumpBankSets();
    while (System->InProgress.Num() > 0);
    // The list is taken beforehand, since unloading changes the very status it is chosen by.
    SndCountedArray<SndBankSet*> Loaded;
    for (uint32_t Index = 0; Index < SetTable.SetCount; ++Index)
        if (SetTable.Sets[Index].Status == SndSetLoaded)
            Loaded.Add(&SetTable.Sets[Index]);
    int32_t Result = 1;
    // All sets are unloaded before any is loaded. If two sets share a bank, reloading them one by
    // one would move its use count from 2 to 1 and back to 2, and the bank would never be read
    // again.
    for (int32_t Index = 0; Index < Loaded.Num(); ++Index)
        Result &= UnloadBankSet(Loaded[Index]->Name);
    for (int32_t Index = 0; Index < Loaded.Num(); ++Index)
        Result &= LoadBankSet(Loaded[Index]->Name);
    return Result;
}

// Unloads every bank and destroys the system and the bank sets. The result is 0 if a bank did not
// end as Unloaded, but everything is freed all the same. BankSystemInit can be called again
// afterwards.
int32_t UnloadAllBanks()
{
    SndSoundLockScope Lock;
    if (!System || !System->Initialised)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot unload project, project has not been initialized yet.");
        if (!System)
            return 0;
    }
    int32_t Result = 1;
    for (int32_t Index = 0; System->Loader && Index < System->Banks.Num(); ++Index)
    {
        SndBank* Bank = System->Banks[Index];
        // A bank that looks unloaded still needs this when the loader is cleaning up after its
        // aborted load, because the loader holds a pointer to the record.
        if (!(!Bank->Loaded && (Bank->Status == SndBankUnloadRequested || Bank->Status == SndBankUnloading ||
                                Bank->Status == SndBankUnloaded)) ||
            System->Loader->CurrentBank() == Bank)
        {
            if (RequestBankUnload(Bank->Name))
                PumpUntilIdle(Bank, false);
            // A load this bank's unload aborted must end before its record goes.
            while (System->Loader->CurrentBank() == Bank)
                PumpBankRequests();
            if (Bank->Status != SndBankUnloaded)
                Result = 0;
        }
    }
    // Record pointers handed out earlier end here, including those held by the queues and the
    // sets, which are destroyed below.
    for (int32_t Index = 0; Index < System->Banks.Num(); ++Index)
    {
        SndFreeBankData(System->Banks[Index]);
        System->Banks[Index]->~SndBank();
        SND_fn_vFreeSnd(System->Banks[Index]);
    }
    FreeBankSets();
    if (System->Loader)
    {
        System->Loader->~SndBankLoader();
        SND_fn_vFreeSnd(System->Loader);
    }
    if (System->Unloader)
    {
        System->Unloader->~SndBankUnloader();
        SND_fn_vFreeSnd(System->Unloader);
    }
    System->~FBankSystem();
    SND_fn_vFreeSnd(System);
    System = nullptr;
    return Result;
}

uint32_t SndLoadedBankSetCount()
{
    uint32_t Count = 0;
    for (uint32_t Index = 0; Index < SetTable.SetCount; ++Index)
        Count += SetTable.Sets[Index].Status == SndSetLoaded;
    return Count;
}

uint32_t SndBankSetCount()
{
    return SetTable.SetCount;
}

SndBankLoader* SndGetBankLoader()
{
    return System ? System->Loader : nullptr;
}

// Looks in the bank the loader is working on, not in banks already loaded.
void* SndBankGetBinRes(uint32_t Index)
{
    return System && System->Loader ? System->Loader->ResourceByIndex(Index) : nullptr;
}

void* SndBankGetBinEvent(uint32_t Index)
{
    return System && System->Loader ? System->Loader->EventByIndex(Index) : nullptr;
}

// An event's handle is its editor id, and 0 means no event.
SNDObjectHandle SndBankGetEventHandle(uint32_t EditorId)
{
    return SndBankEventFromHandle(EditorId) ? EditorId : 0;
}

// Searches the loaded banks in creation order, so the first one wins when several hold the id. The
// result points into the bank's event array and is valid only while that bank stays loaded.
const _SND_tdstBlockEvent* SndBankEventFromHandle(SNDObjectHandle Handle)
{
    if (!System || Handle == 0)
        return nullptr;
    for (int32_t Index = 0; Index < System->Banks.Num(); ++Index)
    {
        const SndBank* Bank = System->Banks[Index];
        const uint32_t Count = Bank->Header.EventCount;
        // Loaded stays 1 until UnloadStep has finished, so the array pointer is tested as well.
        if (!Bank->Loaded || !Bank->Events || Count == 0)
            continue;
        // Events are sorted by id: a binary search when the id lies between the ends.
        if (Handle < Bank->Events[0].Id() || Handle > Bank->Events[Count - 1].Id())
            continue;
        // Finds the first id not below Handle. For ids 10, 20, 30, 40 and Handle 30: Middle 2 sets
        // High to 2, Middle 0 + 2 halved is 1 and sets Low to 2, and the loop ends on index 2.
        uint32_t Low = 0;
        uint32_t High = Count;
        while (Low < High)
        {
            const uint32_t Middle = (Low + High) / 2;
            if (Bank->Events[Middle].Id() < Handle)
                Low = Middle + 1;
            else
                High = Middle;
        }
        if (Low < Count && Bank->Events[Low].Id() == Handle)
            return &Bank->Events[Low];
    }
    return nullptr;
}

// Checks every record in turn, so unlike the event search it does not need the resources sorted by
// id. The pointer is valid while the bank stays loaded.
_tdstBlockResourceMem* SndBankGetResFromEdId(uint32_t EditorId)
{
    if (!System)
        return nullptr;
    for (int32_t Index = 0; Index < System->Banks.Num(); ++Index)
    {
        SndBank* Bank = System->Banks[Index];
        if (!Bank->Loaded || !Bank->Resources)
            continue;
        for (uint32_t Resource = 0; Resource < Bank->Header.ResourceCount; ++Resource)
            if (Bank->Resources[Resource].Id == EditorId)
                return &Bank->Resources[Resource];
    }
    return nullptr;
}

void SndRegisterBankModule()
{
    // Static because its address is handed over and must outlive this call. The initialisers are
    // matched by position, so their order has to follow the struct's members.
    static const SndLoadModeModule Module = {ModuleStart,      ModuleUnload,          ModuleReload,
                                             SndBankGetBinRes, SndBankGetBinEvent,    ModuleResource,
                                             SndBankGetEventHandle, ModuleEditorId};
    SndRegisterLoadModeModule(SndLoadModeBank, &Module);
    SndSetBankSetsHook(ModuleSets);
}
