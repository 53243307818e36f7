#pragma once
// The stored form of the navigation data inside a level package. The writer
// always writes the current version; the reader takes every version from 1
// on (later versions read as the current one).
//
// All numbers are little-endian 32-bit, counts are compact indices, strings
// and names go through the stream's own forms:
//
//   version            int32
//   vertices           count, then X Y Z per vertex as one block
//   triangles          count, per triangle Vertex[3] Neighbour[3] Center,
//                      Flags (v2+), a dropped int32 (v4-v24), Region byte (v7+)
//   triangle pairs     (v2+) count, A B per pair
//   route points       (v3+) point base, Param2 (v21+), Tag (v20+)
//   spots B            (v5+) spot form
//   spots C            (v9+) list C form
//   spots D            (v9+) spot form; up to v21 read as spots B and converted
//   region groups      (v7+) per region a count of groups; per group Value,
//                      then the member indices (count and one block)
//   macro nodes        (v7+) Triangle, links (Target Exposure Length, Aux v8+),
//                      Enabled (v10+)
//   zones              (v11+) point base, Data[7], Bounds
//   retired arrays     read and dropped (v12-v22 and v13-v23)
//
// A point base is Location, Marked (v19+) and Label (v26; older files get a
// label made from the location).
//
// Loading checks what the format itself does not: every count must fit in
// the bytes left in the stream, and every stored index must name something
// that exists (vertex indices in range; neighbour, pair and macro triangle
// indices -1 or in range; region indices 255 or in range; macro node indices
// in range). A mesh that fails is refused whole.

#include "core/String.h"

#include <cstdint>

class FSerializer;
class UNavMesh;

inline constexpr int32_t NavMeshStoredVersion = 26;

// Reads or writes the navigation data of the mesh (the part after the
// object's own contents). Reading replaces every stored array. When a load
// fails (a short stream, a count the stream cannot hold, an index out of
// range) the stream's error flag is set, the mesh is emptied, OutProblem
// (when given) says why, and the result is false.
bool SerializeNavMeshData(FSerializer& Ar, UNavMesh& Mesh, FString* OutProblem = nullptr);

// The first index of the mesh that names nothing, described; empty when
// every index is sound.
FString FindNavMeshIndexProblem(const UNavMesh& Mesh);
