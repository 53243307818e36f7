// The spark kind: the birth record of every particle, its line vertices and
// its draw.

#include "mesh_anim/particles/SparkEmitter.h"
#include "object/objects/Class.h"

#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleMaterial.h"
#include "mesh_anim/particles/ParticleStreams.h"
#include "render_base/device/RenderInterface.h"

#include <algorithm>
#include <cmath>

// Draws particles as chains of line segments that trail back along their flight path.
// UpdateParticles records delay, interval, position and velocity in SparkData at birth, under the
// particle's slot index. Render sizes a vertex stream for the live particles, and Fill recomputes
// the path from that record and the particle's age, so no past positions are stored. Initialize
// must run first, as it fixes the segment count and the size of SparkData.
MG_IMPLEMENT_CLASS(USparkEmitter)

void USparkEmitter::Initialize()
{
    UParticleEmitter::Initialize();
    // Looks at both ends because either may be the larger, and never goes below 2.
    const float Largest = std::max({2.0f, SegmentCountRange.Min, SegmentCountRange.Max});
    // Cut to a whole number and capped: 5.7 gives 5 segments and so 10 vertices, two for each
    // segment. A non-finite range falls back to 2.
    const int32_t N = std::isfinite(Largest) ? int32_t(std::min(Largest, float(MaxSparkSegments))) : 2;
    NumSegments = SegmentsPerSpark = N;
    VerticesPerSpark = VerticesPerSparkCopy = 2 * N;
    AppendZeroed(SparkData, std::max(ParticleCapacity, 0));
}

void USparkEmitter::CleanUp()
{
    UParticleEmitter::CleanUp();
    SparkData.Empty();
}

void USparkEmitter::PostEditChange(FName PropertyName)
{
    UParticleEmitter::PostEditChange(PropertyName);
    RebuildEmitter(this);
}

void USparkEmitter::UpdateParticles(float DeltaSeconds, float Distance)
{
    if (!Owner)
        return;
    BeginUpdate(DeltaSeconds, Distance);
    const int32_t Range = UpdateRange();
    for (int32_t I = 0; I < Range; ++I)
    {
        int32_t Result = PUR_Dead;
        int32_t Rounds = 0;
        do
        {
            const FParticle& P = Particles[I];
            // The record has to be taken before UpdateParticle, which clears PTF_JustSpawned and
            // may move the particle.
            if ((P.Flags & PTF_JustSpawned) && I < SparkData.Num())
            {
                const float Delay = SegmentDelayRange.GetRand();
                const float Interval = SegmentIntervalRange.GetRand();
                SparkData[I] = {Delay, Interval, P.Location, P.Velocity};
            }
            // A respawn puts a new particle into the same slot, so the loop returns to the top to
            // record its birth as well, up to MaxRespawnsPerUpdate rounds.
            Result = UpdateParticle(I, DeltaSeconds);
        } while (Result == PUR_Respawned && ++Rounds < MaxRespawnsPerUpdate);
    }
    FinishUpdate(1);
    // An empty box is left alone, because widening it would make it look occupied.
    if (!BoundingBox.IsEmpty())
    {
        const FVector M(LargestSizeKey, LargestSizeKey, LargestSizeKey);
        BoundingBox.Min -= M;
        BoundingBox.Max += M;
    }
}

FSparkVertexStream::FSparkVertexStream(USparkEmitter* InEmitter, int32_t InSparks)
    : Emitter(InEmitter), Sparks(InSparks > 0 ? InSparks : 0)
{
}

int32_t FSparkVertexStream::GetByteSize()
{
    // Counts 24 bytes a vertex, which must agree with the size of FLineVertex.
    return Emitter ? Emitter->VerticesPerSpark * Sparks * 24 : 0;
}

void FSparkVertexStream::CopyData(void* Destination)
{
    Fill(static_cast<FLineVertex*>(Destination));
}

