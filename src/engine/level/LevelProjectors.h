#pragma once
// The level's projector bookkeeping: the queue of attach, detach and abandon
// requests, carried out by the level's update within a time budget, and the
// lists that hold the projectors' render records (dynamic, abandoned,
// expiring, and the static and actor lists the records hang on).

#include "core/Array.h"

#include <cstdint>

class AProjector;
class FProjectorRenderInfo;
class ULevel;
struct FStaticProjectorInfo;

inline constexpr int32_t ProjectorAction_Attach = 0;
inline constexpr int32_t ProjectorAction_Detach = 1;
inline constexpr int32_t ProjectorAction_Abandon = 2;

// Seconds one attach may take per ten waiting requests.
inline constexpr double ProjectorBudgetPerTen = 0.00699;
// An info last checked more than this long ago has expired.
inline constexpr double ProjectorCheckLapse = 1.0;

struct FProjectorRequest
{
    AProjector* Projector = nullptr;
    int32_t Action = ProjectorAction_Attach;
};

struct FLevelProjectors
{
    TArray<FProjectorRequest> Requests;
    TArray<FProjectorRenderInfo*> DynamicProjectors;   // one reference each
    TArray<FProjectorRenderInfo*> AbandonedProjectors; // one reference each
    TArray<FProjectorRenderInfo*> ExpiringProjectors;  // no reference
    // The node and static-mesh lists that hold records (each record one reference).
    TArray<TArray<FStaticProjectorInfo*>*> StaticProjectorArrays;
    // The actors' projector lists that hold records (each entry one reference).
    TArray<TArray<void*>*> ActorProjectorArrays;
};

// The clock the attach budget is measured with, in seconds (replaceable by tests).
using FProjectorClock = double (*)();
extern FProjectorClock GProjectorClock;

// The level's current time in seconds (its level info's; 0 without one).
double GetLevelProjectorTime(ULevel* Level);

// Whether the current client shows projectors and decals (true without a client).
bool ClientShowsProjectors(ULevel* Level);
bool ClientShowsDecals(ULevel* Level);

// Puts a render record on an actor's projector list with one reference, and
// notes the list with the level; false when the list already holds it.
bool AttachInfoToActor(ULevel* Level, TArray<void*>& List, FProjectorRenderInfo* Info);
// Notes a static projector list with the level (once).
void NoteStaticProjectorArray(ULevel* Level, TArray<FStaticProjectorInfo*>* List);
// Forgets a static projector list (the model or mesh that had it goes away).
void ForgetStaticProjectorArray(ULevel* Level, TArray<FStaticProjectorInfo*>* List);
// Forgets an actor's projector list, dropping its references (the actor goes away).
void ForgetActorProjectorArray(ULevel* Level, TArray<void*>* List);

// Whether the info has expired now (updating its check time when it has not).
bool HasProjectorInfoExpired(ULevel* Level, FProjectorRenderInfo* Info);
