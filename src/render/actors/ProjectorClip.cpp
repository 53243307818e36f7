/*
 * Cuts mesh triangles down to the part inside a projector's volume and gathers the result as an
 * indexed footprint. AddVertex stores work vertices with their outcodes; ClipTriangle then takes a
 * triangle through the six planes, ClipEdge appending a work vertex at each crossing, and hands
 * the polygon left over to AddTriangle as a fan. AddTriangle numbers footprint vertices through
 * MapVertex. Triangles name their corners by number, so the vertices must be added first.
 */
#include "render/actors/ProjectorClip.h"

#include "core/LogOutput.h"

#include <cmath>

namespace
{
// Sutherland-Hodgman buffers: a triangle gains at most one vertex per plane.
constexpr int32_t ClipBufferSize = 16;
constexpr float InvSqrt2 = 0.70710678f;
} // namespace

// Each test is a negated inside test, so a NaN coordinate counts as outside. With the tolerance, X
// = -0.0005 is still inside, while X = -0.01 sets PO_Left.
uint8_t ComputeProjectorOutcode(float X, float Y, float W, float Near, float Far)
{
    uint8_t Code = 0;
    if (!(X >= -ProjectorClipTolerance))
        Code |= PO_Left;
    if (!(X <= W + ProjectorClipTolerance))
        Code |= PO_Right;
    if (!(Y >= -ProjectorClipTolerance))
        Code |= PO_Top;
    if (!(Y <= W + ProjectorClipTolerance))
        Code |= PO_Bottom;
    if (!(W >= Near - ProjectorClipTolerance))
        Code |= PO_Near;
    if (!(W <= Far + ProjectorClipTolerance))
        Code |= PO_Far;
    return Code;
}

int32_t FProjectorClipper::AddVertex(const FProjectorWorkVertex& Vertex)
{
    FProjectorWorkVertex Copy = Vertex;
    Copy.Outcode = ComputeProjectorOutcode(Copy.X, Copy.Y, Copy.W, Near, Far);
    // OutputIndex grows in step with Vertices, so one number indexes both.
    OutputIndex.AddItem(0);
    return Vertices.AddItem(Copy);
}

// Positive inside the plane, negative outside. The factor on the slanted planes x = w and y = w
// makes the value a true distance; it cancels out in ClipEdge's ratio.
float FProjectorClipper::PlaneDistance(const FProjectorWorkVertex& V, uint8_t Bit) const
{
    switch (Bit)
    {
    case PO_Left: return V.X;
    case PO_Right: return (V.W - V.X) * InvSqrt2;
    case PO_Top: return V.Y;
    case PO_Bottom: return (V.W - V.Y) * InvSqrt2;
    case PO_Near: return V.W - Near;
    default: return Far - V.W;
    }
}

int32_t FProjectorClipper::ClipEdge(int32_t A, int32_t B, uint8_t Bit)
{
    const FProjectorWorkVertex Va = Vertices[A];
    const FProjectorWorkVertex Vb = Vertices[B];
    const float Da = PlaneDistance(Va, Bit);
    const float Db = PlaneDistance(Vb, Bit);
    const float Denominator = Da - Db;
    // T is the fraction of the way from A to B: distances 3 and -1 give 3 / 4 = 0.75. Equal
    // distances take T = 0, which is A itself, instead of dividing by zero.
    const float T = Denominator != 0.0f ? Da / Denominator : 0.0f;
    auto Lerp = [T](float P, float Q) { return P + T * (Q - P); };
    FProjectorWorkVertex New;
    New.Position = Va.Position + (Vb.Position - Va.Position) * T;
    New.Normal = Va.Normal + (Vb.Normal - Va.Normal) * T;
    New.X = Lerp(Va.X, Vb.X);
    New.Y = Lerp(Va.Y, Vb.Y);
    New.W = Lerp(Va.W, Vb.W);
    New.Fade = Lerp(Va.Fade, Vb.Fade);
    New.U = Lerp(Va.U, Vb.U);
    New.V = Lerp(Va.V, Vb.V);
    return AddVertex(New);
}

bool FProjectorClipper::MapVertex(int32_t Work, uint16_t& Out)
{
    if (OutputIndex[Work] == 0)
    {
        // The highest index handed out is 65,534, so the 16-bit cast below never wraps.
        if (FootprintVertices.Num() >= MaxFootprintVertices)
        {
            if (!Full)
                FLogOutput::WriteFormatted(GLogOutput,
                                           u"Projector footprint of a mesh section stops at %i vertices",
                                           MaxFootprintVertices);
            Full = true;
            return false;
        }
        OutputIndex[Work] = FootprintVertices.AddItem(Work) + 1;
    }
    Out = uint16_t(OutputIndex[Work] - 1);
    return true;
}

void FProjectorClipper::AddTriangle(int32_t A, int32_t B, int32_t C)
{
    uint16_t I[3];
    // All three corners are mapped before an index is appended, so reaching the limit midway
    // leaves no partial triangle in FootprintIndices.
    if (Full || !MapVertex(A, I[0]) || !MapVertex(B, I[1]) || !MapVertex(C, I[2]))
        return;
    for (uint16_t Index : I)
        FootprintIndices.AddItem(Index);
}

void FProjectorClipper::ClipTriangle(int32_t A, int32_t B, int32_t C)
{
    // Corners that share an outside plane leave nothing to draw: 0x01, 0x01 and 0x11 share
    // PO_Left. Codes 0x01, 0x02 and 0x04 share none, so that triangle must go through the planes.
    if (Vertices[A].Outcode & Vertices[B].Outcode & Vertices[C].Outcode)
        return;
    int32_t Buffers[2][ClipBufferSize];
    int32_t Counts[2] = {3, 0};
    Buffers[0][0] = A;
    Buffers[0][1] = B;
    Buffers[0][2] = C;
    int32_t Current = 0;
    for (int32_t Plane = 0; Plane < 6 && Counts[Current] > 0; ++Plane)
    {
        const uint8_t Bit = uint8_t(1 << Plane);
        const int32_t* In = Buffers[Current];
        int32_t* Out = Buffers[1 - Current];
        int32_t N = 0;
        for (int32_t I = 0; I < Counts[Current]; ++I)
        {
            // The edge runs from the previous vertex to this one; at I = 0 it wraps to the last
            // vertex and closes the polygon.
            const int32_t P = In[(I + Counts[Current] - 1) % Counts[Current]];
            const int32_t Q = In[I];
            const bool POut = (Vertices[P].Outcode & Bit) != 0;
            const bool QOut = (Vertices[Q].Outcode & Bit) != 0;
            // Each plane adds at most one vertex to a convex polygon: the
            // buffers hold nine at most and never fill.
            if (POut && !QOut)
            {
                Out[N++] = ClipEdge(P, Q, Bit);
                Out[N++] = Q;
            }
            else if (!POut && QOut)
                Out[N++] = ClipEdge(P, Q, Bit);
            else if (!POut && !QOut)
                Out[N++] = Q;
            if (N > ClipBufferSize - 2)
                break;
        }
        Counts[1 - Current] = N;
        Current = 1 - Current;
    }
    const int32_t Count = Counts[Current];
    LargestPolygon = Count > LargestPolygon ? Count : LargestPolygon;
    const int32_t* Polygon = Buffers[Current];
    for (int32_t I = 2; I < Count; ++I)
        AddTriangle(Polygon[0], Polygon[I - 1], Polygon[I]);
}