// Writes two vertices per segment and returns the number written. Stopping after Sparks particles
// keeps the output within GetByteSize.
int32_t FSparkVertexStream::Fill(FLineVertex* D)
{
    int32_t Written = 0;
    int32_t Done = 0;
    USparkEmitter* E = Emitter;
    const int32_t End = std::min({E->SlotsInUse, E->Particles.Num(), E->SparkData.Num()});
    for (int32_t I = 0; I < End && Done < Sparks; ++I)
    {
        const FParticle& P = E->Particles[I];
        if (!(P.Flags & PTF_Active))
            continue;
        const FParticleSparkData& S = E->SparkData[I];
        const float Dt = S.TimeBetweenSegments;
        const float T = P.Time;
        // The path term is A t^2, not half of it: sparks curve that way.
        auto At = [&](float Tm) { return S.SpawnPosition + S.StartVelocity * Tm + E->Acceleration * (Tm * Tm); };
        for (int32_t J = 0; J < E->NumSegments; ++J)
        {
            // Segment J runs from J to J + 1 intervals back: at age 1 with interval 0.1 the first
            // covers 1.0 to 0.9. Times stop at 0, so the tail of a young spark collapses onto its
            // birth point.
            const float T0 = std::max(0.0f, T - float(J) * Dt);
            const float T1 = std::max(0.0f, T - float(J + 1) * Dt);
            const float V = float(J) / float(E->NumSegments);
            D[Written++] = {At(T0), P.Color, 0.0f, V};
            D[Written++] = {At(T1), P.Color, 1.0f, V};
        }
        ++Done;
    }
    return Written;
}

int32_t USparkEmitter::Render(const FParticleScene& Scene, const FParticleLights& Lights,
                              const FParticleLights& MoreLights, FRenderInterface* RI)
{
    if (!RI)
        return 0;
    const int32_t Pass = RI->CurrentPass;
    if (!ParticlePassDraws(Pass, RenderStyle))
        return 0;
    // Cleared before the texture test, so an emitter without a texture does not stay pending.
    Set2(PEF2_RenderPending, false);
    if (!Texture)
        return 0;
    // Line lists index at most 65,536 vertices.
    const int32_t Count = std::min(CountActiveParticles(), 65536 / std::max(VerticesPerSpark, 1));
    if (Count == 0 || VerticesPerSpark <= 0)
        return 0;
    FSparkVertexStream Stream(this, Count);
    RI->SetTransform(TK_LocalToWorld, ParticleTransform(this));
    FPlane Color(1.0f, 1.0f, 1.0f, 0.0f);
    UParticleMaterial* Material = FillParticleMaterial(this, 0, Color);
    if (Pass == 0)
        LightLineDraw(this, Scene, Lights, MoreLights, RI, Color);
    else
    {
        RI->SetLightingMode(0, 0, nullptr, 0);
        if (Pass == 3)
            RI->SetPassOption(PassThreeValue, 0, 0);
        else if (Pass == 1)
        {
            // Pass 1 draws the lines twice: here only the third colour channel is written, and the
            // second draw writes only the fourth.
            RI->SetColorWriteEnable(0, 0, 1, 0);
            RI->SetPassOptionB(1, float(ParticleServices().QueryOwnerPassValue(Owner, PassOneValue)), 0);
        }
    }
    if (Material)
        Material->Color = Color;
    RI->SetMaterial(Material);
    const int32_t First = RI->SetDynamicStream(&Stream);
    RI->SetIndexBuffer(nullptr, 0);
    // Ten sparks of 5 segments make 50 lines and 100 vertices, so the highest vertex index is 99.
    RI->DrawPrimitive(PrimLineList, First, Count * SegmentsPerSpark, 0, Count * VerticesPerSpark - 1);
    if (Pass == 1)
    {
        if (Material)
            Material->DrawStyle = 0;
        RI->SetMaterial(Material);
        RI->SetColorWriteEnable(0, 0, 0, 1);
        RI->DrawPrimitive(PrimLineList, First, Count * SegmentsPerSpark, 0, Count * VerticesPerSpark - 1);
        // Opens all channels again, or later draws would inherit the mask.
        RI->SetColorWriteEnable(1, 1, 1, 1);
    }
    return Count;
}
