// Update of 100,000 sprite particles (all alive, visible, moving under an
// acceleration with per-axis drag drawn every step, sized, coloured and
// boxed), against a plain structure-of-arrays loop doing the same
// arithmetic: one movement step per frame of 1/60 s, three drag draws and
// one collision draw of the core generator per particle, the size scale, the
// tinted white colour and the bounding box.
//
//   Update/Emitter: USpriteEmitter::UpdateParticles on 100,000 slots.
//   Update/SoA:     the same per-particle work over separate float arrays.
//
// Figures are particles per second (items/s).

#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/Random.h"
#include "core/math/Box.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleClasses.h"
#include "mesh_anim/particles/SpriteEmitter.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"

#include "ProgramObjectSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
constexpr int32_t Count = 100000;
constexpr float Delta = 1.0f / 60.0f;

void StartObjects()
{
    if (!StartObjectSystemOnce([] { RegisterParticleClassesAlone(); }, true))
        return;
    GWarningOutput = NullFeedback();
    GLogOutput = NullLogOutput();
}

USpriteEmitter* MakeFullEmitter()
{
    StartObjects();
    ResetParticleGlobals();
    auto* Actor =
        static_cast<AEmitter*>(UObject::MakeObject(AEmitter::StaticClass(), GetTransientPackage(), FName(), 0));
    auto* E = static_cast<USpriteEmitter*>(UObject::MakeObject(USpriteEmitter::StaticClass(), Actor, FName(), 0));
    Actor->EmitterList.AddItem(E);
    E->Owner = Actor;
    E->ParticleCapacity = Count;
    E->LifeSpanRange = {1e9f, 1e9f};
    E->InitialVelocityRange = {{-100.0f, 100.0f}, {-100.0f, 100.0f}, {0.0f, 300.0f}};
    E->InitialSizeRange = {{5.0f, 10.0f}, {5.0f, 10.0f}, {5.0f, 10.0f}};
    E->SpeedLossRange = {{0.1f, 0.2f}, {0.1f, 0.2f}, {0.1f, 0.2f}};
    E->Acceleration = FVector(0.0f, 0.0f, -950.0f);
    E->Initialize();
    // Budget group 0 allows 32,767 live particles in the whole process; the
    // fill keeps its count low so that one emitter holds all 100,000.
    for (int32_t I = 0; I < Count; ++I)
    {
        GParticleBudgetLive[0] = 0;
        E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    }
    E->InitialSpawnRemaining = 0;
    E->UpdateParticles(0.0f, 0.0f); // the first update of every new particle
    return E;
}

void UpdateEmitter(benchmark::State& State)
{
    USpriteEmitter* E = MakeFullEmitter();
    for (auto _ : State)
    {
        E->UpdateParticles(Delta, 0.0f);
        benchmark::DoNotOptimize(E->BoundingBox);
    }
    if (E->ActiveParticleCount != Count)
        State.SkipWithError("particles were lost");
    State.SetItemsProcessed(int64_t(State.iterations()) * Count);
}

struct FSoA
{
    std::vector<float> Px, Py, Pz, Ox, Oy, Oz, Vx, Vy, Vz, Sx, Sy, Sz, Zx, Zy, Zz, Tx, Ty, Tz, Time, Life;
    std::vector<uint32_t> Color;
};

float Draw(const FRange& R)
{
    return R.Max + (R.Min - R.Max) * RandomUnitFloat();
}

void UpdateSoA(benchmark::State& State)
{
    FSoA S;
    for (std::vector<float>* Array : {&S.Px, &S.Py, &S.Pz, &S.Ox, &S.Oy, &S.Oz, &S.Vx, &S.Vy, &S.Vz,   &S.Sx,
                                      &S.Sy, &S.Sz, &S.Zx, &S.Zy, &S.Zz, &S.Tx, &S.Ty, &S.Tz, &S.Time, &S.Life})
        Array->assign(Count, 0.0f);
    S.Color.assign(Count, 0);
    for (int32_t I = 0; I < Count; ++I)
    {
        S.Vx[I] = 200.0f * RandomUnitFloat() - 100.0f;
        S.Vy[I] = 200.0f * RandomUnitFloat() - 100.0f;
        S.Vz[I] = 300.0f * RandomUnitFloat();
        S.Zx[I] = S.Zy[I] = S.Zz[I] = 5.0f + 5.0f * RandomUnitFloat();
        S.Tx[I] = S.Ty[I] = S.Tz[I] = 1.0f;
        S.Life[I] = 1e9f;
    }
    const FRange Loss{0.1f, 0.2f};
    const float Ax = 0.0f, Ay = 0.0f, Az = -950.0f, MaxDelta = 1.0f, Drag = 0.0f, LODScale = 1.0f;
    for (auto _ : State)
    {
        FBox Box;
        int32_t Active = 0;
        for (int32_t I = 0; I < Count; ++I)
        {
            S.Time[I] += Delta;
            if (S.Time[I] > S.Life[I])
                continue;
            float D = std::clamp(std::min(Delta, MaxDelta), 0.0f, 600.0f);
            S.Ox[I] = S.Px[I];
            S.Oy[I] = S.Py[I];
            S.Oz[I] = S.Pz[I];
            do
            {
                const float Step = std::min(D, 0.2f);
                D -= Step;
                S.Vx[I] += Ax * Step;
                S.Vy[I] += Ay * Step;
                S.Vz[I] += Az * Step;
                S.Px[I] += S.Vx[I] * Step;
                S.Py[I] += S.Vy[I] * Step;
                S.Pz[I] += S.Vz[I] * Step;
                const float Rz = Draw(Loss), Ry = Draw(Loss), Rx = Draw(Loss);
                S.Vx[I] -= S.Vx[I] * (Rx + Drag) * Step;
                S.Vy[I] -= S.Vy[I] * (Ry + Drag) * Step;
                S.Vz[I] -= S.Vz[I] * (Rz + Drag) * Step;
            } while (D > 0.0f);
            benchmark::DoNotOptimize(NextPseudoRandom()); // the collision draw
            S.Sx[I] = S.Zx[I] * LODScale;
            S.Sy[I] = S.Zy[I] * LODScale;
            S.Sz[I] = S.Zz[I] * LODScale;
            const uint32_t R = uint32_t(255.0f * S.Tx[I]), G = uint32_t(255.0f * S.Ty[I]),
                           B = uint32_t(255.0f * S.Tz[I]);
            S.Color[I] = (255u << 24) | (R << 16) | (G << 8) | B;
            Box.AddPoint(FVector(S.Px[I], S.Py[I], S.Pz[I]));
            ++Active;
        }
        benchmark::DoNotOptimize(Box);
        benchmark::DoNotOptimize(Active);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * Count);
}
} // namespace

BENCHMARK(UpdateEmitter)->Name("Update/Emitter")->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateSoA)->Name("Update/SoA")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
