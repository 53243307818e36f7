// Convex volume tests, polygon clipping and occluder volumes.

#include "render_base/scene/PlaneVolume.h"

#include "core/math/ConvexVolume.h"
#include "core/math/Matrix.h"

#include <cmath>
#include <cstring>

bool FPlaneVolume::AddPlane(const FPlane& Plane)
{
    // A full volume refuses the plane and stays as it was. Fewer planes make a volume larger, so
    // tests against it then reject less.
    if (NumPlanes >= MaxVolumePlanes)
        return false;
    Planes[NumPlanes++] = Plane;
    return true;
}

int32_t FPlaneVolume::SphereCheck(const FVector& Centre, float Radius) const
{
    int32_t Result = VC_Inside;
    for (int32_t I = 0; I < NumPlanes; ++I)
    {
        const float D = Planes[I].PlaneDot(Centre);
        // D is the signed distance, positive outside. With radius 10, -12 is inside this plane, 3
        // crosses it and 11 is outside. A crossing can't end the loop, because a later plane may
        // still put the sphere outside.
        if (D > -Radius)
        {
            if (D > Radius)
                return VC_Outside;
            Result = VC_Crossing;
        }
    }
    return Result;
}

void InitPolygon(FScenePolygon& Polygon)
{
    Polygon = FScenePolygon();
}

void CopyScenePolygon(FScenePolygon& Destination, const FScenePolygon& Source)
{
    Destination = Source;
}

int32_t SplitPolygonByPlane(const FPlane& Plane, const FScenePolygon& Polygon, FScenePolygon* Front,
                            FScenePolygon* Back)
{
    const int32_t Count = Polygon.NumVertices < MaxPolygonVertices ? Polygon.NumVertices : MaxPolygonVertices;
    float Distance[MaxPolygonVertices];
    bool SomethingFront = false, SomethingBack = false;
    for (int32_t I = 0; I < Count; ++I)
    {
        Distance[I] = Plane.PlaneDot(Polygon.Vertices[I]);
        SomethingFront |= Distance[I] > 0.25f;
        SomethingBack |= Distance[I] < -0.25f;
    }
    // Vertices within 0.25 of the plane set neither flag, so a polygon that barely pokes through
    // is not split. Distances of 5 and -0.1 give SP_Front.
    if (!SomethingFront)
        return SomethingBack ? SP_Back : SP_Coplanar;
    if (!SomethingBack)
        return SP_Front;
    // Without both outputs the call just classifies. The whole polygon is copied first so that
    // normal, texture vectors, links and flags carry over to both halves; the vertices are then
    // rewritten.
    if (Front && Back)
    {
        *Front = Polygon;
        *Back = Polygon;
        int32_t FrontCount = 0, BackCount = 0;
        auto Add = [](FScenePolygon& Out, int32_t& N, const FVector& V)
        {
            if (N < MaxPolygonVertices)
                Out.Vertices[N++] = V;
        };
        for (int32_t I = 0, J = Count - 1; I < Count; J = I++)
        {
            // The edge from vertex J to vertex I.
            const bool JFront = Distance[J] >= 0.0f, IFront = Distance[I] >= 0.0f;
            // Sides are taken by sign here, with 0 counted as front, so each vertex goes to
            // exactly one half. The cut point is added to both halves before vertex I, which keeps
            // the winding order.
            if (JFront != IFront)
            {
                const float T = Distance[J] / (Distance[J] - Distance[I]);
                const FVector Cut = Polygon.Vertices[J] + (Polygon.Vertices[I] - Polygon.Vertices[J]) * T;
                Add(*Front, FrontCount, Cut);
                Add(*Back, BackCount, Cut);
            }
            if (IFront)
                Add(*Front, FrontCount, Polygon.Vertices[I]);
            else
                Add(*Back, BackCount, Polygon.Vertices[I]);
        }
        Front->NumVertices = uint16_t(FrontCount);
        Back->NumVertices = uint16_t(BackCount);
    }
    return SP_Split;
}

