/*
 * Lists the particle classes in one static table, each row pairing a class with the function for
 * its properties where it has one. The two getters hand out the class rows and the emitter's
 * native function rows as a pointer plus a count. RegisterParticleClassesAlone takes the other
 * route and registers the engine, render base, mesh and particle rows itself, in that order, all
 * under the package name Engine.
 */
#include "mesh_anim/particles/ParticleClasses.h"

#include "engine/EngineClasses.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "object/objects/Class.h"

#include "mesh_anim/particles/BeamEmitter.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/MeshEmitter.h"
#include "mesh_anim/particles/ParticleMaterial.h"
#include "mesh_anim/particles/ParticleStoredProperties.h"
#include "mesh_anim/particles/SparkEmitter.h"
#include "mesh_anim/particles/SpriteEmitter.h"
#include "mesh_anim/particles/TrailEmitter.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"
#include "render_base/RenderBaseClasses.h"

MG_IMPLEMENT_CLASS(UParticleMaterial)

namespace
{
// The table has static storage, so the pointer handed out stays valid for the whole run.
// UParticleMaterial is the one row without a property function.
const FNativeClassRow ParticleRows[] = {
    NativeClassRow<UParticleEmitter>(0, &DeclareParticleEmitterProperties),
    NativeClassRow<USpriteEmitter>(0, &LinkParticleEmitterProperties),
    NativeClassRow<UFlicFlocEmitter>(0, &LinkParticleEmitterProperties),
    NativeClassRow<USparkEmitter>(0, &LinkParticleEmitterProperties),
    NativeClassRow<UTrailEmitter>(0, &LinkParticleEmitterProperties),
    NativeClassRow<UBeamEmitter>(0, &LinkParticleEmitterProperties),
    NativeClassRow<UMeshEmitter>(0, &DeclareMeshEmitterProperties),
    NativeClassRow<AEmitter>(0, &DeclareEmitterActorProperties),
    NativeClassRow<UParticleMaterial>(0),
};
} // namespace

const FNativeClassRow* GetParticleNativeRecords(int32_t& Count)
{
    // The count is taken from the array itself, so a new row needs no second edit.
    Count = int32_t(sizeof(ParticleRows) / sizeof(ParticleRows[0]));
    return ParticleRows;
}

const FNativeFunctionRow* GetParticleNativeBodies(int32_t& Count)
{
    return GetEmitterNativeRows(Count);
}

void RegisterParticleClassesAlone()
{
    // Each getter overwrites Count, so every set must be registered before the next one is
    // fetched.
    int32_t Count = 0;
    const FNativeClassRow* EngineRows = GetEngineNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine", FNAME_Add), EngineRows, Count);
    const FNativeClassRow* RenderRows = GetRenderBaseNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), RenderRows, Count);
    // The mesh kind draws static meshes.
    const FNativeClassRow* MeshRows = GetMeshAnimNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), MeshRows, Count);
    RegisterNativeClassRows(FName(u"Engine"), ParticleRows, int32_t(sizeof(ParticleRows) / sizeof(ParticleRows[0])));
}
