// The beam kind: end points, coarse and fine beam points with noise and
// branches, the beams' bounding box, and its draw (which draws nothing).

#include "mesh_anim/particles/BeamEmitter.h"
#include "object/objects/Class.h"

#include "core/Random.h"
#include "core/math/Matrix.h"
#include "engine/level/Level.h"
#include "mesh_anim/particles/Emitter.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(UBeamEmitter)

namespace
{
// The noise curve of a beam: like the particles' curves, keyed by RelativeLength.
bool LookupBeamCurve(const TArray<FParticleBeamScale>& Keys, float Key, FVector& Out)
{
    // The first key at or after Key ends the segment, so the keys must stand in rising
    // RelativeLength. Before the first key the curve runs from scale 1 at length 0: with one key
    // of scale 3 at 0.5, Key 0.25 gives Alpha 0.5 and scale 2.
    for (int32_t I = 0; I < Keys.Num(); ++I)
    {
        const FParticleBeamScale& Found = Keys[I];
        if (Found.RelativeLength < Key)
            continue;
        const float PrevTime = I > 0 ? Keys[I - 1].RelativeLength : 0.0f;
        const FVector Prev = I > 0 ? Keys[I - 1].FrequencyScale : FVector(1.0f, 1.0f, 1.0f);
        const float Span = Found.RelativeLength - PrevTime;
        // A key at length 0, or two keys at the same length, has no span to divide by; its own
        // scale is taken whole.
        const float Alpha = (Found.RelativeLength == 0.0f || Span <= 0.0f) ? 1.0f : (Key - PrevTime) / Span;
        Out = Prev + (Found.FrequencyScale - Prev) * Alpha;
        return true;
    }
    // Key lies past the last key, or there are no keys. Out is left untouched, so the caller must
    // not read it.
    return false;
}

float LargestSpan(const FRangeVector& R)
{
    // The widest axis of the range: X from -5 to 5 with the other axes narrower gives 10.
    return std::max({R.X.Max - R.X.Min, R.Y.Max - R.Y.Min, R.Z.Max - R.Z.Min});
}

int32_t PointCount(int32_t Count)
{
    return std::clamp(Count, 0, MaxBeamPoints);
}
} // namespace

void UBeamEmitter::Initialize()
{
    // Both counts are bounded first, because the capacity and all buffer sizes below are products
    // of them.
    CoarsePointCount = PointCount(CoarsePointCount);
    FinePointCount = PointCount(FinePointCount);
    // Keeps particles times points per beam within MaxParticlePoints; the 1 in the divisor covers
    // beams with no points. The cap comes before the base initialisation so that both work from
    // the same capacity.
    ParticleCapacity = std::min(ParticleCapacity, MaxParticlePoints / std::max({CoarsePointCount, FinePointCount, 1}));
    UParticleEmitter::Initialize();
    SheetCount = BeamSheets > 0 ? BeamSheets : 1;
    // Each fine point gives two vertices per sheet, and each gap between neighbours a quad of two
    // triangles. Ten points on two sheets make 40 vertices, 108 indices and 36 triangles.
    VerticesPerBeam = FinePointCount * SheetCount * 2;
    IndicesPerBeam = SheetCount * std::max(FinePointCount - 1, 0) * 6;
    TrianglesPerBeam = SheetCount * std::max(FinePointCount - 1, 0) * 2;
    const int32_t Slots = std::max(ParticleCapacity, 0);
    AppendZeroed(FinePointData, FinePointCount * Slots);
    AppendZeroed(CoarsePointData, CoarsePointCount * Slots);
    ResolveEndPointActors();
}

void UBeamEmitter::CleanUp()
{
    // Initialize appends to these arrays, so they must be empty before the emitter is set up
    // again.
    FinePointData.Empty();
    CoarsePointData.Empty();
    UParticleEmitter::CleanUp();
}

void UBeamEmitter::PostEditChange(FName PropertyName)
{
    UParticleEmitter::PostEditChange(PropertyName);
    RebuildEmitter(this);
}

void UBeamEmitter::Scale(float Factor)
{
    UParticleEmitter::Scale(Factor);
    // Offsets, beam lengths and noise are distances and grow with the effect. The noise keys hold
    // factors and fractions of the beam, so they stay as they are.
    for (FParticleBeamEndPoint& End : BeamTargets)
        End.Offset.Scale(Factor);
    BeamLengthRange.Min *= Factor;
    BeamLengthRange.Max *= Factor;
    CoarseNoiseRange.Scale(Factor);
    FineNoiseRange.Scale(Factor);
}

