// The static mesh build: source triangles to welded render vertices,
// sections, optimised indices, bounds and the two collision sets.
//
// Vertex welding and corner smoothing take the first match in index order,
// as a scan over every vertex (or triangle) found so far would; a grid of
// cells much larger than the weld tolerance finds the candidates, so the
// build is no longer quadratic in the triangle count.
//
// What 16-bit indices cannot hold is refused with a clear error instead of
// wrapping: more than 65,536 vertices in a set, more than 32,767 collision
// triangles, a section over 65,535 triangles or indices past 65,535, a
// material index outside Materials or more than eight texture coordinate
// channels. A refused build leaves the derived data empty.

#include "mesh_anim/static_mesh/StaticMesh.h"

#include "core/LogOutput.h"
#include "core/StringFormat.h"
#include "mesh_anim/static_mesh/CollisionTree.h"
#include "object/objects/ObjectLog.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <unordered_map>
#include <vector>

namespace
{
// Applied to each axis on its own, so two points 0.007 apart on X, Y and Z alike still weld. It
// must stay far below the 0.5 unit cell size of FPositionGrid, or the 27 cells visited would no
// longer hold every match.
constexpr float PositionTolerance = 0.008f;
constexpr float NormalTolerance = 0.00008f;
constexpr float UVTolerance = 1.0f / 1024.0f;
// Indices are stored as uint16_t, so 65,536 vertices give a highest index of 65,535, the last
// value that fits.
constexpr int32_t MaxSetVertices = 65536;

// Written as a negated greater-than: a difference equal to the tolerance passes, and so does a NaN
// difference, because every comparison with NaN is false.
bool Within(float A, float B, float Tolerance)
{
    return !(std::fabs(A - B) > Tolerance);
}

bool SamePosition(const FVector& A, const FVector& B)
{
    return Within(A.X, B.X, PositionTolerance) && Within(A.Y, B.Y, PositionTolerance) &&
           Within(A.Z, B.Z, PositionTolerance);
}

bool SameNormal(const FVector& A, const FVector& B)
{
    return Within(A.X, B.X, NormalTolerance) && Within(A.Y, B.Y, NormalTolerance) && Within(A.Z, B.Z, NormalTolerance);
}

// The fourth component is compared with a tolerance of 1, so values of 1 and -1 (2 apart) keep two
// corners separate, while small deviations do not.
bool SameTangent(const float (&A)[4], const float (&B)[4])
{
    return Within(A[0], B[0], NormalTolerance) && Within(A[1], B[1], NormalTolerance) &&
           Within(A[2], B[2], NormalTolerance) && Within(A[3], B[3], 1.0f);
}

// The operand order fixes which side the normal points to: corners (0,0,0), (1,0,0), (0,1,0) give
// (0,0,-1). Swapping the operands would flip the collision planes and the smoothed normals alike.
// A triangle without area gives a null vector, which both build passes test for before they make a
// record.
FVector FaceNormal(const FVector& P0, const FVector& P1, const FVector& P2)
{
    return ((P2 - P0) ^ (P1 - P0)).NormalOrZero();
}

// Items filed by position in cells of 0.5 units; a query visits the 27 cells
// around a point, which hold everything within the weld tolerance.
class FPositionGrid
{
public:
    void Add(const FVector& P, int32_t Item) { Cells[Key(Cell(P.X), Cell(P.Y), Cell(P.Z))].push_back(Item); }

