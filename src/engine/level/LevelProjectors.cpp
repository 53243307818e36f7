// The level's projector queue, its update step and the lists that hold the
// projectors' render records.

#include "engine/level/LevelProjectors.h"

#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/Projector.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"

#include <chrono>

namespace
{
// The steady clock never runs backwards, so differences between two readings can be trusted as
// elapsed time; a single reading has no meaning of its own.
double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The last entry fills the gap, so the order is not kept and a caller walking forwards has to look
// at the same index again. The array must not be empty.
template <typename T> void RemoveSwap(TArray<T>& Array, int32_t Index)
{
    Array[Index] = Array[Array.Num() - 1];
    Array.Remove(Array.Num() - 1);
}

UClient* CurrentClient(ULevel* Level)
{
    return Level && Level->Engine ? Level->Engine->Client : nullptr;
}

// Destroys every record of the list that holds Info, dropping one reference
// each; answers whether the list is left empty.
bool ReleaseStaticRecords(TArray<FStaticProjectorInfo*>& List, FProjectorRenderInfo* Info)
{
    for (int32_t I = 0; I < List.Num();)
    {
        FStaticProjectorInfo* Record = List[I];
        // A null Info matches everything, which is how ReleaseAllProjectors empties a list; null
        // records go in either case. After a removal the index stays, as the next record has moved
        // into it.
        if (Record && Record->RenderInfo != Info && Info)
        {
            ++I;
            continue;
        }
        List.Remove(I);
        if (Record && Record->RenderInfo)
            Record->RenderInfo->ReleaseReference();
        delete Record;
    }
    return List.Num() == 0;
}
} // namespace

FProjectorClock GProjectorClock = &SteadySeconds;

// The 0 given without a level info doubles as "no time" for the expiry fields, where 0 means
// unset.
double GetLevelProjectorTime(ULevel* Level)
{
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    return Info ? double(Info->TimeSeconds) : 0.0;
}

bool ClientShowsProjectors(ULevel* Level)
{
    UClient* Client = CurrentClient(Level);
    return !Client || Client->Projectors != 0;
}

bool ClientShowsDecals(ULevel* Level)
{
    UClient* Client = CurrentClient(Level);
    return !Client || Client->Decals != 0;
}

// The level keeps the list's address, so the list must stay where it is until
// ForgetActorProjectorArray is called. The reference taken here is given back there or in
// ReleaseProjectorInfo.
bool AttachInfoToActor(ULevel* Level, TArray<void*>& List, FProjectorRenderInfo* Info)
{
    if (!Info || List.ContainsItem(Info))
        return false;
    List.AddItem(Info);
    Info->AddReference();
    if (Level)
        Level->Projectors.ActorProjectorArrays.AddUniqueItem(&List);
    return true;
}

void NoteStaticProjectorArray(ULevel* Level, TArray<FStaticProjectorInfo*>* List)
{
    if (ULevel::IsLive(Level) && List)
        Level->Projectors.StaticProjectorArrays.AddUniqueItem(List);
}

void ForgetStaticProjectorArray(ULevel* Level, TArray<FStaticProjectorInfo*>* List)
{
    // Without a level, every live level forgets it (a model going away alone).
    for (ULevel* Live : ULevel::GetLiveLevels())
        if (!Level || Live == Level)
            Live->Projectors.StaticProjectorArrays.RemoveItem(List);
}

void ForgetActorProjectorArray(ULevel* Level, TArray<void*>* List)
{
    for (ULevel* Live : ULevel::GetLiveLevels())
        if (!Level || Live == Level)
            Live->Projectors.ActorProjectorArrays.RemoveItem(List);
    // Walked from the end so that a removal does not shift entries still to be visited. Each entry
    // leaves the list before its reference is dropped.
    for (int32_t I = List->Num() - 1; I >= 0; --I)
    {
        auto* Info = static_cast<FProjectorRenderInfo*>((*List)[I]);
        List->Remove(I);
        if (Info)
            Info->ReleaseReference();
    }
}

