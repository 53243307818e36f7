#include "pawn/core/PawnTearDown.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "physics/actors/VisualRope.h"

namespace
{
// Hand points of a rider on a rope; a released one slides away and goes.
constexpr uint32_t HandPoints[] = {0, 1};
constexpr float RemoveNow = -1.0f;

void ReleaseHands(APawn* Pawn, AVisualRope* Rope)
{
    for (uint32_t Hand : HandPoints)
        if (!Rope->SetPointSpeed(Hand, Pawn, RemoveNow, RopePoint_SlideAway))
            Rope->SetPointSpeed(Hand, nullptr, RemoveNow, RopePoint_SlideAway);
}

void DestroyEffect(ULevel* Level, AActor*& Actor)
{
    if (Actor && Level && !Actor->IsBeingDestroyed())
        Level->DestroyLevelActor(Actor);
    Actor = nullptr;
}
} // namespace

void PawnTearDown(APawn* Pawn)
{
    // Only a pawn the level destroyed and now frees may reach other actors:
    // when a whole level is collected, the rope and hook may already be gone
    // in the same sweep, so the pawn only forgets them.
    if (!Pawn->IsBeingDestroyed() || !ULevel::IsLive(Pawn->OwningLevel))
    {
        Pawn->ZipLineRope = Pawn->HookRope = Pawn->HookActor = Pawn->ZipLineEffect = nullptr;
        return;
    }
    LetGoOfRopes(Pawn, Pawn->OwningLevel);
}

void LetGoOfRopes(APawn* Pawn, ULevel* Level)
{
    // A rope already on its way out has let go of its riders itself.
    if (auto* Rope = Cast<AVisualRope>(Pawn->ZipLineRope); Rope && !Rope->IsBeingDestroyed())
        ReleaseHands(Pawn, Rope);
    Pawn->ZipLineRope = nullptr;
    DestroyEffect(Level, Pawn->HookRope);
    DestroyEffect(Level, Pawn->HookActor);
    DestroyEffect(Level, Pawn->ZipLineEffect);
}