    // The cells are only a coarse filter: Visit also receives items beyond the weld tolerance, in
    // no useful order, and can receive the same item more than once. Callers therefore compare
    // positions themselves and must cope with repeats.
    template <class Fn>
    void ForNear(const FVector& P, Fn&& Visit) const
    {
        const int64_t X = Cell(P.X), Y = Cell(P.Y), Z = Cell(P.Z);
        for (int64_t DX = -1; DX <= 1; ++DX)
            for (int64_t DY = -1; DY <= 1; ++DY)
                for (int64_t DZ = -1; DZ <= 1; ++DZ)
                {
                    const auto Found = Cells.find(Key(X + DX, Y + DY, Z + DZ));
                    if (Found != Cells.end())
                        for (const int32_t Item : Found->second)
                            Visit(Item);
                }
    }

private:
    static int64_t Cell(float V)
    {
        // Floor rather than truncation keeps the cells equally wide across zero: 1.3 goes to cell
        // 2, 0.2 to cell 0 and -0.2 to cell -1.
        const double C = std::floor(double(V) * 2.0);
        // The clamp keeps the conversion to an integer defined for huge, infinite and NaN input.
        // Coordinates beyond 500,000 units share the outermost cell, which costs more comparisons
        // there but loses no match.
        return int64_t(std::fmax(-1.0e6, std::fmin(1.0e6, C)));
    }
    static int64_t Key(int64_t X, int64_t Y, int64_t Z)
    {
        return ((X + (1 << 21)) << 42) | ((Y + (1 << 21)) << 21) | (Z + (1 << 21));
    }
    std::unordered_map<int64_t, std::vector<int32_t>> Cells;
};

// Smoothed corner normals: for corner K of triangle I, the sum of the face
// normals of every triangle (in order) with a corner at that place that
// shares a smoothing group with I (or is I), normalised when long enough.
class FCornerSmoother
{
public:
    // Files each triangle under all three of its corners. The triangles and normals are held by
    // reference, so both must outlive the smoother, and the normals must have one entry per
    // triangle, degenerate ones included.
    FCornerSmoother(const TArray<FStaticMeshSourceTriangle>& InTriangles, const std::vector<FVector>& InNormals,
                    bool InUseGroups)
        : Triangles(InTriangles), Normals(InNormals), UseGroups(InUseGroups)
    {
        for (int32_t T = 0; T < Triangles.Num(); ++T)
            for (const FVector& Corner : Triangles[T].Vertices)
                Grid.Add(Corner, T);
    }

    // Collects the matching triangles through the grid, then sums their face normals. The triangle
    // itself is always among them, so the sum has at least its own face normal.
    FVector CornerNormal(int32_t I, int32_t K)
    {
        const FVector& Corner = Triangles[I].Vertices[K];
        Found.clear();
        Grid.ForNear(Corner,
                     [&](int32_t T)
                     {
                         // A triangle whose mask is 0 shares no bit with another, so its corners
                         // keep its own face normal and it stays flat shaded. Without UseGroups
                         // every triangle that touches the corner counts.
                         if (UseGroups && T != I && !(Triangles[I].SmoothingMask & Triangles[T].SmoothingMask))
                             return;
                         for (const FVector& Other : Triangles[T].Vertices)
                             if (SamePosition(Other, Corner))
                             {
                                 Found.push_back(T);
                                 return;
                             }
                     });
        // Sorting makes the floating-point sum independent of the order in which the grid yields
        // its cells. Removing repeats matters because a triangle is filed once per corner and
        // would otherwise weigh in several times.
        std::sort(Found.begin(), Found.end());
        Found.erase(std::unique(Found.begin(), Found.end()), Found.end());
        FVector Sum;
        for (const int32_t T : Found)
            Sum += Normals[size_t(T)];
        // Opposing faces can cancel out to a sum too short to normalise, so callers cannot rely on
        // a unit length result.
        Sum.NormalizeIfLong();
        return Sum;
    }

private:
    const TArray<FStaticMeshSourceTriangle>& Triangles;
    const std::vector<FVector>& Normals;
    bool UseGroups;
    FPositionGrid Grid;
    std::vector<int32_t> Found;
};

// One collision record of the build.
struct FBuildRecord
{
    FVector Normal;
    float W = 0.0f;
    uint16_t Indices[3] = {0, 0, 0};
    int16_t MaterialIndex = -1;
};

// Runs one build of one mesh and is then discarded: the grids, section lists and records only
// grow, so a second Run on the same object would mix old indices with new vertices. The passes
// hand over through these members, with vertex indices in the lists and records referring to the
// mesh arrays filled alongside.
class FMeshBuilder
{
public:
    FMeshBuilder(UStaticMesh& InMesh, FString& InError) : Mesh(InMesh), Error(InError)
    {
        Mesh.WritePathName(nullptr, Path, 512);
    }

