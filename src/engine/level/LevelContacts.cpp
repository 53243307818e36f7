// The game reactions to the physics contact reports (windows broken by
// drones and projectiles, colliding particles, sounds of what a pawn bumps
// into, projectiles that touched something) and the gradient noise tables.

#include "engine/level/Level.h"

#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/ActorKinds.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"

#include <cmath>

namespace
{
// Bit 0 of the physics flag word: touched by physics in this step.
constexpr uint32_t PF_TouchedByPhysics = 0x1;
constexpr uint8_t ParticleSystem_Collided = 0x80;

// A class of the game packages, found by name (none while they are not loaded).
bool IsOfClassNamed(const AActor* Actor, const char16_t* Name)
{
    if (!Actor)
        return false;
    const FName ClassName(Name, FNAME_Find);
    if (ClassName.IsNone())
        return false;
    // Climbing the superclasses lets a derived class count: a subclass of Projectile matches at
    // its base.
    for (const UClass* Class = Actor->GetClass(); Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == ClassName)
            return true;
    return false;
}

bool IsPawn(const AActor* Actor)
{
    return IsActorOfClass(Actor, APawn::StaticClass());
}

// Drones pass TellServer, projectiles do not. The script call needs a level info with a local
// player controller; without one, only the interaction table call happens.
void BreakWindow(ULevel* Level, AActor* Breaker, AActor* Window, bool TellServer)
{
    Window->ReplicateInteractionTable(Breaker->msPhysics.Velocity);
    ALevelInfo* Info = TellServer ? Level->GetLevelInfoActor() : nullptr;
    if (Info && Info->LocalPlayerController)
    {
        FScriptEventCall Call(Info->LocalPlayerController, FName(u"tellServerToBreakWindow"));
        Call.Add(Breaker->msPhysics.Velocity).Add(FScriptEventValue(static_cast<UObject*>(Window)));
        Call.Call();
    }
}

void MarkParticle(FParticleCollision* Particle, const FVector& Point, const FVector& Normal)
{
    if (!Particle)
        return;
    if (Particle->SystemFlags)
        *Particle->SystemFlags |= ParticleSystem_Collided;
    Particle->Normal = Normal;
    // The centre sits one radius off the surface: contact height 10, an upward normal and radius 2
    // give height 12.
    Particle->Position = Point + Normal * Particle->CollisionRadius;
}
} // namespace

void ULevel::NotifyPhysicsContact(FPhysicsContact& Contact)
{
    AActor* A = Contact.ActorA;
    AActor* B = Contact.ActorB;
    if (!A || !B)
        return;
    A->msPhysics.PhysicsFlags |= PF_TouchedByPhysics;
    B->msPhysics.PhysicsFlags |= PF_TouchedByPhysics;

    // Either actor may come in either slot, so each pairing is tested both ways. These are
    // separate ifs, so one contact can set off several reactions.
    if (IsOfClassNamed(A, u"Drone") && IsOfClassNamed(B, u"BreakableWindow"))
        BreakWindow(this, A, B, true);
    if (IsOfClassNamed(B, u"Drone") && IsOfClassNamed(A, u"BreakableWindow"))
        BreakWindow(this, B, A, true);
    // The comma keeps both calls under the if; as two statements without braces, BreakWindow would
    // run for every contact.
    if (IsOfClassNamed(A, u"Projectile") && IsOfClassNamed(B, u"BreakableWindow"))
        A->NoteBreakableHit(), BreakWindow(this, A, B, false);
    if (IsOfClassNamed(B, u"Projectile") && IsOfClassNamed(A, u"BreakableWindow"))
        B->NoteBreakableHit(), BreakWindow(this, B, A, false);

    if (IsOfClassNamed(A, u"Emitter"))
        MarkParticle(Contact.ParticleA, Contact.Point, Contact.Normal);
    // Side B takes the reversed normal, so the particles of two touching emitters are set off to
    // opposite sides of the contact.
    if (IsOfClassNamed(B, u"Emitter"))
        MarkParticle(Contact.ParticleB, Contact.Point, -Contact.Normal);

    if (IsPawn(A))
        B->StartActorSound();
    if (IsPawn(B))
        A->StartActorSound();
}

void ULevel::NotifyProjectileContact(FPhysicsContact& Contact)
{
    AActor* A = Contact.ActorA;
    AActor* B = Contact.ActorB;
    // The class test already rejects a null A, so only B needs a null check. The projectile alone
    // is marked here.
    if (IsOfClassNamed(A, u"Projectile") && B && !IsPawn(B))
        A->msPhysics.PhysicsFlags |= PF_TouchedByPhysics;
    if (IsOfClassNamed(B, u"Projectile") && A && !IsPawn(A))
        B->msPhysics.PhysicsFlags |= PF_TouchedByPhysics;
}

// ---------------------------------------------------------------------------
// Noise tables.

namespace
{
float SignedDraw()
{
    // Nine random bits give 0 to 511: draw 0 becomes -1, draw 256 becomes 0 and draw 511 becomes
    // 255/256, so 1 is not reached.
    return float(int32_t(NextPseudoRandom() & 511u) - 256) / 256.0f;
}

void MakeUnit(float* Values, int32_t Count)
{
    float Sum = 0.0f;
    for (int32_t Index = 0; Index < Count; ++Index)
        Sum += Values[Index] * Values[Index];
    // Prevents a division by zero. With SignedDraw's values only the all-zero vector gets here, as
    // a single step of 1/256 already squares to about 0.000015.
    if (Sum < 1e-8f)
        return;
    const float Scale = 1.0f / std::sqrt(Sum);
    for (int32_t Index = 0; Index < Count; ++Index)
        Values[Index] *= Scale;
}
} // namespace

void BuildNoiseTables(FNoiseTables& Tables)
{
    for (int32_t I = 0; I < 256; ++I)
    {
        Tables.Permutation[I] = I;
        Tables.Gradient1[I] = SignedDraw();
        Tables.Gradient2[I][0] = SignedDraw();
        Tables.Gradient2[I][1] = SignedDraw();
        MakeUnit(Tables.Gradient2[I], 2);
        // Braced initialisers are evaluated left to right, so each index takes its six draws in a
        // fixed order; reordering them changes the tables for the same generator state.
        float G3[3] = {SignedDraw(), SignedDraw(), SignedDraw()};
        MakeUnit(G3, 3);
        Tables.Gradient3[I] = FVector(G3[0], G3[1], G3[2]);
    }
    for (int32_t K = 255; K >= 1; --K)
    {
        const uint32_t Other = NextPseudoRandom() & 255u;
        const int32_t Swap = Tables.Permutation[K];
        Tables.Permutation[K] = Tables.Permutation[Other];
        Tables.Permutation[Other] = Swap;
    }
    // Runs two entries past a full period, so the arrays need 514 entries. K must ascend: at 256
    // it reads the entry written at K 0, making entry 512 equal entry 0.
    for (int32_t K = 0; K < 258; ++K)
    {
        Tables.Permutation[256 + K] = Tables.Permutation[K];
        Tables.Gradient1[256 + K] = Tables.Gradient1[K];
        Tables.Gradient2[256 + K][0] = Tables.Gradient2[K][0];
        Tables.Gradient2[256 + K][1] = Tables.Gradient2[K][1];
        Tables.Gradient3[256 + K] = Tables.Gradient3[K];
    }
}
