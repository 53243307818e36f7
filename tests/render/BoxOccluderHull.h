#pragma once
// The occluder hull of an axis-aligned box of half sizes (X, Y, Z) around
// the local origin: six faces of four corners each, and the twelve edges
// joining them. Tests and the world-render benchmark give it to occluder
// actors.

#include "engine/actor/OccluderHull.h"

struct FBoxOccluderHull
{
    FBoxOccluderHull(float X, float Y, float Z)
    {
        FVector Corners[8];
        for (int32_t I = 0; I < 8; ++I)
            Corners[I] = FVector(I & 1 ? X : -X, I & 2 ? Y : -Y, I & 4 ? Z : -Z);
        const int32_t Table[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
        const FPlane Planes[6] = {FPlane(1, 0, 0, X),  FPlane(-1, 0, 0, X), FPlane(0, 1, 0, Y),
                                  FPlane(0, -1, 0, Y), FPlane(0, 0, 1, Z),  FPlane(0, 0, -1, Z)};
        for (int32_t F = 0; F < 6; ++F)
        {
            for (int32_t V = 0; V < 4; ++V)
                FaceVertices[F][V] = Corners[Table[F][V]];
            Faces[F] = FOccluderFace{Planes[F], FaceVertices[F], 4};
        }
        // Every edge of every face that borders a face after it.
        int32_t Count = 0;
        for (int32_t F = 0; F < 6; ++F)
            for (int32_t V = 0; V < 4; ++V)
            {
                const int32_t A = Table[F][V], B = Table[F][(V + 1) % 4];
                for (int32_t G = F + 1; G < 6; ++G)
                    for (int32_t W = 0; W < 4; ++W)
                        if (Table[G][W] == B && Table[G][(W + 1) % 4] == A)
                            Edges[Count++] = FOccluderEdge{{F, G}, {V, (V + 1) % 4}};
            }
        Hull = FOccluderHull{Faces, 6, Edges, Count};
    }
    FBoxOccluderHull(const FBoxOccluderHull&) = delete;
    FBoxOccluderHull& operator=(const FBoxOccluderHull&) = delete;

    FVector FaceVertices[6][4];
    FOccluderFace Faces[6];
    FOccluderEdge Edges[12];
    FOccluderHull Hull;
};