void UBeamEmitter::ResolveEndPointActors()
{
    if (!Owner)
        return;
    // EndPointActors runs parallel to BeamTargets. An entry stays null when no actor carries the
    // tag, and the equal counts keep UpdateParticles from resolving again each tick.
    EndPointActors.Empty();
    AppendZeroed(EndPointActors, BeamTargets.Num());
    ULevel* Level = Owner->OwningLevel;
    if (!Level)
        return;
    FListIterationLock Lock(Level->Actors, ActorList_All);
    const TArray<AActor*>& All = Level->Actors[ActorList_All].Actors;
    // The first actor in list order wins when several share a tag.
    for (int32_t T = 0; T < BeamTargets.Num(); ++T)
        for (AActor* Actor : All)
            if (Actor && Actor->Tag == BeamTargets[T].ActorTag)
            {
                EndPointActors[T] = Actor;
                break;
            }
}

int32_t UBeamEmitter::ChooseEndPoint(float Unit) const
{
    int32_t Chosen = -1;
    if (TotalEndPointWeight != 0.0f)
    {
        // The weights are laid end to end and W picks the stretch it falls in. With weights 1 and
        // 3, Unit 0.2 gives W 0.8 and index 0, while Unit 0.5 gives W 2 and index 1.
        const float W = Unit * TotalEndPointWeight;
        float Sum = 0.0f;
        for (int32_t I = 0; I < BeamTargets.Num(); ++I)
        {
            const float Before = Sum;
            Sum += BeamTargets[I].Weight;
            if (W > Before && W <= Sum)
            {
                Chosen = I;
                break;
            }
        }
    }
    // A draw of exactly 0, or a weight total of 0, matches no stretch; the first end point then
    // stands in. Only an empty list yields -1.
    if (Chosen < 0 && BeamTargets.Num() > 0)
        Chosen = 0;
    return Chosen;
}

