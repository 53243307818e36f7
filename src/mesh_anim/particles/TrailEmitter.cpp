// The trail kind: its rings of trail points, the ribbons they are drawn as
// (vertices and indices) and its draw.

#include "mesh_anim/particles/TrailEmitter.h"
#include "object/objects/Class.h"

#include "engine/level/Level.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleMaterial.h"
#include "mesh_anim/particles/ParticleStreams.h"
#include "render_base/device/RenderInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Each update stores a particle's position in its slot's ring of points, and a draw turns the
// rings into one triangle list. TrailData holds TrailPointCapacity consecutive points per slot,
// and TrailInfo says where the newest is and how many are in use. CountTrails, FillRibbons and
// FillRibbonIndices walk the slots separately and must keep the same skip and stop rules, or
// indices would point at the wrong vertices. Render counts first, then sizes the two streams from
// those counts; their CopyData calls the fill methods.
MG_IMPLEMENT_CLASS(UTrailEmitter)

namespace
{
// Vectors shorter than 1e-4 (1e-8 squared) count as having no direction, so coincident trail
// points give zero instead of a direction made of rounding noise.
FVector UnitOrZero(const FVector& V)
{
    return V.SizeSquared() < 1e-8f ? FVector() : V.NormalOrZero();
}

// The most ribbon vertices one draw makes (16-bit indices).
constexpr int32_t MaxRibbonVertices = 65536;
} // namespace

void UTrailEmitter::Initialize()
{
    // Clamped first because the next line divides by it. That line then lowers the slot count so
    // that slots times points stays within MaxParticlePoints.
    TrailPointCapacity = std::clamp(TrailPointCapacity, MinTrailPoints, MaxTrailPoints);
    ParticleCapacity = std::min(ParticleCapacity, MaxParticlePoints / TrailPointCapacity);
    // Runs after the clamps so that the base class sees the reduced ParticleCapacity.
    UParticleEmitter::Initialize();
    const int32_t Slots = std::max(ParticleCapacity, 0);
    AppendZeroed(TrailData, TrailPointCapacity * Slots);
    AppendZeroed(TrailInfo, Slots);
}

void UTrailEmitter::CleanUp()
{
    UParticleEmitter::CleanUp();
    TrailData.Empty();
    TrailInfo.Empty();
}

void UTrailEmitter::PostEditChange(FName PropertyName)
{
    UParticleEmitter::PostEditChange(PropertyName);
    // Only the lower bound is enforced here; Initialize applies both.
    TrailPointCapacity = std::max(TrailPointCapacity, MinTrailPoints);
    RebuildEmitter(this);
}

void UTrailEmitter::UpdateParticles(float DeltaSeconds, float Distance)
{
    if (!Owner)
        return;
    BeginUpdate(DeltaSeconds, Distance);
    const int32_t M = TrailPointCapacity;
    const double Now = Owner->OwningLevel ? Owner->OwningLevel->LevelTime : 0.0;
    // Cut to TrailInfo so that a slot without a ring is never indexed.
    const int32_t Range = std::min(UpdateRange(), TrailInfo.Num());
    for (int32_t I = 0; I < Range; ++I)
    {
        FParticle& P = Particles[I];
        FParticleTrailInfo& Info = TrailInfo[I];
        FParticleTrailData* Ring = TrailData.GetData() + I * M;
        int32_t Result = PUR_Dead;
        int32_t Rounds = 0;
        // A respawn repeats the step, and the flag is tested again each round, so a new life can
        // reset its ring before it moves. MaxRespawnsPerUpdate bounds the loop.
        do
        {
            if (P.Flags & PTF_JustSpawned)
            {
                // The ring restarts with two equal points, newest at index 1, so the new life is
                // not joined to the old path and already passes the two-point minimum for drawing.
                Info = {1, 2, P.Location};
                Ring[0] = Ring[1] = {P.Location, P.Color, P.Size.X, double(P.Time)};
            }
            Result = UpdateParticle(I, DeltaSeconds);
        } while (Result == PUR_Respawned && ++Rounds < MaxRespawnsPerUpdate);
        // LastLocation changes only when a point is added, so small moves accumulate. With a
        // spacing of 10, a move of 6 (36 < 100) adds nothing, while 10 does. A spacing of 0 adds a
        // point on every update.
        if ((Info.LastLocation - P.Location).SizeSquared() >= PointSpacing * PointSpacing)
        {
            // Wraps to the start, so a full ring overwrites its oldest point.
            Info.TrailIndex = Info.TrailIndex + 1 >= M ? 0 : Info.TrailIndex + 1;
            Info.NumPoints = std::min(Info.NumPoints + 1, M);
            Info.LastLocation = P.Location;
        }
        Info.TrailIndex = std::clamp(Info.TrailIndex, 0, M - 1);
        // The newest point is rewritten even when none was added, which keeps the ribbon's head on
        // the particle.
        Ring[Info.TrailIndex] = {P.Location, P.Color, P.Size.X, Now};
    }
    FinishUpdate(1);
    if (!BoundingBox.IsEmpty())
    {
        // Ribbon edges lie beside the points, at a distance of their size, so the box is widened
        // on all sides.
        const FVector Margin(LargestSizeKey, LargestSizeKey, LargestSizeKey);
        BoundingBox.Min -= Margin;
        BoundingBox.Max += Margin;
    }
}

