// The level's render work, its timed render records, the release of the
// render copies and the view lists' reservation.

#include "engine/level/LevelRenderWork.h"

#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"

#include <chrono>
#include <cmath>

// Refreshes LastSeen on each call that answers false, so the one-second test measures the gap
// between two calls for the same record. A record without an expiry is never released here.
bool FTimedRenderRecord::ShouldRelease(double Time, bool ClientActive)
{
    if (ExpireAt != 0.0 && !ClientActive)
        return true;
    if (ExpireAt == 0.0)
    {
        LastSeen = Time;
        return false;
    }
    if (Time >= ExpireAt)
        return true;
    // A LastSeen of 12.0 keeps the record at Time 13.0 and releases it at 13.1. A LastSeen of 0
    // skips the test, as there is nothing to measure from.
    if (LastSeen != 0.0 && Time - LastSeen > 1.0)
        return true;
    LastSeen = Time;
    return false;
}

double RenderWorkSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double RenderWorkBudget(int32_t Count, int32_t Index)
{
    // The integer division drops the remainder: 25 jobs left give 2 * 0.00699 = 0.01398 seconds, 9
    // left give 0.
    return double((Count - Index) / 10) * 0.00699;
}

int32_t RunRenderWork(ULevel* Level, double Time, bool ClientActive, FRenderWorkClock Clock)
{
    if (!Level)
        return 0;
    TArray<FRenderWorkJob>& Queue = Level->RenderWorkQueue;
    // Releases go in behind the jobs that already wait, so an overrun below can leave them for a
    // later call.
    for (TArray<FTimedRenderRecord*>* Records : {&Level->TimedRenderRecordsA, &Level->TimedRenderRecordsB})
        for (int32_t I = Records->Num() - 1; I >= 0; --I)
        {
            FTimedRenderRecord* Record = (*Records)[I];
            if (Record && Record->ShouldRelease(Time, ClientActive))
                Queue.AddItem(FRenderWorkJob{Record->Actor, RenderWork_Release});
        }

    FSceneServices* Scene = GEngineServices.Scene;
    const double Start = Clock ? Clock() : RenderWorkSeconds();
    int32_t Done = 0;
    bool Stopped = false;
    // The count is read again after every job: jobs queued meanwhile are reached.
    for (int32_t Index = 0; Index < Queue.Num(); ++Index)
    {
        // Copied, because the scene calls may add jobs and move the queue's storage.
        const FRenderWorkJob Job = Queue[Index];
        Done = Index + 1;
        if (Job.Kind == RenderWork_Create)
        {
            if (Scene)
                Scene->CreateActorRenderData(Job.Actor);
            // Measured after the job, so one creation job runs even on a zero budget. The budget
            // shrinks as Index grows: of 25 jobs, Index 0 allows 13.98 ms and Index 6 only 6.99
            // ms.
            const double Elapsed = (Clock ? Clock() : RenderWorkSeconds()) - Start;
            if (Elapsed > RenderWorkBudget(Queue.Num(), Index))
            {
                // An overrun on the last job leaves nothing over, so the queue is then emptied
                // below with its storage kept.
                Stopped = Done < Queue.Num();
                break;
            }
        }
        else if (Job.Kind == RenderWork_Release)
        {
            if (Scene)
                Scene->ReleaseActorRenderData(Job.Actor,
                                              !Job.Actor || !(Job.Actor->msDisplay.DisplayFlags & (1u << 13)));
        }
        else if (Job.Kind == RenderWork_Register)
        {
            if (Scene)
                Scene->RegisterActorRenderData(Job.Actor);
        }
    }
    if (Stopped)
        Queue.Remove(0, Done); // the array's own shrink rule applies
    else
        Queue.Empty(Queue.Capacity());
    return Done;
}

void ULevel::ProcessRenderWork()
{
    RunRenderWork(this, LevelTime, true, nullptr);
}

void ULevel::ReserveViewLists(int32_t Capacity)
{
    if (Capacity < 0)
        Capacity = 0;
    DrawList.Empty(Capacity);
    LightList.Empty(Capacity);
}

void ULevel::ReleaseRenderCopies()
{
    // Players let go of their render actors before any copy is deleted.
    for (FPlayerIterator It; It; ++It)
        (*It)->RenderActor = nullptr;
    // Working from a copied list lets the deletions below run without the iteration lock.
    TArray<AActor*> Live;
    {
        FListIterationLock Lock(Actors, ActorList_All);
        for (AActor* Actor : Actors[ActorList_All].Actors)
            if (Actor)
                Live.AddItem(Actor);
    }
    // Attachment lists point at live actors only from here on.
    for (AActor* Actor : Live)
        for (AActor*& Attached : Actor->AttachedActors)
            if (Attached && Attached->CopyState == COPY_Copy && Attached->CopyLink)
                Attached = Attached->CopyLink;
    for (AActor* Actor : Live)
    {
        if (Actor->CopyState != COPY_Source)
            continue;
        AActor* Copy = Actor->CopyLink;
        // The link is cut before the teardown, so the source cannot lead to a half-destroyed copy.
        Actor->CopyLink = nullptr;
        Actor->CopyState = COPY_Undecided;
        if (!Copy)
            continue;
        if (Copy->IsRegistered())
            Copy->TearDownOnce();
        delete Copy;
    }
    DrawList.Empty(DrawList.Capacity());
    LightList.Empty(LightList.Capacity());
}
