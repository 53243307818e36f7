#pragma once
// The clipping of mesh triangles to a projector's volume, in the
// projector's clip space (x, y and w of a point; inside is 0 <= x <= w,
// 0 <= y <= w, near <= w <= far): the outcodes of points, the crossing of an
// edge with one clip plane, and the triangle fan left of a clipped triangle.
// The footprint of one mesh section is indexed with 16 bits: a section stops
// adding triangles at 65,535 footprint vertices.

#include "core/Array.h"
#include "core/math/Vector.h"

#include <cstdint>

// Outcode bits: outside x = 0, x = w, y = 0, y = w, the near and far planes.
inline constexpr uint8_t PO_Left = 0x01;
inline constexpr uint8_t PO_Right = 0x02;
inline constexpr uint8_t PO_Top = 0x04;
inline constexpr uint8_t PO_Bottom = 0x08;
inline constexpr uint8_t PO_Near = 0x10;
inline constexpr uint8_t PO_Far = 0x20;
inline constexpr float ProjectorClipTolerance = 0.001f;
inline constexpr int32_t MaxFootprintVertices = 65535;

uint8_t ComputeProjectorOutcode(float X, float Y, float W, float Near, float Far);

struct FProjectorWorkVertex
{
    FVector Position; // world
    FVector Normal;   // world
    float X = 0.0f;   // clip coordinates
    float Y = 0.0f;
    float W = 0.0f;
    float Fade = 0.0f;
    uint8_t Outcode = 0;
    float U = 0.0f;
    float V = 0.0f;
};

// One section's clipping: the work vertices (the mesh's first, then those
// made by clipping, in one numbering) and the footprint it produces.
class FProjectorClipper
{
public:
    FProjectorClipper(float InNear, float InFar) : Near(InNear), Far(InFar) {}

    // Adds a work vertex (its outcode computed); answers its number.
    int32_t AddVertex(const FProjectorWorkVertex& Vertex);
    // The vertex where the edge A-B crosses the plane of Bit; answers its number.
    int32_t ClipEdge(int32_t A, int32_t B, uint8_t Bit);
    // Appends the fan of what is left of the triangle inside all six planes.
    void ClipTriangle(int32_t A, int32_t B, int32_t C);
    // Appends the triangle as it is (when not clipping).
    void AddTriangle(int32_t A, int32_t B, int32_t C);

    // The footprint: its vertices in first-use order and 16-bit indices.
    TArray<int32_t> FootprintVertices; // work vertex numbers
    TArray<uint16_t> FootprintIndices;
    TArray<FProjectorWorkVertex> Vertices;
    // Set when the section reached MaxFootprintVertices (logged once).
    bool Full = false;
    // The largest polygon a clip produced (for the buffer bound).
    int32_t LargestPolygon = 0;

private:
    float PlaneDistance(const FProjectorWorkVertex& V, uint8_t Bit) const;
    bool MapVertex(int32_t Work, uint16_t& Out);

    float Near;
    float Far;
    TArray<int32_t> OutputIndex; // per work vertex: its footprint index + 1, 0 when not yet used
};