int32_t UTrailEmitter::CountTrails(int32_t& Vertices, int32_t& Triangles, int32_t& Indices) const
{
    int32_t Trails = 0;
    Vertices = Triangles = Indices = 0;
    const int32_t Copies = (TrailShape & 1) ? 2 : 1;
    const int32_t End = std::min({SlotsInUse, Particles.Num(), TrailInfo.Num()});
    for (int32_t I = 0; I < End; ++I)
    {
        const int32_t N = std::min(TrailInfo[I].NumPoints, TrailPointCapacity);
        if (!(Particles[I].Flags & PTF_Active) || N <= 1)
            continue;
        // Stops instead of skipping, as the index fill does. At the limit of 65536 vertices the
        // highest index is 65535, which still fits 16 bits.
        if (Vertices + 2 * N * Copies > MaxRibbonVertices)
            break;
        ++Trails;
        // A ribbon of N points has N pairs of vertices and N - 1 sections of two triangles. Four
        // points drawn as two crossed ribbons give 16 vertices, 12 triangles and 36 indices.
        Vertices += 2 * N * Copies;
        Triangles += 2 * (N - 1) * Copies;
        Indices += 6 * (N - 1) * Copies;
    }
    return Trails;
}

int32_t UTrailEmitter::FillRibbons(FLineVertex* D, int32_t Capacity, const FVector& C) const
{
    const FVector Up(0.0f, 0.0f, 1.0f);
    const int32_t M = TrailPointCapacity;
    const int32_t Passes = (TrailShape & 1) ? 2 : 1;
    int32_t Written = 0;
    const int32_t End = std::min({SlotsInUse, Particles.Num(), TrailInfo.Num()});
    for (int32_t I = 0; I < End; ++I)
    {
        const FParticleTrailInfo& Info = TrailInfo[I];
        const int32_t N = std::min(Info.NumPoints, M);
        if (!(Particles[I].Flags & PTF_Active) || N <= 1)
            continue;
        if (Written + 2 * N * Passes > Capacity)
            break;
        const FParticleTrailData* Ring = TrailData.GetData() + I * M;
        auto Point = [&](int32_t K) -> const FParticleTrailData&
        {
            // K counts back from the newest point. The remainder can be negative: with M = 5,
            // TrailIndex 1 and K = 2 it is -1, which becomes 4.
            int32_t R = (Info.TrailIndex - K) % M;
            if (R < 0)
                R += M;
            return Ring[R];
        };
        for (int32_t Pass = 0; Pass < Passes; ++Pass)
            for (int32_t K = 0; K < N; ++K)
            {
                const FParticleTrailData& T = Point(K);
                FVector Dir;
                // The ends have one neighbour and use that segment; inner points average both
                // adjoining segments, which smooths the bends. N is at least 2 here, so Point(1)
                // exists.
                if (K == 0)
                    Dir = Point(1).Location - T.Location;
                else if (K == N - 1)
                    Dir = T.Location - Point(K - 1).Location;
                else
                    Dir = ((T.Location - Point(K - 1).Location) + (Point(K + 1).Location - T.Location)) * 0.5f;
                Dir = UnitOrZero(Dir);
                const FVector View = UnitOrZero(T.Location - C);
                FVector Side = UnitOrZero(Up ^ Dir);
                double Turn = 0.0;
                bool Apply = true;
                if (TrailShape & 1)
                {
                    // A quarter turn, applied to the second pass alone, so the two ribbons cross
                    // at right angles.
                    Turn = 16384.0;
                    Apply = Pass == 1;
                }
                else
                    Turn = double(Side | View) * double(FacingTurn);
                if (Apply)
                {
                    // Angles are in units of 65536 to a full circle: 16384 * 9.58738e-5 is about
                    // 1.5708 radians. A non-finite turn becomes 0 so that it cannot spread into
                    // the vertices.
                    const double Units = std::isfinite(Turn) ? std::fmod(std::trunc(Turn), 65536.0) : 0.0;
                    const float Angle = float(Units * 9.58738e-5);
                    const float Cs = std::cos(Angle);
                    const float Sn = std::sin(Angle);
                    // Rotates Side about Dir by Angle, which keeps the ribbon's width across the
                    // trail.
                    Side = UnitOrZero(Side * Cs + (Dir ^ Side) * Sn + Dir * ((Dir | Side) * (1.0f - Cs)));
                }
                // Runs from 0 at the newest point and stops short of 1: four points give 0, 0.25,
                // 0.5 and 0.75.
                const float U = float(K) / float(N);
                D[Written++] = {T.Location + Side * T.Size, T.Color, U, 1.0f};
                D[Written++] = {T.Location - Side * T.Size, T.Color, U, 0.0f};
            }
    }
    return Written;
}

