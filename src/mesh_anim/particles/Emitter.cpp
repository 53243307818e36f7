// The emitter actor: its tick over the emitter list (warm-up, unrendered
// ageing, finishing, auto-reset, restart and destruction), actor forces,
// its draw, and its script natives.

#include "mesh_anim/particles/Emitter.h"
#include "object/objects/Class.h"

#include "engine/level/Level.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "mesh_anim/particles/ParticleMaterial.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(AEmitter)

void AEmitter::AfterLoad()
{
    // The base loads first; then each emitter gets its back pointer, which its update and drawing
    // use to reach the actor.
    AActor::AfterLoad();
    for (UParticleEmitter* E : EmitterList)
        if (E)
            E->Owner = this;
}

void AEmitter::TearDown()
{
    // The flag is set by AddToCollisionHash; without it the emitters are left alone. They are
    // cleaned up before the base tears the actor down, while their owner is still whole.
    if (EmitterRuntimeFlags & ERF_OwnsEmitters)
    {
        for (UParticleEmitter*& E : EmitterList)
            if (E)
            {
                E->CleanUp();
                E = nullptr;
            }
        ParticleMaterial = nullptr;
    }
    AActor::TearDown();
}

void AEmitter::AddToCollisionHash()
{
    AActor::AddToCollisionHash();
    // From here on the actor answers for its emitters, and TearDown will clean them up.
    EmitterRuntimeFlags |= ERF_OwnsEmitters;
    for (UParticleEmitter* E : EmitterList)
        if (E)
            E->Owner = this;
}

int32_t AEmitter::TickActor(float DeltaSeconds, int32_t TickType)
{
    return TickEmitters(DeltaSeconds, TickType);
}

void AEmitter::Initialize()
{
    // The random shift and restart delay are drawn once in the actor's life here. The events and
    // the clearing of the box lie outside the guard and run on every call.
    if (!ActorInitialized)
    {
        ParticleMaterial = static_cast<UParticleMaterial*>(
            UObject::MakeObject(UParticleMaterial::StaticClass(), GetTransientPackage(), FName(), 0));
        PositionShift = PositionShiftRange.GetRand();
        RestartTimer = RestartTimerRange.GetRand();
        ActorInitialized = 1;
    }
    for (const FName& Event : InitialEvents)
        DispatchNamedEvent(Event, this);
    BoundingBox.MakeEmpty();
}

void AEmitter::Kill()
{
    // Nothing new spawns, but live particles finish their lives. The reset and disable flags are
    // cleared because either would keep an emitter from staying finished, and the actor's
    // destruction waits for that.
    for (UParticleEmitter* E : EmitterList)
        if (E)
        {
            E->Flags &= ~(PEF_RespawnDead | PEF_AutoResetWhenFinished | PEF_DisableWhenFinished);
            E->SpawnRate = 0.0f;
            E->InitialSpawnRate = 0.0f;
            E->SpawningStopped = 1;
        }
    EmitterActorFlags = (EmitterActorFlags | EAF_DestroyWhenDone) & ~EAF_RestartWhenDone;
}

