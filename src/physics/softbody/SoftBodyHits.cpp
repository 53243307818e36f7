// What scripts and the game do to a soft body: bullet and explosion hits
// become impulses on particles, and actors are hung on particles by the
// attach command and taken off again.

#include "physics/softbody/SoftBody.h"

#include "core/CommandParse.h"
#include "core/Random.h"
#include "core/math/Matrix.h"
#include "engine/level/Level.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "physics/softbody/SoftBodyActor.h"

// World-space events become changes to a body whose particles live in the owner's local space.
// Bullet hits land on the particles that a successful line check recorded, and explosions push
// particles away from a centre. Both go through AddImpulse, so they show in the motion only once a
// later step consumes the forces. Attaching parses a text command and finds the actor by name in
// the owner's level, while detaching drops both the saved setting and the live attachment.
FVector UESoftBody::PointToLocal(const FVector& World) const
{
    if (!Owner)
        return World;
    FMatrix ToLocal;
    AActor::BuildWorldToLocal(Owner, ToLocal);
    return ToLocal.TransformPoint(World);
}

// Transforming the origin as well and subtracting it cancels the translation, so only the matrix's
// effect on directions is left.
FVector UESoftBody::DirectionToLocal(const FVector& World) const
{
    if (!Owner)
        return World;
    FMatrix ToLocal;
    AActor::BuildWorldToLocal(Owner, ToLocal);
    return ToLocal.TransformPoint(World) - ToLocal.TransformPoint(FVector());
}

void UESoftBody::BulletHit(const FVector&) {}

void UESBRope::BulletHit(const FVector& Direction)
{
    if (HitParticleA == -1 || HitParticleB == -1 || !Owner)
        return;
    FVector D = DirectionToLocal(Direction * AttachImpulseScale);
    // SetLength replaces the magnitude, so the length of the incoming direction has no effect: a
    // BulletHitStrength of 2 gives each of the two particles an impulse of length 2000.
    D.SetLength(float(Owner->BulletHitStrength) * 1000.0f);
    AddImpulse(HitParticleA, D);
    AddImpulse(HitParticleB, D);
    // The pair is spent here, so another call does nothing until a line check records a new stick.
    HitParticleA = HitParticleB = -1;
}

void UESBPatch::BulletHit(const FVector& Direction)
{
    if (!Owner)
        return;
    FVector D = DirectionToLocal(Direction * AttachImpulseScale);
    D.SetLength(float(Owner->BulletHitStrength) * 100.0f);
    for (int32_t& Particle : HitParticles)
        if (Particle != -1)
        {
            // Each recorded corner gets the full impulse, not a quarter of it, and is then cleared
            // so that one trace serves one hit.
            AddImpulse(Particle, D);
            Particle = -1;
        }
}

void UESoftBody::ExplosionHit(const FVector& Location, const FVector&)
{
    const FVector Centre = PointToLocal(Location);
    for (int32_t I = 0; I < Particles.Num(); ++I)
    {
        const FVector E = Particles[I].Position - Centre;
        const float R = RandomUnitFloat();
        // The strength is random, from 500 up to 1000, and does not fall off with distance. A
        // particle within 1e-4 of the centre has no usable direction, so its tiny offset itself
        // serves as the impulse.
        const FVector Impulse = E.SizeSquared() >= 1e-8f ? E.UnitCopy() * ((1.0f + R) * 500.0f) : E;
        AddImpulse(I, Impulse);
    }
}

bool UESoftBody::ExecAttachCommand(const char16_t* Command)
{
    const char16_t* Stream = Command;
    FName Name;
    if (!Owner || !Owner->OwningLevel || !Stream || !TryConsumeCommand(u"ATTACH", Stream) ||
        !ReadParamName(Stream, u"NAME=", Name))
        return false;
    AActor* Found = nullptr;
    {
        ULevel* Level = Owner->OwningLevel;
        FListIterationLock Lock(Level->Actors, ActorList_All);
        for (AActor* Actor : Level->Actors[ActorList_All].Actors)
            if (Actor && Actor->GetFName() == Name)
            {
                Found = Actor;
                break;
            }
    }
    int32_t Hook = 0, TargetX = 0, TargetZ = 0;
    // All three numbers are required. MoveAttachments reads a target of 0 as the default axis and
    // a negative one as pointing away: HOOK=4 TARGETX=0 TARGETZ=-3 places the actor at particle 4
    // with Z aimed away from particle 3.
    if (!Found || !ReadParamInt(u"HOOK=", Stream, Hook) || !ReadParamInt(u"TARGETX=", Stream, TargetX) ||
        !ReadParamInt(u"TARGETZ=", Stream, TargetZ))
        return false;
    return AddAttachment(Found, Hook, TargetX, TargetZ);
}

// ---------------------------------------------------------------------------
// The script natives of the soft-body actor.

namespace
{
void execSBBulletHit(UObject* Object, void* Params, void*, uint32_t* OptionalBits)
{
    FNativeParams P(Params, OptionalBits);
    const FVector Direction = P.GetStruct<FVector>();
    auto* Actor = static_cast<AESoftBodyActor*>(Object);
    if (Actor->SoftBody)
        Actor->SoftBody->BulletHit(Direction);
}

void execSBExplosionHit(UObject* Object, void* Params, void*, uint32_t* OptionalBits)
{
    FNativeParams P(Params, OptionalBits);
    const FVector Location = P.GetStruct<FVector>();
    const FVector Second = P.GetStruct<FVector>();
    auto* Actor = static_cast<AESoftBodyActor*>(Object);
    if (Actor->SoftBody)
        Actor->SoftBody->ExplosionHit(Location, Second);
}

void execRemoveAttach(UObject* Object, void* Params, void*, uint32_t* OptionalBits)
{
    FNativeParams P(Params, OptionalBits);
    AActor* Other = Cast<AActor>(P.Get<UObject*>());
    static_cast<AESoftBodyActor*>(Object)->RemoveAttach(Other);
}

const FNativeFunctionRow SoftBodyNativeRows[] = {
    {1152, &execSBBulletHit, u"AESoftBodyActor", u"execSBBulletHit"},
    {1153, &execSBExplosionHit, u"AESoftBodyActor", u"execSBExplosionHit"},
    {1154, &execRemoveAttach, u"AESoftBodyActor", u"execRemoveAttach"},
};
} // namespace

void AESoftBodyActor::RemoveAttach(AActor* Other)
{
    if (!SoftBody)
        return;
    for (int32_t I = 0; I < AttachmentSettings.Num(); ++I)
        if (AttachmentSettings[I].Actor == Other)
        {
            // Stopping at this first match matters, since removal shifts the later entries down
            // under the index.
            AttachmentSettings.Remove(I);
            break;
        }
    SoftBody->RemoveAttachment(Other);
}

const FNativeFunctionRow* GetSoftBodyNativeBodies(int32_t& Count)
{
    Count = int32_t(sizeof(SoftBodyNativeRows) / sizeof(SoftBodyNativeRows[0]));
    return SoftBodyNativeRows;
}