// Asking also counts as a check, so an info has to be asked about regularly to stay alive: last
// checked at 10.0 and next at 11.5, it has lapsed by more than the one second allowed. An
// ExpiryTime or LastCheckTime of 0 switches that test off.
bool HasProjectorInfoExpired(ULevel* Level, FProjectorRenderInfo* Info)
{
    const double Now = GetLevelProjectorTime(Level);
    // An info with an expiry time also ends as soon as the client turns decals or projectors off.
    if (Info->ExpiryTime != 0.0 &&
        (!ClientShowsDecals(Level) || !ClientShowsProjectors(Level) || Now >= Info->ExpiryTime))
        return true;
    if (Info->LastCheckTime != 0.0 && Now - Info->LastCheckTime > ProjectorCheckLapse)
        return true;
    Info->LastCheckTime = Now;
    return false;
}

void ULevel::QueueProjectorAttach(AProjector* Projector)
{
    if (!Projector || !ClientShowsProjectors(this) || !Projector->MaterialSet.ProjectedMaterial)
        return;
    ALevelInfo* Info = GetLevelInfoActor();
    // A dedicated server draws nothing, so it never queues an attach.
    if (Info && Info->NetMode == NetMode_DedicatedServer)
        return;
    Projectors.Requests.AddItem(FProjectorRequest{Projector, ProjectorAction_Attach});
}

// Not filtered by the client's settings, so a projector attached earlier can still be taken off
// after they are switched off.
void ULevel::QueueProjectorDetach(AProjector* Projector)
{
    if (Projector)
        Projectors.Requests.AddItem(FProjectorRequest{Projector, ProjectorAction_Detach});
}

void ULevel::QueueProjectorAbandon(AProjector* Projector)
{
    if (Projector)
        Projectors.Requests.AddItem(FProjectorRequest{Projector, ProjectorAction_Abandon});
}

// Takes the record out of the lists it hangs on, dropping one reference for each, and then drops
// one more that the caller must own. Info must not be used after the call unless another reference
// is held.
void ULevel::ReleaseProjectorInfo(FProjectorRenderInfo* Info, int32_t Immediate)
{
    if (!Info)
        return;
    if (Immediate)
        Info->LastCheckTime = 0.0;
    else
    {
        const double Now = GetLevelProjectorTime(this);
        // An expiry of 0 would mean no expiry, so -1 stands in at time 0; any level time is past
        // it.
        Info->ExpiryTime = Now != 0.0 ? Now : -1.0;
    }
    if (Info->Dynamic)
    {
        TArray<FProjectorRenderInfo*>& Dynamic = Projectors.DynamicProjectors;
        for (int32_t I = Dynamic.Num() - 1; I >= 0; --I)
            if (Dynamic[I] == Info)
            {
                Dynamic.Remove(I);
                Info->ReleaseReference();
            }
    }
    else
    {
        TArray<TArray<FStaticProjectorInfo*>*>& Statics = Projectors.StaticProjectorArrays;
        for (int32_t I = 0; I < Statics.Num();)
        {
            // A list left empty is dropped from the level. The swap brings another list to this
            // index, so it is advanced only when the list stays.
            if (ReleaseStaticRecords(*Statics[I], Info))
                RemoveSwap(Statics, I);
            else
                ++I;
        }
        TArray<TArray<void*>*>& ActorLists = Projectors.ActorProjectorArrays;
        for (int32_t I = 0; I < ActorLists.Num();)
        {
            TArray<void*>& List = *ActorLists[I];
            // One search is enough, since AttachInfoToActor refuses a second entry of the same
            // info.
            const int32_t Index = List.FindItemIndex(Info);
            if (Index != INDEX_NONE)
            {
                List.Remove(Index);
                Info->ReleaseReference();
            }
            if (!List.Num())
                RemoveSwap(ActorLists, I);
            else
                ++I;
        }
    }
    Info->Projector = nullptr;
    Info->ReleaseReference();
}