    bool Run()
    {
        FFeedbackOutput* Feedback = GWarningOutput;
        if (Feedback)
            Feedback->BeginSlowTask(*FString::FromFormat(u"(%s) Building", Path));
        // The passes append to the mesh arrays, so these must start empty. The source arrays are
        // loaded before the first pass reads them.
        Mesh.EmptyDerivedData();
        Mesh.SourceTriangles.LoadDeferred();
        Mesh.CollisionSourceTriangles.LoadDeferred();
        // The order is fixed: Optimise needs the section lists of BuildVisual and the vertices of
        // both sets for the bounds, and BuildTrees needs those bounds. The first pass to fail
        // stops the chain, and the partial arrays are emptied below.
        const bool Done = BuildVisual() && BuildCollision() && Optimise() && BuildTrees();
        if (!Done)
            Mesh.EmptyDerivedData();
        if (Feedback)
            Feedback->EndSlowTask();
        return Done;
    }

private:
    // Always returns false, so a pass can format its message and leave with a single return
    // statement.
    bool Fail(const char16_t* Format, ...)
    {
        va_list Args;
        va_start(Args, Format);
        Error = FormatToString(Format, Args);
        va_end(Args);
        return false;
    }

    void Progress(int32_t Done, int32_t Total, const char16_t* Step)
    {
        // Reports only when the count is a multiple of 1024 (0, 1024, 2048), which keeps the
        // output calls rare in the triangle loops. Path fills the %s of the step text.
        if (GWarningOutput && (Done & 1023) == 0)
            GWarningOutput->ShowProgress(Done, Total, Step, Path);
    }

    // Returns the lowest-numbered vertex that matches in position, normal, tangent, colour and the
    // caller's texture coordinates, or appends a new one. Only the first NumUVs channels are
    // compared, so a triangle with fewer channels can share a vertex that has more.
    int32_t FindOrAddRenderVertex(const FVector& P, const FVector& N, const float (&T)[4], FColor C, const FMeshUV* UVs,
                                  int32_t NumUVs)
    {
        int32_t Best = -1;
        const TArray<FStaticMeshRenderVertex>& Vertices = Mesh.RenderVertices.Vertices;
        RenderGrid.ForNear(P,
                           [&](int32_t V)
                           {
                               // The grid does not visit vertices in index order, so a later visit
                               // may still find a lower index. Anything at or above the current
                               // best can be skipped before the costly comparison.
                               if (Best >= 0 && V >= Best)
                                   return;
                               const FStaticMeshRenderVertex& Vertex = Vertices[V];
                               if (!SamePosition(Vertex.Position, P) || !SameNormal(Vertex.Normal, N) ||
                                   !SameTangent(Vertex.Tangent, T) || !(Mesh.VertexColors.Colors[V] == C))
                                   return;
                               for (int32_t K = 0; K < NumUVs; ++K)
                               {
                                   const FMeshUV& Stored = Mesh.TexCoordStreams[K].UVs[V];
                                   if (!Within(Stored.U, UVs[K].U, UVTolerance) ||
                                       !Within(Stored.V, UVs[K].V, UVTolerance))
                                       return;
                               }
                               Best = V;
                           });
        if (Best >= 0)
            return Best;
        FStaticMeshRenderVertex Vertex;
        Vertex.Position = P;
        Vertex.Normal = N;
        for (int32_t K = 0; K < 4; ++K)
            Vertex.Tangent[K] = T[K];
        // Vertices, colours, alphas and every coordinate stream are parallel arrays addressed by
        // this one index, so each must receive exactly one item here.
        const int32_t Index = Mesh.RenderVertices.Vertices.AddItem(Vertex);
        Mesh.VertexColors.Colors.AddItem(C);
        FColor Alpha = C;
        // Only the alpha of the source colour survives in this array; the other channels are set
        // to full.
        Alpha.R = Alpha.G = Alpha.B = 255;
        Mesh.VertexAlphas.Colors.AddItem(Alpha);
        // Streams beyond this triangle's channels receive (0, 0), which keeps them as long as the
        // vertex array.
        for (int32_t K = 0; K < Mesh.TexCoordStreams.Num(); ++K)
            Mesh.TexCoordStreams[K].UVs.AddItem(K < NumUVs ? UVs[K] : FMeshUV());
        RenderGrid.Add(P, Index);
        return Index;
    }

