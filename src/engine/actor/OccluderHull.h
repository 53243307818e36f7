#pragma once
// The occluder hull of an occluder actor (draw type 11), in its local space:
// its face planes, each with its vertices, and its edges naming the two faces
// they join. The renderer builds the volume an occluder hides from it.

#include "core/math/Plane.h"
#include "core/math/Vector.h"

#include <cstdint>

struct FOccluderFace
{
    FPlane Plane;
    FVector* Vertices = nullptr;
    int32_t NumVertices = 0;
};
struct FOccluderEdge
{
    int32_t Faces[2] = {};    // the two faces of the edge
    int32_t Vertices[2] = {}; // the end points: vertex indices in the first face
};
struct FOccluderHull
{
    const FOccluderFace* Faces = nullptr;
    int32_t NumFaces = 0;
    const FOccluderEdge* Edges = nullptr;
    int32_t NumEdges = 0;
};