void ULevel::UpdateProjectors()
{
    // Expired records of live projectors get detach requests.
    for (TArray<FProjectorRenderInfo*>* List : {&Projectors.DynamicProjectors, &Projectors.ExpiringProjectors})
        for (int32_t I = 0; I < List->Num(); ++I)
        {
            FProjectorRenderInfo* Info = (*List)[I];
            // The detach is queued, not done here, which leaves the lists alone while they are
            // walked. The request is counted below and can run in this same update.
            if (Info->Projector && HasProjectorInfoExpired(this, Info))
                QueueProjectorDetach(Info->Projector);
        }
    // An abandoned record is freed when it expires: nobody else would.
    TArray<FProjectorRenderInfo*>& Abandoned = Projectors.AbandonedProjectors;
    for (int32_t I = Abandoned.Num() - 1; I >= 0; --I)
    {
        FProjectorRenderInfo* Info = Abandoned[I];
        if (!HasProjectorInfoExpired(this, Info))
            continue;
        // The expiring list holds no reference, so the info has to leave it before it can be
        // freed. The abandoned list's reference is the one ReleaseProjectorInfo drops at its end.
        Abandoned.Remove(I);
        Projectors.ExpiringProjectors.RemoveItem(Info);
        ReleaseProjectorInfo(Info, 1);
    }

    // The requests in order; each attach is timed against the budget.
    const int32_t Count = Projectors.Requests.Num();
    const double Start = GProjectorClock();
    int32_t Done = 0;
    // Count was read before the loop, so requests queued by the calls below wait for the next
    // update.
    while (Done < Count)
    {
        // Copied, because a call below may add requests and move the array's storage.
        const FProjectorRequest Request = Projectors.Requests[Done];
        const int32_t Waiting = Count - Done;
        ++Done;
        if (!Request.Projector)
            continue;
        if (Request.Action == ProjectorAction_Attach)
        {
            Request.Projector->Attach();
            // The time runs from the start of the loop and the allowance shrinks with the queue:
            // 35 waiting allow 3 * 0.00699 = 0.02097 seconds. Below ten the division gives 0, so
            // the loop ends after an attach that takes any measurable time. Detaches and abandons
            // do not end it.
            if (GProjectorClock() - Start > ProjectorBudgetPerTen * double(Waiting / 10))
                break;
        }
        else if (Request.Action == ProjectorAction_Detach)
            Request.Projector->DetachForKind();
        else
            Request.Projector->Abandon();
    }
    Projectors.Requests.Remove(0, Done);
}

void ULevel::ForgetProjectorRequests(AProjector* Projector)
{
    // The entries are cleared, not removed, so the indices and count of a running UpdateProjectors
    // stay valid; it skips the null ones.
    for (FProjectorRequest& Request : Projectors.Requests)
        if (Request.Projector == Projector)
            Request.Projector = nullptr;
}

void ULevel::ReleaseAllProjectors()
{
    Projectors.Requests.Empty();
    for (TArray<FStaticProjectorInfo*>* List : Projectors.StaticProjectorArrays)
        ReleaseStaticRecords(*List, nullptr);
    Projectors.StaticProjectorArrays.Empty();
    // Each call takes the first list out of the array, which ends the loop. This level must still
    // be among the live ones, since only those are searched.
    while (Projectors.ActorProjectorArrays.Num())
        ForgetActorProjectorArray(this, Projectors.ActorProjectorArrays[0]);
    for (TArray<FProjectorRenderInfo*>* List : {&Projectors.DynamicProjectors, &Projectors.AbandonedProjectors})
    {
        for (FProjectorRenderInfo* Info : *List)
            Info->ReleaseReference();
        List->Empty();
    }
    // Holds no references, so there is nothing to release.
    Projectors.ExpiringProjectors.Empty();
}