    // Collision vertices are told apart by position and normal alone; colour, texture coordinates
    // and tangent play no part. As with render vertices, the lowest matching index wins.
    int32_t FindOrAddCollisionVertex(const FVector& P, const FVector& N)
    {
        int32_t Best = -1;
        const TArray<FStaticMeshRenderVertex>& Vertices = Mesh.CollisionVertices.Vertices;
        CollisionGrid.ForNear(P,
                              [&](int32_t V)
                              {
                                  if ((Best < 0 || V < Best) && SamePosition(Vertices[V].Position, P) &&
                                      SameNormal(Vertices[V].Normal, N))
                                      Best = V;
                              });
        if (Best >= 0)
            return Best;
        FStaticMeshRenderVertex Vertex;
        Vertex.Position = P;
        Vertex.Normal = N;
        const int32_t Index = Mesh.CollisionVertices.Vertices.AddItem(Vertex);
        CollisionGrid.Add(P, Index);
        return Index;
    }

    // Checks the input, prepares a section per material and all coordinate streams, then welds the
    // corners of each usable triangle into render vertices. Each surviving triangle goes both to
    // its section's index list and to the visual collision records.
    bool BuildVisual()
    {
        const TArray<FStaticMeshSourceTriangle>& Sources = Mesh.SourceTriangles;
        if (Sources.Num() > CollisionSetMaxTriangles)
            return Fail(u"%i source triangles, more than the %i a collision set can index", Sources.Num(),
                        CollisionSetMaxTriangles);
        std::vector<FVector> Normals;
        for (const FStaticMeshSourceTriangle& Triangle : Sources)
        {
            if (Triangle.NumUVs < 0 || Triangle.NumUVs > StaticMeshMaxUVChannels)
                return Fail(u"a source triangle has %i texture coordinate channels, more than %i", Triangle.NumUVs,
                            StaticMeshMaxUVChannels);
            if (Triangle.MaterialIndex < 0 || Triangle.MaterialIndex >= Mesh.Materials.Num())
                return Fail(u"a source triangle uses material %i of %i", Triangle.MaterialIndex, Mesh.Materials.Num());
            // Stored for skipped triangles too, so that Normals[I] always belongs to Sources[I].
            Normals.push_back(FaceNormal(Triangle.Vertices[0], Triangle.Vertices[1], Triangle.Vertices[2]));
        }
        // Imported normals are optional, but when present they are read at I * 3 + K, so 10
        // triangles need at least 30. Extra entries are accepted. The tangent indices below follow
        // the same rule whenever a tangent table exists.
        if (Mesh.CornerNormals.Num() && Mesh.CornerNormals.Num() < Sources.Num() * 3)
            return Fail(u"%i corner normals for %i triangles", Mesh.CornerNormals.Num(), Sources.Num());
        if (Mesh.TangentTable.Num() && Mesh.CornerTangentIndices.Num() < Sources.Num() * 3)
            return Fail(u"%i corner tangent indices for %i triangles", Mesh.CornerTangentIndices.Num(), Sources.Num());
        // One section per material, even an unused one, so a section's position equals its
        // material index. A section that gets no triangles keeps 0xFFFF as both vertex bounds,
        // since Optimise passes over it.
        for (int32_t I = 0; I < Mesh.Materials.Num(); ++I)
        {
            FStaticMeshRenderSection Section;
            Section.LowestVertex = Section.HighestVertex = 0xFFFF;
            Mesh.RenderSections.AddItem(Section);
            SectionLists.emplace_back();
        }
        // All streams must exist before the first vertex is added, because a stream created later
        // would miss the entries of earlier vertices. Triangles with 1, 3 and 2 channels lead to
        // three streams.
        for (const FStaticMeshSourceTriangle& Triangle : Sources)
            while (Mesh.TexCoordStreams.Num() < Triangle.NumUVs)
            {
                const int32_t Index = Mesh.TexCoordStreams.AddItem(FStaticMeshTexCoordStream());
                Mesh.TexCoordStreams[Index].Channel = Index;
            }

        FCornerSmoother Smoother(Sources, Normals, true);
        for (int32_t I = 0; I < Sources.Num(); ++I)
        {
            const FStaticMeshSourceTriangle& Triangle = Sources[I];
            const FVector* P = Triangle.Vertices;
            // Dropped before any vertex is created, so a collapsed triangle leaves nothing behind
            // in the render arrays. The null normal test that follows catches corners that are
            // distinct but lie on one line.
            if (SamePosition(P[0], P[1]) || SamePosition(P[0], P[2]) || SamePosition(P[1], P[2]))
                continue;
            if (Normals[size_t(I)].IsNullVector())
                continue;
            Progress(I, Sources.Num(), u"(%s) Indexing vertices...");
            int32_t Indices[3];
            for (int32_t K = 0; K < 3; ++K)
            {
                // Imported normals take precedence as a whole; smoothing is used only when the
                // mesh has none.
                const FVector N =
                    Mesh.CornerNormals.Num() ? Mesh.CornerNormals[I * 3 + K] : Smoother.CornerNormal(I, K);
                float T[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                if (Mesh.TangentTable.Num())
                {
                    const int32_t Entry = Mesh.CornerTangentIndices[I * 3 + K];
                    if (Entry < 0 || Entry >= Mesh.TangentTable.Num())
                        return Fail(u"corner %i uses tangent %i of %i", I * 3 + K, Entry, Mesh.TangentTable.Num());
                    const FPlane& Tangent = Mesh.TangentTable[Entry];
                    T[0] = Tangent.X;
                    T[1] = Tangent.Y;
                    T[2] = Tangent.Z;
                    T[3] = Tangent.W;
                }
                FMeshUV UVs[StaticMeshMaxUVChannels];
                for (int32_t C = 0; C < Triangle.NumUVs; ++C)
                    UVs[C] = Triangle.UVs[K][C];
                Indices[K] = FindOrAddRenderVertex(P[K], N, T, Triangle.Colors[K], UVs, Triangle.NumUVs);
            }
            // Tested before the indices are narrowed to 16 bits below. One triangle adds at most
            // three vertices, so the count passes the limit by no more than that before the build
            // stops.
            if (Mesh.RenderVertices.Vertices.Num() > MaxSetVertices)
                return Fail(u"more than %i render vertices", MaxSetVertices);
            // Distinct corners can still weld to one vertex: corners at X = 0 and X = 0.012 are
            // too far apart to match each other, yet both match a stored vertex at X = 0.006 if
            // their other attributes agree.
            if (Indices[0] == Indices[1] || Indices[0] == Indices[2] || Indices[1] == Indices[2])
                continue;
            FStaticMeshRenderSection& Section = Mesh.RenderSections[Triangle.MaterialIndex];
            // NumTriangles is 16 bits wide and would wrap to 0 on the next increment.
            if (Section.NumTriangles == 0xFFFF)
                return Fail(u"section %i holds more than 65535 triangles", Triangle.MaterialIndex);
            std::vector<uint16_t>& List = SectionLists[size_t(Triangle.MaterialIndex)];
            for (const int32_t Index : Indices)
                List.push_back(uint16_t(Index));
            ++Section.NumTriangles;
            // Provisional: Optimise replaces this count once the section's final index order is
            // known.
            ++Section.PrimitiveCount;
            FBuildRecord Record;
            Record.Normal = Normals[size_t(I)];
            // The plane holds the points whose dot product with the normal equals W: normal
            // (0,0,-1) through a corner at Z = 5 gives W = -5.
            Record.W = Record.Normal | P[0];
            for (int32_t K = 0; K < 3; ++K)
                Record.Indices[K] = uint16_t(Indices[K]);
            Record.MaterialIndex = int16_t(Triangle.MaterialIndex);
            VisualRecords.push_back(Record);
        }
        ++Mesh.InterleavedStream.Revision;
        ++Mesh.RenderVertices.Revision;
        ++Mesh.VertexColors.Revision;
        ++Mesh.VertexAlphas.Revision;
        for (FStaticMeshTexCoordStream& Stream : Mesh.TexCoordStreams)
            ++Stream.Revision;
        return true;
    }

    // Works like BuildVisual with looser rules: smoothing ignores the groups, a material index of
    // -1 is allowed, and corners are added before degenerate triangles are dropped. The vertices
    // of dropped triangles therefore stay in the set and count towards the bounds.
    bool BuildCollision()
    {
        const TArray<FStaticMeshSourceTriangle>& Sources = Mesh.CollisionSourceTriangles;
        if (Sources.Num() > CollisionSetMaxTriangles)
            return Fail(u"%i collision source triangles, more than the %i a collision set can index", Sources.Num(),
                        CollisionSetMaxTriangles);
        std::vector<FVector> Normals;
        for (const FStaticMeshSourceTriangle& Triangle : Sources)
            Normals.push_back(FaceNormal(Triangle.Vertices[0], Triangle.Vertices[1], Triangle.Vertices[2]));
        // Without groups, corners at the same position get the same normal and weld into one
        // vertex. A closed cube of 12 triangles ends up with 8 collision vertices, where separate
        // smoothing groups per side would give 24 in the render set.
        FCornerSmoother Smoother(Sources, Normals, false);
        for (int32_t J = 0; J < Sources.Num(); ++J)
        {
            Progress(J, Sources.Num(), u"(%s) Indexing vertices...");
            const FStaticMeshSourceTriangle& Triangle = Sources[J];
            int32_t Indices[3];
            for (int32_t K = 0; K < 3; ++K)
                Indices[K] = FindOrAddCollisionVertex(Triangle.Vertices[K], Smoother.CornerNormal(J, K));
            if (Mesh.CollisionVertices.Vertices.Num() > MaxSetVertices)
                return Fail(u"more than %i collision vertices", MaxSetVertices);
            if (Indices[0] == Indices[1] || Indices[0] == Indices[2] || Indices[1] == Indices[2])
                continue;
            if (Normals[size_t(J)].IsNullVector())
                continue;
            const int32_t Material = Triangle.MaterialIndex;
            // Reached only by triangles that passed both degenerate tests, so a bad material index
            // on a dropped triangle does not refuse the build.
            if (Material < -1 || Material >= Mesh.Materials.Num())
                return Fail(u"a collision source triangle uses material %i of %i", Material, Mesh.Materials.Num());
            FBuildRecord Record;
            Record.Normal = Normals[size_t(J)];
            Record.W = Record.Normal | Triangle.Vertices[0];
            for (int32_t K = 0; K < 3; ++K)
                Record.Indices[K] = uint16_t(Indices[K]);
            Record.MaterialIndex = int16_t(Material);
            CollisionRecords.push_back(Record);
        }
        ++Mesh.CollisionVertices.Revision;
        return true;
    }

    // Reorders each section's indices in a buffer of its own, then appends them to the shared
    // index array in section order. It finishes with the bounds, which need both vertex sets
    // complete.
    bool Optimise()
    {
        for (int32_t S = 0; S < Mesh.RenderSections.Num(); ++S)
        {
            Progress(S, Mesh.RenderSections.Num(), u"(%s) Optimizing render data...");
            std::vector<uint16_t>& List = SectionLists[size_t(S)];
            if (List.empty())
                continue;
            FStaticMeshRenderSection& Section = Mesh.RenderSections[S];
            FIndexBufferResource Buffer;
            for (const uint16_t Index : List)
                Buffer.Indices.AddItem(Index);
            // A BuildVersion of -1 selects triangle strips, where the primitive count comes from
            // the conversion. Otherwise the section stays a triangle list with three indices per
            // primitive.
            if (Mesh.BuildVersion == -1)
            {
                Section.UsesStrips = 1;
                Section.PrimitiveCount = uint16_t(Buffer.ConvertToStrip());
            }
            else
            {
                Buffer.OptimizeForCache();
                Section.PrimitiveCount = uint16_t(Buffer.Indices.Num() / 3);
            }
            const int32_t First = Mesh.RenderIndices.Indices.Num();
            // Only the start of a section must fit in 16 bits; its indices may run beyond. If the
            // sections so far hold 65,535 indices, the next can still start there, but at 65,538
            // it is refused.
            if (First > 0xFFFF)
                return Fail(u"section %i starts at index %i, past what 16 bits hold", S, First);
            Section.FirstIndex = uint16_t(First);
            uint16_t Low = 0xFFFF, High = 0;
            // The lowest and highest vertex are taken from the final indices, so they span exactly
            // what this section draws from.
            for (const uint16_t Index : Buffer.Indices)
            {
                Mesh.RenderIndices.Indices.AddItem(Index);
                Low = std::min(Low, Index);
                High = std::max(High, Index);
            }
            Section.LowestVertex = Low;
            Section.HighestVertex = High;
        }
        ++Mesh.RenderIndices.Revision;

        // The box covers render and collision vertices together, because both collision trees are
        // built against this same box.
        Mesh.BoundingBox.MakeEmpty();
        for (const FStaticMeshRenderVertex& Vertex : Mesh.RenderVertices.Vertices)
            Mesh.BoundingBox.AddPoint(Vertex.Position);
        for (const FStaticMeshRenderVertex& Vertex : Mesh.CollisionVertices.Vertices)
            Mesh.BoundingBox.AddPoint(Vertex.Position);
        const FVector Centre = (Mesh.BoundingBox.Min + Mesh.BoundingBox.Max) * 0.5f;
        // The sphere encloses the box rather than fitting the vertices: a box from (0,0,0) to
        // (2,4,4) has a diagonal of 6, giving centre (1,2,2) and radius 3.
        Mesh.BoundingSphere = FSphere(Centre, (Mesh.BoundingBox.Max - Mesh.BoundingBox.Min).Length() * 0.5f);
        return true;
    }

    // Appends one plane and one face per record, so a triangle's plane and face share the same
    // index in the two arrays.
    static void StoreRecords(const std::vector<FBuildRecord>& Records, TArray<FPlane>& Planes,
                             TArray<FCollisionFace>& Faces)
    {
        for (const FBuildRecord& Record : Records)
        {
            Planes.AddItem(FPlane(Record.Normal, Record.W));
            FCollisionFace Face;
            for (int32_t K = 0; K < 3; ++K)
                Face.Indices[K] = Record.Indices[K];
            Face.MaterialIndex = Record.MaterialIndex;
            Faces.AddItem(Face);
        }
    }

    bool BuildTrees()
    {
        // The records must be in the mesh before the tree calls, which get at the triangles
        // through the sets made from the mesh.
        StoreRecords(VisualRecords, Mesh.VisualCollisionPlanes, Mesh.VisualCollisionTriangles);
        StoreRecords(CollisionRecords, Mesh.CollisionPlanes, Mesh.CollisionFaces);
        if (GWarningOutput)
            GWarningOutput->ShowProgress(0, 1, u"(%s) Building collision BSP tree...", Path);
        FString Fault;
        if (!BuildCollisionTree(GetVisualSet(Mesh), Mesh.BoundingBox, Mesh.VisualCollisionNodes, Fault))
            return Fail(u"visual mesh: %s", *Fault);
        if (!BuildCollisionTree(GetCollisionSet(Mesh), Mesh.BoundingBox, Mesh.CollisionTree, Fault))
            return Fail(u"collision mesh: %s", *Fault);
        return true;
    }

    UStaticMesh& Mesh;
    FString& Error;
    char16_t Path[512] = {};
    // Each grid files indices into its own vertex array, so an item from one must not be used to
    // look up a vertex of the other set.
    FPositionGrid RenderGrid;
    FPositionGrid CollisionGrid;
    // Vertex indices per section, three per triangle, parallel to RenderSections; they are
    // gathered here because triangles of different materials may alternate in the source.
    std::vector<std::vector<uint16_t>> SectionLists;
    std::vector<FBuildRecord> VisualRecords;
    std::vector<FBuildRecord> CollisionRecords;
};
} // namespace

// The message is collected in a local string, so a refusal is logged even when the caller passes
// no Error. On success Error is left untouched.
bool UStaticMesh::Build(FString* Error)
{
    // The caches hold trees unpacked from the old arrays, so a query after the build must not find
    // them still filled.
    ResetCollisionWalkCaches();
    FString Fault;
    if (FMeshBuilder(*this, Fault).Run())
        return true;
    char16_t Path[512];
    ObjectWarning(NAME_Warning, u"StaticMesh %s: build refused: %s", WritePathName(nullptr, Path, 512), *Fault);
    if (Error)
        *Error = Fault;
    return false;
}

// Source triangles, materials, imported normals and tangents, and the bounds are left alone, so
// the mesh can be built again afterwards. The walk caches go as well, since they mirror the trees
// emptied here.
void UStaticMesh::EmptyDerivedData()
{
    RenderSections.Empty();
    RenderVertices.Vertices.Empty();
    VertexColors.Colors.Empty();
    VertexAlphas.Colors.Empty();
    TexCoordStreams.Empty();
    RenderIndices.Indices.Empty();
    VisualCollisionPlanes.Empty();
    VisualCollisionTriangles.Empty();
    VisualCollisionNodes.Empty();
    CollisionVertices.Vertices.Empty();
    CollisionPlanes.Empty();
    CollisionFaces.Empty();
    CollisionTree.Empty();
    ResetCollisionWalkCaches();
}
