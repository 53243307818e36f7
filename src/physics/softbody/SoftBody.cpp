/*
 * Builds, stores and configures a soft body; the stepping and drawing are done elsewhere.
 * SerializeContents moves the particles, sticks, shapes and settings through a stream and drops
 * loaded sticks and hooks that point outside the particles. SyncFromOwner overwrites the settings,
 * shapes and attachments from the owner actor, checking hooks against the particles, so the
 * particles must be added first. The builders append to the same arrays and refuse or merge
 * duplicates. GradientNoise samples the level's noise tables, and the render arrays report their
 * memory here.
 */
#include "physics/softbody/SoftBody.h"

#include "core/LogOutput.h"
#include "core/Random.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "core/math/Matrix.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"
#include "engine/render/RenderResource.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "physics/softbody/SoftBodyActor.h"

#include <cmath>

MG_IMPLEMENT_CLASS(UESoftBody)
MG_IMPLEMENT_CLASS(UESBRope)
MG_IMPLEMENT_CLASS(UESBChain)
MG_IMPLEMENT_CLASS(UESBPatch)
MG_IMPLEMENT_CLASS(UESBStripDoor)

namespace
{
// Stored bytes of one record of each array (the fixed part).
constexpr int64_t ParticleBytes = 18 * 4;
// Two indices and a length, 12 bytes. These sizes must follow the fields written in
// SerializeContents: one set too large would refuse good streams.
constexpr int64_t ConstraintBytes = 3 * 4;
constexpr int64_t AttachmentBytes = 1 + 3 * 4; // the smallest reference is one byte

// A stored array count: on load, a count the stream cannot hold is refused
// (the stream's error is set and the count becomes 0).
bool TransferCount(FSerializer& Ar, int32_t& Count, int64_t RecordBytes, const char16_t* What)
{
    SerializeCompactIndex(Ar, Count);
    if (!Ar.IsLoading())
        return true;
    // A negative answer means the remaining size is unknown, and then just the sign of the count
    // is checked. The product is taken in 64 bits so a huge count cannot wrap: 10 particles need
    // 10 * 72 = 720 bytes.
    const int64_t Left = ObjStream::BytesLeft(Ar);
    if (Count < 0 || (Left >= 0 && int64_t(Count) * RecordBytes > Left))
    {
        FLogOutput::WriteFormatted(GWarningOutput, u"ESoftBody: %d %s do not fit in the %d bytes left", Count, What,
                                   int32_t(Left));
        Ar.Error = 1;
        Count = 0;
        return false;
    }
    return true;
}

// Runs one array through the stream: its count, then Each on every record. Loading replaces the
// contents; in other modes the existing elements are visited in place. A refused count leaves the
// array empty, and a stream error stops the loop, leaving the later records of a load zeroed.
template <class T, class F>
void TransferRecords(FSerializer& Ar, TArray<T>& Array, int64_t RecordBytes, const char16_t* What, F&& Each)
{
    int32_t Count = Array.Num();
    if (!TransferCount(Ar, Count, RecordBytes, What))
    {
        Array.Empty();
        return;
    }
    if (Ar.IsLoading())
    {
        Array.Empty(Count);
        if (Count > 0)
            Array.AddZeroed(Count);
    }
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        Each(Array[I]);
}

// This order is the stored layout: one flag word, five vectors and two floats make the 18 words of
// ParticleBytes.
void TransferParticle(FSerializer& Ar, FSBParticle& P)
{
    Ar << P.Flags << P.Position << P.OldPosition << P.Acceleration << P.Wind << P.Force << P.U << P.V;
}

void TransferStoredBox(FSerializer& Ar, FBox& Box)
{
    Ar << Box.Min << Box.Max;
}

void TransferSphere(FSerializer& Ar, FSBCollisionSphere& S)
{
    Ar << S.Center << S.Radius;
}
} // namespace

// GradientNoise repeats after 256 units, so a start between 0 and 256 can fall anywhere in one
// period. Loading replaces both phases with the stored ones.
UESoftBody::UESoftBody()
{
    WindPhaseU = RandomUnitFloat() * 256.0f;
    WindPhaseV = RandomUnitFloat() * 256.0f;
}

namespace
{
// fmin(fmax(Value, -Reach), Reach) without the library calls: a NaN
// coordinate fails the first test and becomes -Reach, as fmax makes it.
inline float ClampCoordinate(float Value, float Reach)
{
    const float Low = Value >= -Reach ? Value : -Reach;
    return Low <= Reach ? Low : Reach;
}
} // namespace