int32_t UTrailEmitter::FillRibbonIndices(uint16_t* D, int32_t Capacity) const
{
    const int32_t Passes = (TrailShape & 1) ? 2 : 1;
    int32_t Written = 0;
    int32_t Pair = 0;
    int32_t Vertices = 0;
    const int32_t End = std::min({SlotsInUse, Particles.Num(), TrailInfo.Num()});
    for (int32_t I = 0; I < End; ++I)
    {
        const int32_t N = std::min(TrailInfo[I].NumPoints, TrailPointCapacity);
        if (!(Particles[I].Flags & PTF_Active) || N <= 1)
            continue;
        if (Vertices + 2 * N * Passes > MaxRibbonVertices)
            break;
        Vertices += 2 * N * Passes;
        for (int32_t Pass = 0; Pass < Passes; ++Pass)
        {
            for (int32_t Mi = 0; Mi + 1 < N && Written + 6 <= Capacity; ++Mi)
            {
                // Pair counts the vertex pairs of earlier ribbons. A first ribbon of three points
                // yields 0,1,2,2,1,3 and 2,3,4,4,3,5.
                const int32_t P = 2 * (Pair + Mi);
                const int32_t Six[6] = {P, P + 1, P + 2, P + 2, P + 1, P + 3};
                for (int32_t S : Six)
                    D[Written++] = uint16_t(S);
            }
            // Advances by N, not N - 1, so no triangle bridges two ribbons; after three points the
            // next ribbon starts at vertex 6.
            Pair += N;
        }
    }
    return Written;
}

FTrailVertexStream::FTrailVertexStream(UTrailEmitter* InEmitter, int32_t InVertexCount, const FVector& InCamera)
    : Emitter(InEmitter), VertexCount(InVertexCount > 0 ? InVertexCount : 0), CameraLocation(InCamera)
{
}

void FTrailVertexStream::CopyData(void* Destination)
{
    std::memset(Destination, 0, size_t(VertexCount) * 24);
    if (Emitter)
        Emitter->FillRibbons(static_cast<FLineVertex*>(Destination), VertexCount, CameraLocation);
}

FTrailIndexStream::FTrailIndexStream(UTrailEmitter* InEmitter, int32_t InIndexCount)
    : Emitter(InEmitter), IndexCount(InIndexCount > 0 ? InIndexCount : 0), CacheId(MakeRenderCacheId(RCT_IndexBuffer))
{
}

void FTrailIndexStream::CopyData(void* Destination)
{
    // Any index left unwritten stays 0, giving triangles with equal corners that cover no area.
    std::memset(Destination, 0, size_t(IndexCount) * 2);
    if (Emitter)
        Emitter->FillRibbonIndices(static_cast<uint16_t*>(Destination), IndexCount);
}

int32_t UTrailEmitter::Render(const FParticleScene& Scene, const FParticleLights& Lights,
                              const FParticleLights& MoreLights, FRenderInterface* RI)
{
    // Cleared before the early returns, so a call that draws nothing clears it too.
    Set2(PEF2_RenderPending, false);
    if (!Texture || !RI)
        return 0;
    int32_t Vertices = 0, Triangles = 0, Indices = 0;
    const int32_t Trails = CountTrails(Vertices, Triangles, Indices);
    if (Trails == 0 || Vertices == 0 || Indices == 0)
        return 0;
    FTrailVertexStream VertexStream(this, Vertices, Scene.CameraLocation);
    FTrailIndexStream IndexStream(this, Indices);
    RI->SetTransform(TK_LocalToWorld, IdentityMatrix);
    FPlane Color(1.0f, 1.0f, 1.0f, 0.0f);
    UParticleMaterial* Material = FillParticleMaterial(this, 0, Color);
    if (RI->CurrentPass == 0)
        LightLineDraw(this, Scene, Lights, MoreLights, RI, Color);
    else
        RI->SetLightingMode(0, 0, nullptr, 0);
    if (Material)
        Material->Color = Color;
    RI->SetMaterial(Material);
    // The vertex stream goes first because its result is passed on with the index stream.
    const int32_t First = RI->SetDynamicStream(&VertexStream);
    const int32_t FirstIndex = RI->SetDynamicIndexStream(&IndexStream, First);
    RI->DrawPrimitive(PrimTriangleList, FirstIndex, Triangles, 0, Vertices - 1);
    return Trails;
}