FScenePolygon ClipPolygonToVolume(const FPlaneVolume& Volume, const FScenePolygon& Polygon)
{
    FScenePolygon Work = Polygon;
    for (int32_t P = 0; P < Volume.NumPlanes && Work.NumVertices > 0; ++P)
    {
        // Volume planes face outward. Reversing one makes its front the inside, so Front is the
        // part to keep and SP_Back means wholly outside. SP_Front and SP_Coplanar leave Work
        // unchanged.
        const FPlane Reversed(-Volume.Planes[P].X, -Volume.Planes[P].Y, -Volume.Planes[P].Z, -Volume.Planes[P].W);
        if (Work.NumVertices < 14)
        {
            FScenePolygon Front, Back;
            const int32_t Result = SplitPolygonByPlane(Reversed, Work, &Front, &Back);
            if (Result == SP_Back)
                Work.NumVertices = 0;
            else if (Result == SP_Split)
                Work = Front;
        }
        else if (SplitPolygonByPlane(Reversed, Work, nullptr, nullptr) == SP_Back)
            Work.NumVertices = 0;
    }
    // Weld vertices that lie within sqrt(0.001) of the last one kept.
    if (Work.NumVertices > 0)
    {
        // Each vertex is compared with the last kept one, not its direct neighbour, so a run of
        // tiny steps collapses until it adds up to enough distance. The write index never passes
        // the read index, so packing in place works.
        int32_t Kept = 1;
        for (int32_t I = 1; I < Work.NumVertices && I < MaxPolygonVertices; ++I)
            if ((Work.Vertices[I] - Work.Vertices[Kept - 1]).SizeSquared() > 0.001f)
                Work.Vertices[Kept++] = Work.Vertices[I];
        // Closes the loop by dropping a last vertex that meets the first. At least one vertex
        // remains, so a polygon that was not clipped away stays non-empty.
        if (Kept >= 2 && (Work.Vertices[Kept - 1] - Work.Vertices[0]).SizeSquared() <= 0.001f)
            --Kept;
        Work.NumVertices = uint16_t(Kept);
    }
    return Work;
}

bool BoxFacesVisibleThroughVolume(const FConvexVolume& Box, const FPlaneVolume& Volume)
{
    for (int32_t Face = 0; Face < 6; ++Face)
    {
        FScenePolygon Polygon;
        for (int32_t C = 0; C < 4; ++C)
            Polygon.Vertices[C] = Box.Corners[kConvexVolumeFaces[Face][C]];
        Polygon.NumVertices = 4;
        Polygon.Normal = Box.Planes[Face];
        Polygon.Base = Polygon.Vertices[0];
        if (ClipPolygonToVolume(Volume, Polygon).NumVertices >= 1)
            return true;
    }
    return false;
}

FPlaneVolume BuildOccluderVolume(const FVector& Eye, const FOccluderHull& Hull, const FMatrix& LocalToWorld)
{
    FPlaneVolume Volume;
    const FMatrix Cofactors = LocalToWorld.AffineInverse();
    // A scratch side per face: the eye's distance in front of it.
    float SideStorage[64];
    float* Side = Hull.NumFaces <= 64 ? SideStorage : new float[size_t(Hull.NumFaces)];
    for (int32_t F = 0; F < Hull.NumFaces; ++F)
    {
        Side[F] = 0.0f;
        // Once the volume is full, the remaining sides stay 0 and the edge loop below does not
        // start, so no edge is judged by them.
        if (Volume.NumPlanes >= MaxVolumePlanes)
            continue;
        const FPlane World = TransformNormalSafe(LocalToWorld, Hull.Faces[F].Plane, Cofactors);
        Side[F] = World.PlaneDot(Eye);
        // The eye is in front of this face, so hidden points lie behind it, which is the inside of
        // its outward plane.
        if (Side[F] > 0.0f)
            Volume.AddPlane(World);
    }
    for (int32_t E = 0; E < Hull.NumEdges && Volume.NumPlanes < MaxVolumePlanes; ++E)
    {
        const FOccluderEdge& Edge = Hull.Edges[E];
        const int32_t A = Edge.Faces[0], B = Edge.Faces[1];
        if (A < 0 || B < 0 || A >= Hull.NumFaces || B >= Hull.NumFaces)
            continue;
        // With one neighbour facing the eye and the other not, the edge lies on the outline. Two
        // equal sides mean an edge within the front or the back.
        if ((Side[A] > 0.0f) == (Side[B] > 0.0f))
            continue; // not a silhouette edge
        const FOccluderFace& Face = Hull.Faces[A];
        // The edge's vertex numbers index the vertex list of face A, not a list shared by the
        // hull.
        if (Edge.Vertices[0] < 0 || Edge.Vertices[1] < 0 || Edge.Vertices[0] >= Face.NumVertices ||
            Edge.Vertices[1] >= Face.NumVertices)
            continue;
        const FVector P0 = LocalToWorld.TransformPoint(Face.Vertices[Edge.Vertices[0]]);
        const FVector P1 = LocalToWorld.TransformPoint(Face.Vertices[Edge.Vertices[1]]);
        FVector Normal = (P0 - Eye) ^ (P1 - Eye);
        const float Length = Normal.Length();
        // An eye in line with the edge spans no plane with it, and dividing by 0 would spoil the
        // normal.
        if (Length <= 0.0f)
            continue;
        Normal /= Length;
        // Oriented so that the front face's side of the edge is inside.
        if (Side[A] <= 0.0f)
            Normal = -Normal;
        // The plane passes through the eye, so its W is the normal's dot product with the eye.
        Volume.AddPlane(FPlane(Normal, Normal | Eye));
    }
    if (Side != SideStorage)
        delete[] Side;
    return Volume;
}
