#pragma once
// The level's render work: the queue of render-data jobs worked through with
// a time budget every client frame, the timed records that queue a release
// for actors not seen for a while, and the view lists' reservation.
//
// The creation jobs are spread over frames: with fewer than 10 jobs left one
// creation job runs per frame, and every further 10 jobs add 6.99 ms to the
// frame's budget. Release and register jobs never stop the loop.

#include "core/Array.h"

#include <cstdint>

class AActor;
class ULevel;

// Flag bits GetActorViewFlags and the render world's view info read.
inline constexpr uint32_t ActorFlag2_DrawnWithBase = 0x1; // actor flags 2 bit 0: only drawn while it has a base
inline constexpr uint32_t UmbrallFlag_LitHidden = 0x1;    // a hidden actor that still draws

// What GetActorViewFlags answers.
inline constexpr uint32_t ActorView_Draw = 0x1;
inline constexpr uint32_t ActorView_Light = 0x2;

// Whether the viewer sees the actor (ActorView_Draw) and whether it lights
// (ActorView_Light, any actor with a light type). OwnView is set while the
// viewer looks at its own view target from behind. An actor hidden to its
// owner in first person, seen by its owner only, or attached to a bone of a
// skeletal base (drawn with the base) only lights.
uint32_t GetActorViewFlags(AActor* Actor, bool OwnView, AActor* Viewer);

// ULevel::BuildViewLists: refreshes the render copies of the dynamic and
// pending actors, lists the copies the local viewer draws and the lights,
// and hands the players, skeletal instances and AI controllers their
// render-side references. Without a viewer the lists stay empty.
void BuildLevelViewLists(ULevel& Level);

// Kinds of FRenderWorkJob.
inline constexpr int32_t RenderWork_Create = 0;
inline constexpr int32_t RenderWork_Release = 1;
inline constexpr int32_t RenderWork_Register = 2;

struct FRenderWorkJob
{
    AActor* Actor = nullptr;
    int32_t Kind = RenderWork_Create;
};

struct FTimedRenderRecord
{
    AActor* Actor = nullptr;
    double LastSeen = 0.0; // level time; 0 = never
    double ExpireAt = 0.0; // level time; 0 = no expiry

    // Whether the record's actor should give up its render data at Time.
    // ClientActive is false while the client window is inactive or minimised:
    // records with an expiry are then released at once.
    bool ShouldRelease(double Time, bool ClientActive = true);
};

// Seconds of a monotonic clock (tests inject their own).
using FRenderWorkClock = double (*)();
double RenderWorkSeconds();

// The budget in seconds before the creation job at Index of a queue of
// Count jobs: trunc((Count - Index) / 10) * 6.99 ms.
double RenderWorkBudget(int32_t Count, int32_t Index);

// Queues releases for the timed records due at Time, then runs the queue
// until a creation job overruns the budget. Answers the number of jobs run.
int32_t RunRenderWork(ULevel* Level, double Time, bool ClientActive, FRenderWorkClock Clock);
