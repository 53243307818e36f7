#pragma once
// The particle emitters' native classes of package Engine and their native
// bodies, in the registration's data forms.
//
//   classes: ParticleEmitter, SpriteEmitter, FlicFlocEmitter, SparkEmitter,
//            TrailEmitter, BeamEmitter, MeshEmitter, Emitter, ParticleMaterial
//   natives: the emitter actor's (1155, 3140, 3185 to 3187)

#include <cstdint>

struct FNativeClassRow;
struct FNativeFunctionRow;

const FNativeClassRow* GetParticleNativeRecords(int32_t& Count);
const FNativeFunctionRow* GetParticleNativeBodies(int32_t& Count);

// Registers the engine's (with its pending classes), the render base's, the
// meshes' and the particles' class records in package Engine by themselves,
// for the programs that run particles without the registration's tables
// (tests, benchmarks, fuzz targets). After the Core package, before the object
// system starts.
void RegisterParticleClassesAlone();