int32_t AEmitter::TickEmitters(float DeltaSeconds, int32_t TickType)
{
    // The base tick is called by its qualified name; a virtual call would come straight back here
    // through TickActor.
    if (!AActor::TickActor(DeltaSeconds, TickType))
        return 0;
    if (!ActorInitialized)
        Initialize();
    // Tested after Initialize, whose events may have led to the actor's deletion. Tick type 1 gets
    // the set-up but no particle update.
    if (IsBeingDeleted() || TickType == 1)
        return 1;

    // The box is rebuilt each tick from the emitters that reach the end of the loop, so disabled
    // and delayed ones add nothing.
    BoundingBox.MakeEmpty();
    const float Distance = UParticleEmitter::DistanceToViewer(this);
    ActorFrame = UnitCoords.RotatedBy(msPosition.Rotation);

    // AllFinished falls when an emitter is delayed or was still alive this tick. NoneLive stays
    // true when every emitter is missing or disabled, which keeps such an effect from being
    // destroyed as finished.
    bool AllFinished = true;
    bool NoneLive = true;
    bool Forces = false;
    // Both flags are read once, so a change made by an emitter's update during the loop counts
    // from the next tick.
    const bool DestroyWhenDone = (EmitterActorFlags & EAF_DestroyWhenDone) != 0;
    const bool RestartWhenDone = (EmitterActorFlags & EAF_RestartWhenDone) != 0;
    for (int32_t Index = 0; Index < EmitterList.Num(); ++Index)
    {
        UParticleEmitter* E = EmitterList[Index];
        if (!E || E->Has(PEF_Disabled))
            continue;
        NoneLive = false;
        E->Owner = this;
        if (!E->Has2(PEF2_Initialized))
            E->Initialize();
        // With a delay of 0.5 and ticks of 0.3, the first tick leaves 0.2 and skips the emitter;
        // the second passes zero and updates it with the full tick.
        if (E->InitialDelayRemaining != 0.0f)
        {
            E->InitialDelayRemaining -= DeltaSeconds;
            if (E->InitialDelayRemaining > 0.0f)
            {
                AllFinished = false;
                continue;
            }
            E->InitialDelayRemaining = 0.0f;
        }
        E->PositionShift = PositionShift;
        EmitterRuntimeFlags &= ~ERF_SpawnFrameValid;
        if (E->Has2(PEF2_Warmup) && !E->Has2(PEF2_WarmupDone))
        {
            // The mean lifetime times the fraction: lifetimes of 2 to 4 seconds and a fraction of
            // 0.5 give 1.5 seconds, run as a single update before the first ordinary one.
            const float Warmup = (E->LifeSpanRange.Max + E->LifeSpanRange.Min) * E->WarmupLifetimeFraction * 0.5f;
            E->UpdateParticles(std::clamp(Warmup, 0.0f, MaxParticleMoveSeconds), Distance);
            E->Set2(PEF2_WarmupDone, true);
        }
        if (!E->Has2(PEF2_AllDead))
        {
            // Render clears the pending flag, so finding it still set means no draw came since the
            // last tick. Time then adds up; one draw brings it back to zero.
            E->UnrenderedTime = E->Has2(PEF2_RenderPending) ? E->UnrenderedTime + DeltaSeconds : 0.0f;
            // With a limit of 2 seconds the emitter gets full updates until it has gone 2 seconds
            // undrawn, then it is only aged. A limit of zero or less, or an actor waiting to be
            // destroyed, keeps the full updates.
            if (E->UnrenderedFullUpdateTime <= 0.0f || E->UnrenderedFullUpdateTime > E->UnrenderedTime ||
                DestroyWhenDone)
                E->UpdateParticles(DeltaSeconds, Distance);
            else
                E->AgeParticles(DeltaSeconds, Distance);
            E->Set2(PEF2_RenderPending, true);
            // Set even if the update just killed the last particle, so the actor sees the effect
            // as finished on the next tick at the earliest.
            AllFinished = false;
            if (E->Has(PEF_TakesActorForces))
            {
                Forces = true;
                for (int32_t T = 0; T < msCollision.TouchingActors.Num(); ++T)
                {
                    AActor* Other = msCollision.TouchingActors[T];
                    if (Other && !Other->IsBeingDeleted() && ParticleServices().AcceptsParticleForces(Other))
                        E->ApplyActorForce(Other, DeltaSeconds);
                }
            }
        }
        // Asked again rather than as an else, because the update above may have ended the emitter.
        if (E->Has2(PEF2_AllDead))
        {
            // A restart of the whole actor takes precedence over single resets; otherwise one
            // emitter would revive and AllFinished might never hold.
            if (E->Has(PEF_AutoResetWhenFinished) && !RestartWhenDone)
            {
                E->AutoResetCountdown -= DeltaSeconds;
                if (E->AutoResetCountdown <= 0.0f)
                {
                    E->AutoResetCountdown = E->RestartDelayRange.GetRand();
                    E->Reset();
                }
            }
            else if (E->Has(PEF_DisableWhenFinished) && !DestroyWhenDone)
                E->Flags |= PEF_Disabled;
        }
        if (!E->BoundingBox.IsEmpty())
            ExpandBoxByBox(BoundingBox, E->BoundingBox);
    }

    if (Forces)
    {
        // Collision is switched on once, at the first tick with forces, so that actors can be
        // found touching the effect.
        if (!(EmitterRuntimeFlags & ERF_ForceCollision))
            SetCollisionFlags(this, true, false, false);
        if (!BoundingBox.IsEmpty())
        {
            const FVector L = msPosition.Location;
            // The collision cylinder is centred on the actor while the box may lie to one side, so
            // each axis takes its farther face.
            const float Dx = std::max(std::fabs(BoundingBox.Min.X - L.X), std::fabs(BoundingBox.Max.X - L.X));
            const float Dy = std::max(std::fabs(BoundingBox.Min.Y - L.Y), std::fabs(BoundingBox.Max.Y - L.Y));
            const float Dz = std::max(std::fabs(BoundingBox.Min.Z - L.Z), std::fabs(BoundingBox.Max.Z - L.Z));
            const float R = std::sqrt(Dx * Dx + Dy * Dy);
            if (R > ForceCollisionRadius || Dz > ForceCollisionHeight)
            {
                // The size only grows, and with a fifth to spare: a reach of 100 sets 120, and
                // nothing changes again until the box goes beyond 120.
                if (R > ForceCollisionRadius)
                    ForceCollisionRadius = R * 1.2f;
                if (Dz > ForceCollisionHeight)
                    ForceCollisionHeight = Dz * 1.2f;
                msCollision.CollisionRadius = ForceCollisionRadius;
                msCollision.CollisionHeight = ForceCollisionHeight;
                msNetwork.NetFlags |= NF_NetDirty;
            }
        }
        EmitterRuntimeFlags |= ERF_ForceCollision;
    }
    else if (EmitterRuntimeFlags & ERF_ForceCollision)
    {
        SetCollisionFlags(this, false, false, false);
        EmitterRuntimeFlags &= ~ERF_ForceCollision;
    }

    if (AllFinished)
    {
        // Nothing may follow the destruction but the return, since the actor is no longer fit for
        // use.
        if (!NoneLive && EmitterList.Num() > 0 && DestroyWhenDone)
        {
            if (OwningLevel)
                OwningLevel->DestroyLevelActor(this);
            return 1;
        }
        if (RestartWhenDone && !DestroyWhenDone)
        {
            // The timer runs only while everything is finished, so it measures the pause between
            // two runs. Each run gets a new shift and a new pause.
            RestartTimer -= DeltaSeconds;
            if (RestartTimer <= 0.0f)
            {
                PositionShift = PositionShiftRange.GetRand();
                RestartTimer = RestartTimerRange.GetRand();
                for (UParticleEmitter* E : EmitterList)
                    if (E)
                        E->Reset();
            }
        }
    }
    NoteChange();
    return 1;
}

