/*
 * Answers the particle code's questions about detail, spawn meshes and sound from the engine's
 * global objects. One static service object is handed to the particle system on installation,
 * together with the hook that lets emitter actors expire. The engine is looked up anew in each
 * call, so the services may be installed before it has a client or audio.
 */
#include "mesh_anim/particles/EngineParticleServices.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/skeletal/anim/AnimNotify.h"
#include "mesh_anim/static_mesh/StaticMesh.h"

namespace
{
FEngineParticleServices Services;
bool Installed = false;

const UStaticMesh* SpawnMeshOf(UObject* Mesh)
{
    // Null for any object that is not a static mesh, which the callers turn into no vertices or a
    // default vertex.
    return Cast<UStaticMesh>(Mesh);
}
} // namespace

int32_t FEngineParticleServices::GetDetailLevel()
{
    const UClient* Client = GEngine ? GEngine->Client : nullptr;
    if (!Client)
        return FParticleServices::GetDetailLevel();
    return Client->bSuperHighDetail ? 2 : Client->bHighDetail ? 1 : 0;
}

int32_t FEngineParticleServices::GetSpawnMeshVertexCount(UObject* Mesh)
{
    const UStaticMesh* Static = SpawnMeshOf(Mesh);
    return Static ? Static->RenderVertices.Vertices.Num() : 0;
}

bool FEngineParticleServices::HasAudio()
{
    return GEngine && GEngine->Audio;
}

void FEngineParticleServices::PlaySound(AActor* Owner, UObject* Sound)
{
    if (GEngine && GEngine->Audio && Sound)
        GEngine->Audio->PlayActorSound(Owner, Sound, 4);
}

FSpawnMeshVertex FEngineParticleServices::GetSpawnMeshVertex(UObject* Mesh, int32_t Index)
{
    FSpawnMeshVertex Vertex;
    const UStaticMesh* Static = SpawnMeshOf(Mesh);
    if (!Static || Index < 0 || Index >= Static->RenderVertices.Vertices.Num())
        return Vertex;
    const FStaticMeshRenderVertex& Render = Static->RenderVertices.Vertices[Index];
    Vertex.Position = Render.Position;
    Vertex.Normal = Render.Normal;
    const TArray<FColor>& Colors = Static->VertexColors.Colors;
    // The colour list may be shorter than the vertex list; vertices beyond it keep the default
    // colour.
    if (Index < Colors.Num())
    {
        const FColor& C = Colors[Index];
        // Packed with alpha on top: A 255, R 1, G 2, B 3 become 0xFF010203.
        Vertex.Color = uint32_t(C.A) << 24 | uint32_t(C.R) << 16 | uint32_t(C.G) << 8 | uint32_t(C.B);
    }
    return Vertex;
}

void InstallEngineParticleServices()
{
    if (Installed)
        return;
    SetParticleServices(&Services);
    // A destroy-effect notify that asks for it lets tagged emitters finish.
    GExpireEmitter = &ExpireEmitterActor;
    Installed = true;
}

void UninstallEngineParticleServices()
{
    if (!Installed)
        return;
    SetParticleServices(nullptr);
    // The hook is cleared only while it is still ours, so one set by other code in the meantime
    // survives.
    if (GExpireEmitter == &ExpireEmitterActor)
        GExpireEmitter = nullptr;
    Installed = false;
}