void UBeamEmitter::ComputeBeam(int32_t Slot)
{
    const int32_t L = CoarsePointCount;
    const int32_t H = FinePointCount;
    // The slot must have its full block in both arrays, and each beam needs at least one point,
    // since LF[0] and HF[0] are written unconditionally.
    if (Slot < 0 || (Slot + 1) * L > CoarsePointData.Num() || (Slot + 1) * H > FinePointData.Num() || L < 1 || H < 1)
        return;
    FParticle& P = Particles[Slot];
    const FVector S = P.Location;
    // TotalEndPointWeight is summed by UpdateParticles before the beams are built. No random
    // number is used up when the weights do not count.
    const int32_t D = ChooseEndPoint(TotalEndPointWeight != 0.0f ? RandomUnitFloat() : 0.0f);
    FVector O, E;
    bool Forced = true;
    // Each rule sets O, the offset from the start to the end. Forced tells whether the last point
    // is pinned to E or may be moved by noise.
    switch (EndPointSource)
    {
    case 0:
        // The path the particle would cover in its whole life at its present velocity.
        O = P.Velocity * P.Lifetime;
        Forced = false;
        break;
    case 1:
        // The velocity itself is replaced by its direction, so the particle keeps this unit speed
        // after the beam is built. A speed below 0.0001 is left alone.
        if (P.Velocity.SizeSquared() >= 1e-8f)
            P.Velocity = P.Velocity.NormalOrZero();
        O = P.Velocity * BeamLengthRange.GetRand();
        Forced = false;
        break;
    case 2:
    case 4:
        if (D >= 0)
        {
            E = S + BeamTargets[D].Offset.GetRand();
            O = E - S;
            FVector HitLocation;
            // Rule 4 cuts the beam short where the line check reports a hit; O is taken again so
            // that the points between still lead to the new end.
            if (EndPointSource == 4 && ParticleServices().LineCheck(Owner, S, E, HitLocation))
            {
                E = HitLocation;
                O = E - S;
            }
        }
        break;
    case 3:
        if (D >= 0 && D < EndPointActors.Num() && EndPointActors[D])
        {
            AActor* A = EndPointActors[D];
            E = A->msPosition.Location;
            O = E - S;
            if (BeamFlags & PBF_TriggeredEndPoint)
            {
                // The target actor is triggered at each beam's birth, with the emitter's owner as
                // first argument, if its script has the event.
                FScriptEventCall Call(A, FName(u"Trigger"));
                if (Call.IsFound())
                    Call.Add(FScriptEventValue(static_cast<UObject*>(Owner)))
                        .Add(FScriptEventValue(static_cast<UObject*>(nullptr)))
                        .Call();
            }
        }
        break;
    case 5:
        if (D >= 0)
        {
            E = BeamTargets[D].Offset.GetRand();
            O = E - S;
        }
        break;
    default: break;
    }
    if (BeamNoiseFlags & PBN_NoiseMovesEndPoint)
        Forced = false;

    FVector* LF = CoarsePointData.GetData() + Slot * L;
    LF[0] = S;
    FVector Noise;
    for (int32_t T = 1; T < L; ++T)
    {
        FVector N = CoarseNoiseRange.GetRand();
        if (BeamNoiseFlags & PBN_UseCoarseNoiseKeys)
        {
            FVector Scale;
            N = LookupBeamCurve(CoarseNoiseKeys, ParticleFrac((CoarseNoiseKeyRepeats + 1.0f) * float(T) / float(L)),
                                Scale)
                    ? N * Scale
                    : Noise;
        }
        Noise = N;
        // Dividing by L - 1 puts the last point at the full offset: with five points, T = 2 lies
        // halfway. When the curve has no value for a point, the noise of the point before is used
        // again.
        LF[T] = S + O * (float(T) / float(L - 1)) + N;
    }
    if (Forced && L > 1)
        LF[L - 1] = E;

    FParticleBeamData* HF = FinePointData.GetData() + Slot * H;
    HF[0] = {LF[0], 0.0f};
    // A single point has no segment, and the steps below would divide by zero.
    if (H < 2 || L < 2)
        return;
    const float FineStep = 1.0f / float(H - 1);
    const float CoarseStep = 1.0f / float(L - 1);
    // U is the distance into coarse segment J, as a fraction of the beam, and C the same as a
    // fraction of the segment. With L = 3 and H = 5, K = 1 has C 0.5 in segment 0, K = 2 starts
    // segment 1 at C 0, and K = 4 ends it at C 1.
    float U = FineStep;
    int32_t J = 0;
    Noise = FVector();
    UParticleEmitter* Branch = (BranchFlags & PBB_UseBranches) ? GetSibling(BranchEmitterIndex) : nullptr;
    for (int32_t K = 1; K < H; ++K)
    {
        FVector N = FineNoiseRange.GetRand();
        if (BeamNoiseFlags & PBN_UseFineNoiseKeys)
        {
            FVector Scale;
            N = LookupBeamCurve(FineNoiseKeys, ParticleFrac(float(K) * (FineNoiseKeyRepeats + 1.0f) / float(H)), Scale)
                    ? N * Scale
                    : Noise;
        }
        Noise = N;
        const float C = float(L - 1) * U;
        HF[K].Location = LF[J] * (1.0f - C) + LF[J + 1] * C + N;
        HF[K].Along = float(K) / float(H - 1);
        // Both bounds are exclusive and count fine points: a range of 2 to 5 lets points 3 and 4
        // branch.
        if ((BranchFlags & PBB_UseBranches) && BranchPointRange.Min < float(K) && float(K) < BranchPointRange.Max)
        {
            const float Q = BranchChanceRange.GetRand();
            // Branching into this same emitter is excluded: it would spawn into the array that P
            // refers to while the beam is still being built.
            if (Q >= RandomUnitFloat() && BranchEmitterIndex != -1 && Branch && Branch != this &&
                Branch->Has2(PEF2_Initialized))
            {
                const float Want = BranchSpawnCountRange.GetRand();
                // The count is bounded before the conversion, because converting a float that is
                // not finite or too large to an integer is undefined.
                const int32_t Count =
                    std::isfinite(Want) ? int32_t(std::clamp(Want, 0.0f, float(Branch->ParticleLimit))) : 0;
                for (int32_t B = 0; B < Count; ++B)
                {
                    const int32_t Spawned = Branch->SpawnParticle(-1, 0.0f, 0, 3, HF[K].Location);
                    // A linked branch particle takes over the age as well as the lifetime, so it
                    // starts at the same point of its life as the beam.
                    if (Spawned >= 0 && (LinkupFlags & PBL_LinkedLifeSpan))
                    {
                        Branch->Particles[Spawned].Time = P.Time;
                        Branch->Particles[Spawned].Lifetime = P.Lifetime;
                    }
                }
            }
        }
        U += FineStep;
        // J + 2 < L keeps LF[J + 1] inside the block; the last fine points stay in the last
        // segment even when rounding carries U over the step.
        if (U >= CoarseStep && J + 2 < L)
        {
            ++J;
            U -= CoarseStep;
        }
    }
    // Takes the fine noise off the last point again, so the beam meets its target exactly.
    if (Forced)
        HF[H - 1].Location = E;
}