void UESoftBody::ClampToReach(FVector& V)
{
    V.X = ClampCoordinate(V.X, Reach);
    V.Y = ClampCoordinate(V.Y, Reach);
    V.Z = ClampCoordinate(V.Z, Reach);
}

// One sequence serves loading, saving and the other archive passes, so the order of the lines is
// the stored format. New fields belong at the end behind a higher version test.
void UESoftBody::SerializeContents(FSerializer& Ar)
{
    UPrimitive::SerializeContents(Ar);
    Ar << Iterations << ConstraintIterations;
    ObjStream::TypedRef(Ar, Owner);
    Ar << Version;
    TransferRecords(Ar, Particles, ParticleBytes, u"particles", [&](FSBParticle& P) { TransferParticle(Ar, P); });
    TransferRecords(Ar, Constraints, ConstraintBytes, u"sticks",
                    [&](FSBConstraint& C) { Ar << C.A << C.B << C.RestLength; });
    TransferRecords(Ar, Planes, 16, u"planes", [&](FPlane& P) { Ar << P; });
    TransferRecords(Ar, Attachments, AttachmentBytes, u"attachments", [&](SBAttachment& A) {
        ObjStream::TypedRef(Ar, A.Actor);
        Ar << A.Hook << A.TargetX << A.TargetZ;
    });
    Ar << Gravity << WindMin << WindMax;
    Ar << WindNoiseScaleU << WindNoiseScaleV << WindNoiseSpeedU << WindNoiseSpeedV;
    Ar << bSettingA << bSettingC << WindPhaseU << WindPhaseV << Friction;
    TransferRecords(Ar, Boxes, 24, u"boxes", [&](FBox& B) { TransferStoredBox(Ar, B); });
    TransferRecords(Ar, Spheres, 16, u"spheres", [&](FSBCollisionSphere& S) { TransferSphere(Ar, S); });
    Ar << LocalBox << ForceCountX << ForceCountY << Damping;
    // On load Version now holds the stream's number, and fields newer than it keep their present
    // values. A version 3 stream supplies this block and BulletHitStrength but not the two bAttach
    // flags or bSettingB.
    if (Version > 1)
        Ar << AttachImpulseScale << Inertia << LastOwnerLocation << LastOwnerRotation;
    if (Version > 2)
        Ar << BulletHitStrength;
    if (Version > 3)
        Ar << bAttachKeepX << bAttachDefaultZIsX;
    if (Version > 4)
        Ar << bSettingB;
    if (Ar.IsLoading())
    {
        // Must stay below the version tests, which need the stored number. From here the object
        // counts as current, so a later save writes all the fields.
        Version = CurrentVersion;
        // Sticks and hooks index the particles: a stored one that does not is
        // refused, so the step never reads outside the particles.
        const int32_t Count = Particles.Num();
        // Walks backwards because Remove shifts the later entries down, and those have been
        // checked already.
        for (int32_t I = Constraints.Num() - 1; I >= 0; --I)
        {
            const FSBConstraint& C = Constraints[I];
            if (C.A >= 0 && C.A < Count && C.B >= 0 && C.B < Count)
                continue;
            FLogOutput::WriteFormatted(GWarningOutput, u"ESoftBody %s: stick %d joins %d and %d of %d particles; dropped",
                                       GetName(), I, C.A, C.B, Count);
            Constraints.Remove(I);
        }
        for (int32_t I = Attachments.Num() - 1; I >= 0; --I)
        {
            if (Attachments[I].Hook >= 0 && Attachments[I].Hook < Count)
                continue;
            FLogOutput::WriteFormatted(GWarningOutput, u"ESoftBody %s: attachment hook %d of %d particles; dropped",
                                       GetName(), Attachments[I].Hook, Count);
            Attachments.Remove(I);
        }
    }
    // Passes that neither load nor save still have to meet the touching actors and the render
    // arrays, which are not part of the stored data.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        for (FSBTouching& T : Touching)
            ObjStream::TypedRef(Ar, T.Actor);
        SerializeRenderData(Ar);
    }
}

// Computed at each call from the owner's present placement. Without an owner, or with an empty
// box, the local box is returned untransformed.
FBox UESoftBody::GetRenderBoundingBox(const AActor*)
{
    if (!Owner || LocalBox.IsEmpty())
        return LocalBox;
    FMatrix LocalToWorld;
    AActor::BuildLocalToWorld(LocalToWorld, Owner, true);
    return LocalBox.TransformedByCoords(LocalToWorld);
}

FSphere UESoftBody::GetRenderBoundingSphere(const AActor*)
{
    return BoundingSphere;
}

// Returns the stored box, so it is as fresh as the last bounds update, unlike the render box.
FBox UESoftBody::GetCollisionBoundingBox(const AActor*)
{
    return BoundingBox;
}

