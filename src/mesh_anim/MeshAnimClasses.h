#pragma once
// The mesh subsystem's native classes of package Engine in the registration's
// data form: Mesh, LodMesh, MeshInstance, LodMeshInstance, SkeletalMesh,
// MeshAnimation, StaticMesh,
// StaticMeshInstance, ShadowBitmapMaterial. The registration offers them for the rows of its
// Engine table; the subsystem's own tests register them by themselves.

#include <cstdint>

struct FNativeClassRow;

const FNativeClassRow* GetMeshAnimNativeRecords(int32_t& Count);

// For programs built on the mesh library alone (its tests, fuzz target and
// benchmark): registers the engine's, the render base's and the mesh
// classes in package Engine, before the object system starts.
void RegisterMeshLibraryClasses();