void UBeamEmitter::UpdateParticles(float DeltaSeconds, float Distance)
{
    TotalEndPointWeight = 0.0f;
    for (const FParticleBeamEndPoint& End : BeamTargets)
        TotalEndPointWeight += End.Weight;
    if (EndPointActors.Num() != BeamTargets.Num())
        ResolveEndPointActors();
    if (!Owner)
        return;
    // An index past the list is moved to the last emitter; -1 stays as no branch emitter.
    if (BranchEmitterIndex >= 0)
        BranchEmitterIndex = std::min(BranchEmitterIndex, Owner->EmitterList.Num() - 1);

    BeginUpdate(DeltaSeconds, Distance);
    const int32_t Range = UpdateRange();
    for (int32_t I = 0; I < Range; ++I)
    {
        int32_t Result = PUR_Dead;
        int32_t Rounds = 0;
        // A slot that respawns is run again at once, so its new beam is built in this same update.
        // MaxRespawnsPerUpdate bounds the rounds for lifetimes much shorter than the tick.
        do
        {
            if (Particles[I].Flags & PTF_JustSpawned)
                ComputeBeam(I);
            Result = UpdateParticle(I, DeltaSeconds);
        } while (Result == PUR_Respawned && ++Rounds < MaxRespawnsPerUpdate);
    }
    FinishUpdate(1);
    BeamTime += DeltaSeconds;

    // The box is built from the two ends of each active beam; the noise margin below allows for
    // the points between them.
    BoundingBox.MakeEmpty();
    const int32_t H = FinePointCount;
    const FVector OwnerLocation = Owner->msPosition.Location;
    const int32_t End = std::min(SlotsInUse, Particles.Num());
    for (int32_t I = 0; I < End && H > 0 && (I + 1) * H <= FinePointData.Num(); ++I)
    {
        if (!(Particles[I].Flags & PTF_Active))
            continue;
        const FVector Shift = SpaceMode == 1 ? OwnerLocation : FVector();
        BoundingBox.AddPoint(FinePointData[I * H].Location + Shift);
        BoundingBox.AddPoint(FinePointData[I * H + H - 1].Location + Shift);
    }
    if (BoundingBox.IsEmpty())
        return;
    // With size key 1, largest size 2, a coarse span of 10 and a fine span of 4, the box grows by
    // 28 on every side.
    const float M = LargestSizeKey * std::max(InitialSizeRange.X.Min, InitialSizeRange.X.Max) *
                    (LargestSpan(CoarseNoiseRange) + LargestSpan(FineNoiseRange));
    BoundingBox.Min -= FVector(M, M, M);
    BoundingBox.Max += FVector(M, M, M);
    // In this mode the points are relative to the owner and were shifted to its location above.
    // The rotation must turn about that location, so the box is moved to the origin, turned and
    // moved back.
    if (SpaceMode == 1)
    {
        const FRotator& R = Owner->msPosition.Rotation;
        const FMatrix About = MakeTranslationMatrix(-OwnerLocation) *
                              MakeRotationMatrixFromAngles(R.Roll, R.Yaw, R.Pitch) *
                              MakeTranslationMatrix(OwnerLocation);
        BoundingBox = BoundingBox.TransformedByCoords(About);
    }
}

int32_t UBeamEmitter::Render(const FParticleScene&, const FParticleLights&, const FParticleLights&, FRenderInterface*)
{
    // Beams are not drawn here, but the emitter was offered its draw: an
    // emitter that stayed pending would count as unrendered and fall back to
    // ageing-only updates.
    Set2(PEF2_RenderPending, false);
    return 0;
}
