#pragma once
// The mesh subsystem's native classes of package Engine in the registration's
// data form: Mesh, LodMesh, MeshInstance, LodMeshInstance, StaticMesh,
// StaticMeshInstance, ShadowBitmapMaterial. The registration offers them for the rows of its
// Engine table; the subsystem's own tests register them by themselves.

#include <cstdint>

struct FNativeClassRow;

const FNativeClassRow* GetMeshAnimNativeRecords(int32_t& Count);
