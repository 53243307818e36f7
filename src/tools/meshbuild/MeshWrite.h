#pragma once
// Building a mesh package from its source: a skeletal mesh (the skeleton in
// its reference pose, a small skin of one quad per bone, the collision
// capsule on the root bone, the rag-doll's bodies and joint records) and its
// animation (one root-keyed sequence per source sequence, the mesh's default
// animation); saved by the package writer.

#include "tools/meshbuild/MeshSource.h"

#include <string>

class UMeshAnimation;
class UObject;
class USkeletalMesh;

// The mesh and its animation ("<name>Anims") made in Outer.
USkeletalMesh* BuildSkeletalMesh(const FMeshSource& Source, UObject* Outer, std::string& Error);

// The package is named after the file (its name without folder and
// extension). False with Error set when the mesh cannot be made or the file
// cannot be written. The object system must be up (StartMapObjectSystem).
bool WriteMeshPackage(const FMeshSource& Source, const std::u16string& FileName, std::string& Error);