// Copies one way, from actor to body. The shape and attachment lists are rebuilt from nothing, so
// an attachment added at run time that is not in the actor's settings is lost here.
void UESoftBody::SyncFromOwner()
{
    AESoftBodyActor* A = Owner;
    if (!A)
        return;
    Gravity = A->Gravity;
    WindMin = A->WindMin;
    WindMax = A->WindMax;
    WindNoiseScaleU = A->WindNoiseScaleU;
    WindNoiseScaleV = A->WindNoiseScaleV;
    WindNoiseSpeedU = A->WindNoiseSpeedU;
    WindNoiseSpeedV = A->WindNoiseSpeedV;
    bSettingA = int32_t(A->bSettingA & 1u);
    bSettingC = int32_t(A->bSettingC & 1u);
    Iterations = A->Iterations;
    ConstraintIterations = A->ConstraintIterations;
    Damping = A->Damping;
    BulletHitStrength = A->BulletHitStrength;
    // AttachBits packs three switches: bit 0 keeps X, bit 1 makes the default Z the X, bit 2 is
    // bSettingB. A value of 5 sets the first and the last.
    bAttachKeepX = int32_t(A->AttachBits & 1u);
    bAttachDefaultZIsX = int32_t((A->AttachBits >> 1) & 1u);
    bSettingB = int32_t((A->AttachBits >> 2) & 1u);
    // With fmax inside, a NaN setting becomes the lower limit, 0, instead of passing through.
    Friction = std::fmin(std::fmax(A->Friction, 0.0f), 1.0f);
    Inertia = std::fmin(std::fmax(A->Inertia, 0.0f), 10000.0f);
    AttachImpulseScale = std::fmin(std::fmax(A->AttachImpulseScale, 0.0f), 1.0f);

    Planes.Empty();
    Boxes.Empty();
    Spheres.Empty();
    Attachments.Empty();
    for (const FPlane& Source : A->CollisionPlanes)
    {
        FVector Normal(Source.X, Source.Y, Source.Z);
        if (Normal.IsNullVector())
            continue;
        // Normalised before the duplicate test, with W carried over as it is: (0, 0, 2, 10) and
        // (0, 0, 1, 10) both become the latter and are stored once.
        Normal = Normal.UnitCopy();
        const FPlane Plane(Normal.X, Normal.Y, Normal.Z, Source.W);
        if (!Planes.ContainsItem(Plane))
            Planes.AddItem(Plane);
    }
    for (const FSBCollisionBox& Source : A->CollisionBoxes)
    {
        // Inverted boxes are skipped; a flat one, with equal minimum and maximum, is kept.
        if (Source.MaxX < Source.MinX || Source.MaxY < Source.MinY || Source.MaxZ < Source.MinZ)
            continue;
        const FBox Box(FVector(Source.MinX, Source.MinY, Source.MinZ), FVector(Source.MaxX, Source.MaxY, Source.MaxZ));
        if (!Boxes.ContainsItem(Box))
            Boxes.AddItem(Box);
    }
    for (const FSBCollisionSphere& Source : A->CollisionSpheres)
    {
        // Written as a negated test so that a NaN radius is skipped along with zero and negative
        // ones.
        if (!(Source.Radius > 0.0f))
            continue;
        bool bKnown = false;
        for (const FSBCollisionSphere& S : Spheres)
            bKnown = bKnown || (S.Center == Source.Center && S.Radius == Source.Radius);
        if (!bKnown)
            Spheres.AddItem(Source);
    }
    // An attached actor is carried by its particle, so static actors are left out, as are empty
    // entries.
    for (const SBAttachment& Entry : A->AttachmentSettings)
        if (Entry.Actor && !(Entry.Actor->ActorFlags2 & AF2_Static))
            AddAttachment(Entry.Actor, Entry.Hook, Entry.TargetX, Entry.TargetZ);
}

// Both positions start equal, which in Verlet integration means the particle starts at rest. The
// returned index is what sticks and hooks refer to.
int32_t UESoftBody::AddParticle(bool bFixed, const FVector& Position, float U, float V)
{
    FSBParticle P;
    P.Flags = bFixed ? 1u : 0u;
    P.Position = Position;
    P.OldPosition = Position;
    P.U = U;
    P.V = V;
    return Particles.AddItem(P);
}

// The pair is ordered: (1, 2) and (2, 1) are different sticks. A stick found keeps its old rest
// length, and RestLength is ignored.
int32_t UESoftBody::AddConstraint(int32_t A, int32_t B, float RestLength)
{
    for (int32_t I = 0; I < Constraints.Num(); ++I)
        if (Constraints[I].A == A && Constraints[I].B == B)
            return I;
    return Constraints.AddItem(FSBConstraint{A, B, RestLength});
}

