#pragma once
// Convex volumes of the visibility code (view frustums, views through zone
// portals, occluder volumes): up to 32 outward-facing planes (a point p is
// inside a plane when N.p - W <= 0), with the tests of spheres, boxes and
// polygons against them. Not the core's box volume (FConvexVolume: eight
// corners, six inward planes and a sphere).

#include "core/math/Plane.h"
#include "core/math/Vector.h"
#include "engine/actor/OccluderHull.h"

#include <cmath>
#include <cstdint>

class AActor;
struct FWorldRenderState;

// Answers of the volume tests.
enum EVolumeCheck : int32_t
{
    VC_Inside = 1,
    VC_Outside = 2,
    VC_Crossing = 3,
};

inline constexpr int32_t MaxVolumePlanes = 32;

struct FPlaneVolume
{
    FPlane Planes[MaxVolumePlanes];
    int32_t NumPlanes = 0;

    // False when the volume is full.
    bool AddPlane(const FPlane& Plane);
    // A volume without planes holds everything.
    int32_t SphereCheck(const FVector& Centre, float Radius) const;
    // Whether the box lies wholly outside one plane (the view volumes' test:
    // inside and crossing both count as seen).
    bool BoxOutside(const FVector& Centre, const FVector& HalfExtent) const
    {
        for (int32_t I = 0; I < NumPlanes; ++I)
        {
            const FPlane& P = Planes[I];
            const float Radius =
                std::fabs(P.X * HalfExtent.X) + std::fabs(P.Y * HalfExtent.Y) + std::fabs(P.Z * HalfExtent.Z);
            if (P.PlaneDot(Centre) > Radius)
                return true;
        }
        return false;
    }
    // Inline: the world render runs it for every candidate box of a view.
    int32_t BoxCheck(const FVector& Centre, const FVector& HalfExtent) const
    {
        int32_t Result = VC_Inside;
        for (int32_t I = 0; I < NumPlanes; ++I)
        {
            const FPlane& P = Planes[I];
            const float Radius =
                std::fabs(P.X * HalfExtent.X) + std::fabs(P.Y * HalfExtent.Y) + std::fabs(P.Z * HalfExtent.Z);
            const float D = P.PlaneDot(Centre);
            if (D > -Radius)
            {
                if (D > Radius)
                    return VC_Outside;
                Result = VC_Crossing;
            }
        }
        return Result;
    }
};

// The portal polygon record of the scene code.
inline constexpr int32_t MaxPolygonVertices = 25;
struct FScenePolygon
{
    FVector Base;
    FVector Normal;
    FVector Vertices[MaxPolygonVertices];
    FVector TextureBase;
    FVector TextureU;
    FVector TextureV;
    uint8_t Reserved[24] = {};
    float LightMapScale = 32.0f;
    int32_t LinkA = -1;
    int32_t LinkB = -1;
    int32_t Extra = -1;
    uint32_t Flags = 0;
    uint16_t NumVertices = 0;
};

// Base, normal and texture vectors zero, the links -1, the light-map scale 32,
// no vertices and no flags.
void InitPolygon(FScenePolygon& Polygon);
void CopyScenePolygon(FScenePolygon& Destination, const FScenePolygon& Source);

// Results of SplitPolygonByPlane.
enum ESplitResult : int32_t
{
    SP_Coplanar = 0,
    SP_Front = 1,
    SP_Back = 2,
    SP_Split = 3,
};
// A distance above 0.25 marks something in front, below -0.25 something
// behind; a split cuts at distance 0 and fills Front and Back (when given).
int32_t SplitPolygonByPlane(const FPlane& Plane, const FScenePolygon& Polygon, FScenePolygon* Front,
                            FScenePolygon* Back);

// The part of the polygon inside the volume (a polygon of 14 or more
// vertices is only classified: dropped when wholly outside a plane, else
// whole), with vertices closer than sqrt(0.001) welded.
FScenePolygon ClipPolygonToVolume(const FPlaneVolume& Volume, const FScenePolygon& Polygon);

// Whether a face of the box volume (eight corners, six planes) keeps a
// vertex after clipping to the volume.
struct FConvexVolume;
bool BoxFacesVisibleThroughVolume(const FConvexVolume& Box, const FPlaneVolume& Volume);

// The volume of the points an occluder hides from the eye: its faces that
// look at the eye and the planes through the eye and its silhouette edges
// (at most 32 planes in all).
struct FMatrix;
FPlaneVolume BuildOccluderVolume(const FVector& Eye, const FOccluderHull& Hull, const FMatrix& LocalToWorld);
