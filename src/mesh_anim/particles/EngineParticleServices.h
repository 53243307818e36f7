#pragma once
// The particle services of the running program: the client's detail setting
// and static meshes as spawn meshes, and the engine's audio for spawn and
// collision sounds. Physics and lights keep the base's answers until their
// subsystems answer for them.

#include "mesh_anim/particles/ParticleServices.h"

class FEngineParticleServices : public FParticleServices
{
public:
    // The engine's client: 2 with super-high detail, 1 with high detail,
    // else 0; 2 (the base's) on a machine without a client.
    int32_t GetDetailLevel() override;
    // A static mesh's render vertices with their vertex colours (white
    // without colours); no vertices for any other object.
    int32_t GetSpawnMeshVertexCount(UObject* Mesh) override;
    FSpawnMeshVertex GetSpawnMeshVertex(UObject* Mesh, int32_t Index) override;
    // The engine's audio subsystem, when it has one: the sound plays on the
    // emitter's owner in the propagated slot (4).
    bool HasAudio() override;
    void PlaySound(AActor* Owner, UObject* Sound) override;
};

// Installs the program's services (once; a second call does nothing), with
// the expiry of emitters for the destroy-effect notifies, and puts the base
// back.
void InstallEngineParticleServices();
void UninstallEngineParticleServices();