bool UESoftBody::AddAttachment(AActor* Actor, int32_t Hook, int32_t TargetX, int32_t TargetZ)
{
    if (!Actor)
        return false;
    if (Hook < 0 || Hook >= Particles.Num())
    {
        FLogOutput::WriteFormatted(GWarningOutput, u"ESoftBody %s: hook %d is not one of the %d particles",
                                   GetName(), Hook, Particles.Num());
        return false;
    }
    // An actor already attached keeps its old hook and targets; to change them, call
    // RemoveAttachment first. It is still based on the owner again, and the call returns true.
    bool bKnown = false;
    for (const SBAttachment& Entry : Attachments)
        bKnown = bKnown || Entry.Actor == Actor;
    if (!bKnown)
        Attachments.AddItem(SBAttachment{Actor, Hook, TargetX, TargetZ});
    Actor->StoreBase(Owner);
    return true;
}

// Drops the entry alone; the actor's base, set by AddAttachment, is not touched.
void UESoftBody::RemoveAttachment(AActor* Actor)
{
    for (int32_t I = 0; I < Attachments.Num(); ++I)
        if (Attachments[I].Actor == Actor)
        {
            Attachments.Remove(I);
            return;
        }
}

float UESoftBody::GradientNoise(float X, float Y) const
{
    const ULevel* Level = Owner ? Owner->OwningLevel : nullptr;
    if (!Level)
        return 0.0f;
    const FNoiseTables& T = Level->NoiseTables;
    // Makes the truncating casts below act as a floor for inputs down to -4096. As 4096 is 16 *
    // 256, the masked cell is unchanged: -0.25 becomes 4095.75, giving cell 255 and fraction 0.75.
    X += 4096.0f;
    Y += 4096.0f;
    const int32_t IX = int32_t(X);
    const int32_t IY = int32_t(Y);
    const float FX = X - float(IX);
    const float FY = Y - float(IY);
    const int32_t A0 = IX & 0xFF, A1 = (IX + 1) & 0xFF;
    const int32_t B0 = IY & 0xFF, B1 = (IY + 1) & 0xFF;
    auto Corner = [&](int32_t A, int32_t B, float OX, float OY) {
        // The second lookup adds B, up to 255, to a table entry, so the permutation table must
        // reach that far past its largest value.
        const int32_t G = T.Permutation[T.Permutation[A] + B];
        return T.Gradient2[G][0] * OX + T.Gradient2[G][1] * OY;
    };
    // Smooth blend weight, flat at 0 and 1, so the noise has no creases at cell edges: 0.25 gives
    // 2.5 * 0.0625 = 0.15625.
    auto S = [](float F) { return (3.0f - 2.0f * F) * F * F; };
    const float SX = S(FX);
    const float SY = S(FY);
    // Each corner's gradient is dotted with the offset from that corner, so the noise is 0 at
    // whole coordinates. The blend runs along X on both edges, then along Y between them.
    const float Bottom = Corner(A0, B0, FX, FY) + SX * (Corner(A1, B0, FX - 1.0f, FY) - Corner(A0, B0, FX, FY));
    const float Top =
        Corner(A0, B1, FX, FY - 1.0f) + SX * (Corner(A1, B1, FX - 1.0f, FY - 1.0f) - Corner(A0, B1, FX, FY - 1.0f));
    return Bottom + SY * (Top - Bottom);
}

// ---------------------------------------------------------------------------
// The shapes' render arrays.

FSBRenderArrays::FSBRenderArrays() : VertexCacheId(MakeRenderCacheId(0xE1)), IndexCacheId(MakeRenderCacheId(0xE2)) {}

// The vertices are counted by hand, used bytes then reserved: 100 vertices in room for 128 report
// 3200 and 4096. Their contents are not streamed, as UpdateRenderMesh rebuilds them from the
// particles.
void FSBRenderArrays::Serialize(FSerializer& Ar)
{
    Ar.AccountMemory(Vertices.Num() * int32_t(sizeof(FSBRenderVertex)),
                     Vertices.Capacity() * int32_t(sizeof(FSBRenderVertex)));
    Ar << VertexRevision << Indices << IndexRevision;
}

// Starting values: a load or SyncFromOwner replaces both counts.
UESBRope::UESBRope()
{
    Iterations = 1;
    ConstraintIterations = 8;
}

UESBPatch::UESBPatch()
{
    Iterations = 3;
    ConstraintIterations = 2;
}