int32_t AEmitter::RenderEmitters(const FParticleScene& Scene, const FParticleLights& Lights,
                                 const FParticleLights& MoreLights, FRenderInterface* RI)
{
    // A draw that comes before the first tick only sets the actor up; there are no particles yet.
    if (!ActorInitialized)
    {
        Initialize();
        return 0;
    }
    if (IsBeingDeleted())
        return 0;
    int32_t Drawn = 0;
    for (UParticleEmitter* E : EmitterList)
        if (E && !E->Has(PEF_Disabled))
            Drawn += E->Render(Scene, Lights, MoreLights, RI);
    return Drawn;
}

bool ExpireEmitterActor(AActor* Actor)
{
    auto* Emitter = Cast<AEmitter>(Actor);
    if (!Emitter)
        return false;
    Emitter->Kill();
    return true;
}

namespace
{
void execKill(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AEmitter*>(Object)->Kill();
}

void execReplicateTrigger(UObject* Object, void*, void*, uint32_t*)
{
    for (UParticleEmitter* E : static_cast<AEmitter*>(Object)->EmitterList)
        if (E)
        {
            // Cleared before the trigger, so that an emitter disabled on finishing is ticked and
            // drawn again.
            E->Flags &= ~PEF_Disabled;
            E->Trigger();
        }
}

void execonSMS(UObject* Object, void*, void*, uint32_t*)
{
    // Goes through the script event by name instead of calling the native directly; without such a
    // function nothing happens.
    FScriptEventCall Call(Object, FName(u"ReplicateTrigger"));
    if (Call.IsFound())
        Call.Call();
}

void execPreBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    auto* Emitter = static_cast<AEmitter*>(Object);
    if (Emitter->EmitterRuntimeFlags & ERF_SimulatedOnClients)
        Emitter->msNetwork.RemoteRole = 2;
}

// A trigger of the effect: every emitter is triggered as a replicated trigger is.
void execTrigger(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits)
{
    execReplicateTrigger(Object, Params, Result, OptionalBits);
}

// Each row binds a native number to its function, whose cast to AEmitter relies on the row's class
// name. The table is static, so the pointer handed out below stays valid.
const FNativeFunctionRow EmitterRows[] = {
    {1155, &execKill, u"AEmitter", u"execKill"},
    {3140, &execonSMS, u"AEmitter", u"execonSMS"},
    {3185, &execPreBeginPlay, u"AEmitter", u"execPreBeginPlay"},
    {3186, &execTrigger, u"AEmitter", u"execTrigger"},
    {3187, &execReplicateTrigger, u"AEmitter", u"execReplicateTrigger"},
};
} // namespace

const FNativeFunctionRow* GetEmitterNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(EmitterRows) / sizeof(EmitterRows[0]));
    return EmitterRows;
}
