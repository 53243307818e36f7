// The soft bodies' render meshes (a hexagonal tube for ropes, a grid for
// patches, ladders for strip doors), their line checks against the current
// shape and their triangle dump.

#include "physics/softbody/SoftBody.h"

#include "core/LogOutput.h"
#include "core/math/Geometry.h"
#include "core/math/Matrix.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/render/PhysicsMeshSource.h"
#include "physics/softbody/SoftBodyActor.h"
#include "render_base/canvas/LineBatch.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/resources/RenderResource.h"

#include <cmath>
#include <cstring>

namespace
{
// Builds the triangles a soft body is drawn with, tests lines against its current shape and writes
// that shape out as text. Drawing stamps the render time, which IsStepping reads to decide whether
// the body still simulates, then refreshes the mesh from the particles and hands it to the device
// through two small stream views. Indices are filled once and kept, while vertices are rewritten
// on each rebuild, with a revision counter for either. A line check works in the owner's space
// and, on a hit, leaves the struck particles' indices behind for BulletHit.
constexpr int32_t RopeSides = 6;
// Each ring repeats its first vertex at the end, because the seam needs one position with two U
// values: 0 on one side and the full texture scale on the other.
constexpr int32_t RingVertices = RopeSides + 1;

// Callers treat a zero result as "no direction": it comes back when the cross product is shorter
// than 1e-4, from parallel or nearly zero inputs, where normalising would only amplify rounding
// noise.
FVector CrossOrZero(const FVector& A, const FVector& B)
{
    const FVector C = A ^ B;
    return C.SizeSquared() < 1e-8f ? FVector() : C.UnitCopy();
}

// V rotated by Angle radians about the unit Axis.
FVector RotateRadians(const FVector& V, const FVector& Axis, float Angle)
{
    const float C = std::cos(Angle);
    const float S = std::sin(Angle);
    // Rodrigues' rotation formula. The last term keeps the part of V that lies along the axis; it
    // vanishes when V is perpendicular to the axis, as the rope's ring vectors are.
    return V * C + (Axis ^ V) * S + Axis * ((Axis | V) * (1.0f - C));
}

// Normals of a grid of Cols x Rows vertices, Index(row, col) naming the
// particle: the normalised sum of the unit normals of the faces between
// consecutive neighbours, wound as the mesh's triangles.
template <class F>
void GridNormals(TArray<FSBRenderVertex>& Vertices, const TArray<FSBParticle>& Particles, int32_t Rows, int32_t Cols,
                 F&& Index)
{
    for (int32_t I = 0; I < Rows; ++I)
        for (int32_t J = 0; J < Cols; ++J)
        {
            const int32_t Self = Index(I, J);
            const FVector P = Particles[Self].Position;
            // Gives the offset from this vertex to a neighbour. Off the grid it clears Ok and does
            // not call Index, so no particle outside the grid is read.
            auto At = [&](int32_t R, int32_t C, bool& Ok) {
                Ok = R >= 0 && R < Rows && C >= 0 && C < Cols;
                return Ok ? Particles[Index(R, C)].Position - P : FVector();
            };
            bool HasRight, HasUp, HasLeft, HasDown;
            const FVector Right = At(I, J + 1, HasRight);
            const FVector Up = At(I - 1, J, HasUp);
            const FVector Left = At(I, J - 1, HasLeft);
            const FVector Down = At(I + 1, J, HasDown);
            FVector Sum;
            // The neighbours are taken in turn around the vertex, so the cross products of a flat
            // grid agree in sign. With Down (0,0,-1), Right (1,0,0) and Up (0,0,1), both
            // Down^Right and Right^Up give (0,-1,0). A corner vertex sums one face, an edge vertex
            // two and an inner one four.
            if (HasDown && HasRight)
                Sum += CrossOrZero(Down, Right);
            if (HasRight && HasUp)
                Sum += CrossOrZero(Right, Up);
            if (HasUp && HasLeft)
                Sum += CrossOrZero(Up, Left);
            if (HasLeft && HasDown)
                Sum += CrossOrZero(Left, Down);
            // The normal is stored under the particle's own index, so the vertex array must
            // already be sized and laid out like the particles.
            Vertices[Self].Normal = Sum.NormalOrZero();
        }
}

void WriteTriangle(const FMatrix& ToWorld, const FVector& A, const FVector& B, const FVector& C)
{
    const FVector WA = ToWorld.TransformPoint(A);
    const FVector WB = ToWorld.TransformPoint(B);
    const FVector WC = ToWorld.TransformPoint(C);
    // One line holds the three corners in world space. Y is negated, which mirrors the shape and
    // so flips the handedness of the written coordinates.
    FLogOutput::WriteFormatted(GLogOutput, u"%f %f %f %f %f %f %f %f %f\n", double(WA.X), double(-WA.Y), double(WA.Z),
                               double(WB.X), double(-WB.Y), double(WB.Z), double(WC.X), double(-WC.Y), double(WC.Z));
}
} // namespace

// ---------------------------------------------------------------------------
// Drawing and line checks shared by the shapes.

void UESoftBody::Render()
{
    ULevel* Level = Owner ? Owner->OwningLevel : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    // IsStepping compares this stamp with the level time, so a body that is no longer drawn stops
    // simulating after FreezeDelay. Without a level info the stamp is 0, matching what LevelTimeOf
    // returns then.
    LastRenderTime = Info ? Info->TimeSeconds : 0.0f;
}

// Returns 1 for a miss and 0 for a hit, and End comes before Start in the parameters. The trace is
// moved into the owner's space, rejected cheaply against the bounding box and only then passed to
// the shape's own LineCheckLocal.
int32_t UESoftBody::LineCheck(FCheckHit& Hit, AActor*, const FVector& End, const FVector& Start, const FVector& Extent,
                              uint32_t, uint32_t)
{
    if (!Owner)
        return 1;
    const FVector LocalStart = PointToLocal(Start);
    const FVector LocalEnd = PointToLocal(End);
    const FVector Delta = LocalEnd - LocalStart;
    const float Length = Delta.Length();
    // Kept in world space and stored before the early exits below, so a trace that misses updates
    // it too.
    LastTraceDirection = (End - Start).NormalOrZero();
    // Written as a negation so that a NaN length is rejected along with zero. The divisions by
    // Length, here and in the patch's check, rely on this.
    if (BoundingBox.IsEmpty() || !(Length > 0.0f))
        return 1;
    // A component of zero gets a huge finite reciprocal instead of infinity, since zero times
    // infinity would put a NaN into the box test.
    auto Inverse = [](float V) { return V != 0.0f ? 1.0f / V : 1e30f; };
    const FVector InverseDelta(Inverse(Delta.X), Inverse(Delta.Y), Inverse(Delta.Z));
    if (!SegmentIntersectsBox(BoundingBox, LocalStart, Delta, InverseDelta))
        return 1;
    float Distance = 0.0f;
    FVector Location;
    // Reach widens the body by the owner's radius plus the trace's X extent. The rope uses it; the
    // patch tests its bare triangles and ignores it.
    if (!LineCheckLocal(LocalStart, LocalEnd, Owner->msCollision.CollisionRadius + Extent.X, Distance, Location))
        return 1;
    FMatrix ToWorld;
    AActor::BuildLocalToWorld(ToWorld, Owner, true);
    Hit.Actor = Owner;
    Hit.Location = ToWorld.TransformPoint(Location);
    // The normal simply faces back along the trace; it is not the surface normal at the contact.
    Hit.Normal = -LastTraceDirection;
    Hit.Primitive = this;
    // The clamp is needed because a rope reports the distance to a stick's midpoint, which can lie
    // past the trace's end: 110 on a trace of length 100 becomes 1.
    Hit.Time = std::fmin(std::fmax(Distance / Length, 0.0f), 1.0f);
    return 0;
}

// ---------------------------------------------------------------------------
// Rope.

void UESBRope::UpdateRenderMesh()
{
    auto* Rope = Cast<AESBRopeActor>(Owner);
    const int32_t N = Particles.Num() - 1;
    // The tube needs seven vertices per particle plus seven for each cap: 11 particles give 77 +
    // 14 = 91. Indices are stored in 16 bits, so a rope over the limit is left without a new mesh.
    if (!Rope || N < 1 || RingVertices * (N + 1) + 2 * RingVertices > FSBRenderArrays::MaxVertices)
        return;
    // First vertex of the start cap: its centre is C and its rim C+1 to C+6. The end cap follows
    // with its centre at C+7 and its rim at C+8 to C+13.
    const int32_t C = RingVertices * (N + 1);
    // Connectivity depends only on the particle count, so it is built once. Code that changes the
    // count must empty the indices, or the old ones stay in use.
    if (Mesh.Indices.Num() == 0)
    {
        auto Tri = [&](int32_t A, int32_t B, int32_t D) {
            Mesh.Indices.AddItem(uint16_t(A));
            Mesh.Indices.AddItem(uint16_t(B));
            Mesh.Indices.AddItem(uint16_t(D));
        };
        for (int32_t T = 0; T < N; ++T)
            for (int32_t J = 0; J < RopeSides; ++J)
            {
                const int32_t V = RingVertices * T + J;
                // Two triangles close the quad between ring T and the next one; for V = 0 they are
                // (0, 1, 7) and (7, 1, 8). The literals 7 and 8 are RingVertices and RingVertices
                // + 1, so they must change along with RopeSides.
                Tri(V, V + 1, V + 7);
                Tri(V + 7, V + 1, V + 8);
            }
        for (int32_t K = 0; K < RopeSides; ++K)
            Tri(C + 1 + (K + 1) % RopeSides, C + 1 + K, C);
        // Wound the opposite way to the start cap, because the two ends face in opposite
        // directions.
        for (int32_t K = 0; K < RopeSides; ++K)
            Tri(C + 8 + K, C + 8 + (K + 1) % RopeSides, C + 7);
        ++Mesh.IndexRevision;
    }
    Mesh.Vertices.Empty();
    Mesh.Vertices.AddZeroed(C + 2 * RingVertices);
    const float R = Rope->Radius;
    float Length = 0.0f;
    // Used for the first ring if its segment has no length, so that the ring still gets a frame.
    FVector Forward = UnitZ;
    FVector FirstForward, LastForward;
    for (int32_t I = 0; I <= N; ++I)
    {
        const FVector P = Particles[I].Position;
        const FVector Before = I > 0 ? (P - Particles[I - 1].Position).NormalOrZero() : FVector();
        const FVector After = I < N ? (Particles[I + 1].Position - P).NormalOrZero() : FVector();
        if (I > 0)
            Length += (P - Particles[I - 1].Position).Length();
        // End rings follow their single segment and inner rings the average of both neighbours'
        // directions. Where the rope folds straight back the average cancels to zero, and the
        // incoming direction is used instead.
        FVector Candidate = I == 0 ? After : I == N ? Before : ((Before + After) * 0.5f).NormalOrZero();
        if (Candidate.IsNullVector())
            Candidate = Before;
        if (!Candidate.IsNullVector())
            Forward = Candidate; // else the previous ring's frame stays
        if (I == 0)
            FirstForward = Forward;
        LastForward = Forward;
        // The reference axis changes to Z when the rope runs almost along X, since the cross
        // product with X would vanish there. For a rope along Z, Side is (0,0,1) ^ (1,0,0) =
        // (0,1,0).
        const FVector Side = CrossOrZero(Forward, std::fabs(Forward.X) >= 0.99f ? UnitZ : UnitX);
        // V grows with the length actually covered, not the rest length, so the texture repeats at
        // an even rate on a stretched rope: 50 units along with a TextureLengthV of 25 gives 2.
        const float V = Rope->TextureLengthV != 0.0f ? Length / Rope->TextureLengthV : 0.0f;
        for (int32_t J = 0; J < RopeSides; ++J)
        {
            // The angle step is pi/3, one sixth of a turn, and so is tied to RopeSides being 6.
            const FVector Radial = RotateRadians(Side, Forward, float(J) * 1.0471976f);
            FSBRenderVertex& Out = Mesh.Vertices[RingVertices * I + J];
            Out.Position = P + Radial * R;
            Out.Normal = Radial;
            Out.U = float(J) / float(RopeSides) * Rope->TextureScaleU;
            Out.V = V;
        }
        FSBRenderVertex& Seam = Mesh.Vertices[RingVertices * I + RopeSides];
        Seam = Mesh.Vertices[RingVertices * I];
        Seam.U = Rope->TextureScaleU;
    }
    // Caps copy the ring's vertices instead of sharing them, because their normals must point
    // along the rope while the tube's point outward.
    auto Cap = [&](int32_t Centre, int32_t Ring, int32_t Particle, const FVector& Normal) {
        FSBRenderVertex& Middle = Mesh.Vertices[Centre];
        Middle.Position = Particles[Particle].Position;
        Middle.Normal = Normal;
        Middle.U = 0.0f;
        Middle.V = Mesh.Vertices[RingVertices * Ring].V;
        for (int32_t K = 0; K < RopeSides; ++K)
        {
            FSBRenderVertex& Rim = Mesh.Vertices[Centre + 1 + K];
            Rim = Mesh.Vertices[RingVertices * Ring + K];
            Rim.Normal = Normal;
        }
    };
    Cap(C, 0, 0, -FirstForward);
    Cap(C + 7, N, N, LastForward);
    ++Mesh.VertexRevision;
    // The radius set here feeds back into LineCheck's reach and the margin in UpdateBounds. The
    // height is the rest length, so 10 segments of 20 give 200 however far the rope is stretched.
    Owner->SetCollisionRadius(Rope->Radius);
    Owner->SetCollisionHeight(float(Rope->NumSegments) * Rope->SegmentLength);
}

bool UESBRope::LineCheckLocal(const FVector& Start, const FVector& End, float Reach, float& Distance,
                              FVector& Location)
{
    for (const FSBConstraint& Stick : Constraints)
    {
        const FVector A = Particles[Stick.A].Position;
        const FVector B = Particles[Stick.B].Position;
        if (SegmentSegmentDistance(A, Start, B, End) < Reach)
        {
            // The reported location is the middle of the stick, not the point of contact. The
            // first stick in list order that lies within reach ends the search.
            Location = (A + B) * 0.5f;
            Distance = (Location - Start).Length();
            // BulletHit pushes exactly these two particles and then resets them to -1.
            HitParticleA = Stick.A;
            HitParticleB = Stick.B;
            return true;
        }
    }
    return false;
}

void UESBRope::DumpTriangles()
{
    if (!Owner)
        return;
    FMatrix ToWorld;
    AActor::BuildLocalToWorld(ToWorld, Owner, true);
    for (const FSBConstraint& Stick : Constraints)
    {
        const FVector A = Particles[Stick.A].Position;
        const FVector B = Particles[Stick.B].Position;
        // A stick has no area, so its triangle is degenerate: the third corner is the midpoint of
        // the other two.
        WriteTriangle(ToWorld, A, B, (A + B) * 0.5f);
    }
}

void UESBChain::GetLinkFrame(int32_t I, FVector& Origin, FVector& X, FVector& Y, FVector& Z) const
{
    Origin = Particles[I].Position;
    const FVector D = Particles[I].Position - Particles[I + 1].Position;
    Z = D.IsNullVector() ? UnitZ : D.NormalOrZero();
    const FVector Reference = std::fabs(Z | UnitX) > 0.99f ? UnitY : UnitX;
    Y = Z ^ Reference;
    if (Y.SizeSquared() >= 1e-8f)
        Y = Y.UnitCopy();
    X = Y ^ Z;
    if (X.SizeSquared() >= 1e-8f)
        X = X.UnitCopy();
}

// ---------------------------------------------------------------------------
// Patch and strip door.

void UESBPatch::GetCells(TArray<int32_t>& Corners) const
{
    auto* Patch = Cast<AESBPatchActor>(Owner);
    if (!Patch)
        return;
    const int32_t A = Patch->NumX, B = Patch->NumY;
    // If the counts disagree with the particles nothing is appended, and a caller starting with an
    // empty list sees no cells.
    if (A <= 0 || B <= 0 || (A + 1) * (B + 1) != Particles.Num())
        return;
    for (int32_t I = 0; I < A; ++I)
        for (int32_t J = 0; J < B; ++J)
        {
            // Particles lie row by row, A + 1 to a row. With NumX = 3, cell I = 1, J = 0 gives {1,
            // 5, 2, 6}; users split the four as corners 0, 1, 2 and 2, 1, 3.
            const int32_t D = J * (A + 1) + I;
            for (int32_t Corner : {D, D + A + 1, D + 1, D + A + 2})
                Corners.AddItem(Corner);
        }
}

void UESBStripDoor::GetCells(TArray<int32_t>& Corners) const
{
    auto* Door = Cast<AESBPatchActor>(Owner);
    if (!Door)
        return;
    const int32_t M = Door->NumX, B = Door->NumY;
    if (M <= 0 || B <= 0 || M * (2 * B + 2) != Particles.Num())
        return;
    for (int32_t K = 0; K < M; ++K)
        for (int32_t J = 0; J < B; ++J)
        {
            // A strip's particles run along the left edge and return along the right one. With
            // NumY = 2 the left edge is 0, 1, 2 and the right 5, 4, 3, so the cells are {0, 1, 5,
            // 4} and {1, 2, 4, 3}, in the same corner order as a patch.
            const int32_t T = K * (2 * B + 2) + J;
            const int32_t S = 2 * B + 1 - 2 * J;
            for (int32_t Corner : {T, T + 1, T + S, T + S - 1})
                Corners.AddItem(Corner);
        }
}

void UESBPatch::UpdateRenderMesh()
{
    auto* Patch = Cast<AESBPatchActor>(Owner);
    if (!Patch)
        return;
    const int32_t A = Patch->NumX, B = Patch->NumY;
    const int32_t Count = (A + 1) * (B + 1);
    // Each particle is exactly one vertex, so the counts must match before anything is copied by
    // index.
    if (A <= 0 || B <= 0 || Count != Particles.Num() || Count > FSBRenderArrays::MaxVertices)
        return;
    if (Mesh.Indices.Num() == 0)
    {
        for (int32_t J = 0; J < B; ++J)
            for (int32_t I = 0; I < A; ++I)
            {
                // The same two triangles per cell as the line check uses; for NumX = 3 the first
                // cell gives 0, 4, 1 and 1, 4, 5.
                const int32_t D = J * (A + 1) + I;
                for (int32_t V : {D, D + A + 1, D + 1, D + 1, D + A + 1, D + A + 2})
                    Mesh.Indices.AddItem(uint16_t(V));
            }
        ++Mesh.IndexRevision;
    }
    Mesh.Vertices.Empty();
    Mesh.Vertices.AddZeroed(Count);
    for (int32_t I = 0; I < Count; ++I)
    {
        Mesh.Vertices[I].Position = Particles[I].Position;
        Mesh.Vertices[I].U = Particles[I].U * Patch->TextureScaleU;
        Mesh.Vertices[I].V = Particles[I].V * Patch->TextureScaleV;
    }
    GridNormals(Mesh.Vertices, Particles, B + 1, A + 1, [A](int32_t R, int32_t C) { return R * (A + 1) + C; });
    ++Mesh.VertexRevision;
    // Half the rest width and half the rest height: 8 cells of width 10 give a radius of 40,
    // whatever shape the cloth has now.
    Owner->SetCollisionRadius(float(A) * Patch->CellWidth * 0.5f);
    Owner->SetCollisionHeight(float(B) * Patch->CellHeight * 0.5f);
}

void UESBStripDoor::UpdateRenderMesh()
{
    auto* Door = Cast<AESBPatchActor>(Owner);
    if (!Door)
        return;
    const int32_t M = Door->NumX, B = Door->NumY;
    const int32_t PerStrip = 2 * B + 2;
    if (M <= 0 || B <= 0 || M * PerStrip != Particles.Num() || M * PerStrip > FSBRenderArrays::MaxVertices)
        return;
    if (Mesh.Indices.Num() == 0)
    {
        // S is the index distance from a left particle to the right one in its row. It shrinks by
        // 2 per row because the left index climbs while the right one falls.
        for (int32_t K = 0; K < M; ++K)
            for (int32_t J = 0, S = 2 * B + 1; J < B; ++J, S -= 2)
            {
                const int32_t T = K * PerStrip + J;
                for (int32_t V : {T, T + 1, T + S, T + S, T + 1, T + S - 1})
                    Mesh.Indices.AddItem(uint16_t(V));
            }
        ++Mesh.IndexRevision;
    }
    Mesh.Vertices.Empty();
    Mesh.Vertices.AddZeroed(M * PerStrip);
    for (int32_t K = 0; K < M; ++K)
    {
        const int32_t Base = K * PerStrip;
        for (int32_t I = 0; I < PerStrip; ++I)
        {
            FSBRenderVertex& Out = Mesh.Vertices[Base + I];
            Out.Position = Particles[Base + I].Position;
            const bool bLeft = I <= B;
            // The strips share one image side by side: with four strips, strip 1 covers U from
            // 0.25 to 0.5 before scaling.
            Out.U = float(bLeft ? K : K + 1) / float(M) * Door->TextureScaleU;
            Out.V = Particles[Base + I].V * Door->TextureScaleV;
        }
        // The strip as a grid of two columns: row R is left R and right R.
        GridNormals(Mesh.Vertices, Particles, B + 1, 2,
                    [Base, B](int32_t R, int32_t C) { return C == 0 ? Base + R : Base + 2 * B + 1 - R; });
    }
    ++Mesh.VertexRevision;
    Owner->SetCollisionRadius(float(M) * Door->CellWidth * 0.5f);
    Owner->SetCollisionHeight(float(B) * Door->CellHeight * 0.5f);
}

bool UESBPatch::LineCheckLocal(const FVector& Start, const FVector& End, float, float& Distance, FVector& Location)
{
    TArray<int32_t> Cells;
    GetCells(Cells);
    const FVector Delta = End - Start;
    const float Length = Delta.Length();
    // Dir has unit length, so the T found below is a distance and can be compared with Length
    // directly.
    const FVector Dir = Delta / Length;
    for (int32_t I = 0; I + 3 < Cells.Num(); I += 4)
    {
        const int32_t Tris[2][3] = {{Cells[I], Cells[I + 1], Cells[I + 2]}, {Cells[I + 2], Cells[I + 1], Cells[I + 3]}};
        for (const auto& Tri : Tris)
        {
            const FVector A = Particles[Tri[0]].Position;
            const FVector B = Particles[Tri[1]].Position;
            const FVector C = Particles[Tri[2]].Position;
            const FVector Normal = CrossOrZero(B - A, C - A);
            float T = 0.0f, U = 0.0f, V = 0.0f;
            // Skips collapsed triangles, which have no normal, and hits at or beyond the end of
            // the segment.
            if (Normal.IsNullVector() || !RayIntersectsTriangle(A, B, C, Normal, Start, Dir, T, U, V) || !(T < Length))
                continue;
            Distance = T;
            Location = Start + Dir * T;
            // All four corners of the cell are recorded, not just the three of the triangle
            // struck, so BulletHit moves the whole cell.
            for (int32_t K = 0; K < 4; ++K)
                HitParticles[K] = Cells[I + K];
            return true;
        }
    }
    return false;
}

void UESBPatch::DumpTriangles()
{
    if (!Owner)
        return;
    FMatrix ToWorld;
    AActor::BuildLocalToWorld(ToWorld, Owner, true);
    TArray<int32_t> Cells;
    GetCells(Cells);
    for (int32_t I = 0; I + 3 < Cells.Num(); I += 4)
    {
        WriteTriangle(ToWorld, Particles[Cells[I]].Position, Particles[Cells[I + 1]].Position,
                      Particles[Cells[I + 2]].Position);
        WriteTriangle(ToWorld, Particles[Cells[I + 2]].Position, Particles[Cells[I + 1]].Position,
                      Particles[Cells[I + 3]].Position);
    }
}

// ---------------------------------------------------------------------------
// Drawing through the render interface.

namespace
{
// The render arrays as the device's dynamic streams.
class FSBVertexView final : public FVertexStream
{
public:
    // Holds only a reference, so the view must not outlive the arrays; Draw keeps it on its own
    // stack.
    explicit FSBVertexView(FSBRenderArrays& InArrays) : Arrays(InArrays) {}
    uint64_t GetCacheId() override { return Arrays.VertexCacheId; }
    int32_t GetRevision() override { return Arrays.VertexRevision; }
    int32_t GetStride() override { return int32_t(sizeof(FSBRenderVertex)); }
    int32_t GetByteSize() override { return Arrays.Vertices.Num() * int32_t(sizeof(FSBRenderVertex)); }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override
    {
        // The order must follow the member layout of FSBRenderVertex, because CopyData hands over
        // the structs as raw bytes.
        Components[0] = {VCT_Float3, VU_Position};
        Components[1] = {VCT_Float3, VU_Normal};
        Components[2] = {VCT_Float2, VU_TexCoord0};
        return 3;
    }
    void CopyData(void* Destination) override
    {
        if (Arrays.Vertices.Num())
            std::memcpy(Destination, Arrays.Vertices.GetData(), size_t(GetByteSize()));
    }

private:
    FSBRenderArrays& Arrays;
};

class FSBIndexView final : public FIndexBuffer
{
public:
    explicit FSBIndexView(FSBRenderArrays& InArrays) : Arrays(InArrays) {}
    uint64_t GetCacheId() override { return Arrays.IndexCacheId; }
    int32_t GetRevision() override { return Arrays.IndexRevision; }
    // Two bytes for each 16-bit index.
    int32_t GetByteSize() override { return Arrays.Indices.Num() * 2; }
    void CopyData(void* Destination) override
    {
        if (Arrays.Indices.Num())
            std::memcpy(Destination, Arrays.Indices.GetData(), size_t(GetByteSize()));
    }

private:
    FSBRenderArrays& Arrays;
};
} // namespace

void FSBRenderArrays::Draw(FRenderInterface& RI, UMaterial* Material, FSoftBodyDrawPasses* Passes)
{
    if (Vertices.Num() == 0 || Indices.Num() < 3 || (Passes && Passes->SkipsMesh()))
        return;
    FSBVertexView VertexView(*this);
    FSBIndexView IndexView(*this);
    RI.PushState();
    RI.SetCullMode(0);
    RI.SetLightingMode(1, 0, nullptr, 0);
    const int32_t FirstVertex = RI.SetDynamicStream(&VertexView);
    // The vertex stream has to be set first, since its start position is passed on here as the
    // base for the indices.
    const int32_t FirstIndex = RI.SetDynamicIndexStream(&IndexView, FirstVertex);
    const int32_t LightSlots = Passes ? Passes->BindLighting(RI) : 0;
    RI.SetMaterial(Material);
    // The largest index a draw may read is the last vertex.
    const int32_t Triangles = Indices.Num() / 3;
    const int32_t MaxIndex = Vertices.Num() - 1;
    RI.DrawPrimitive(PrimTriangleList, FirstIndex, Triangles, 0, MaxIndex);
    if (Passes)
        Passes->DrawProjectors(RI, Material, FirstIndex, Triangles, MaxIndex);
    // Frees just the light slots that BindLighting reported; without Passes the count is 0 and the
    // loop does not run.
    for (int32_t Slot = 0; Slot < LightSlots; ++Slot)
        RI.SetLight(Slot, nullptr);
    RI.SetLightingMode(0, 1, nullptr, 0);
    RI.PopState();
}

void UESoftBody::RenderTo(FRenderInterface& RI, UMaterial*, FSoftBodyDrawPasses*)
{
    // Stamped before the owner check and before any drawing, so the stick view also keeps the body
    // simulating.
    Render();
    if (!Owner)
        return;
    FMatrix ToWorld;
    AActor::BuildLocalToWorld(ToWorld, Owner, true);
    RI.SetTransform(0, ToWorld);
    // Without a material the sticks show as lines (the game has no editor
    // selection, so always in the unselected colour).
    FLineBatch Lines(&RI, 1);
    const FColor Color(80, 0, 0, 255);
    for (const FSBConstraint& Stick : Constraints)
        Lines.AddLine(Particles[Stick.A].Position, Particles[Stick.B].Position, Color);
}

namespace
{
// A rope's or patch's mesh draw: its sticks as lines without a material,
// else its render mesh (rebuilt first when it has none) under the owner's
// placement.
void RenderMeshTo(UESoftBody& Body, FSBRenderArrays& Mesh, FRenderInterface& RI, UMaterial* Material,
                  FSoftBodyDrawPasses* Passes)
{
    // The qualified call below bypasses virtual dispatch; a plain RenderTo would come straight
    // back into this function and never end.
    if (!Material)
    {
        Body.UESoftBody::RenderTo(RI, Material, Passes);
        return;
    }
    Body.Render();
    if (!Body.Owner)
        return;
    // A body that has not yet built its mesh may not be marked stale, so the flag is forced before
    // the refresh.
    if (Mesh.Vertices.Num() == 0 || Mesh.Indices.Num() == 0)
        Body.bRenderMeshStale = true;
    Body.RefreshRenderMesh();
    FMatrix ToWorld;
    AActor::BuildLocalToWorld(ToWorld, Body.Owner, true);
    RI.SetTransform(0, ToWorld);
    Mesh.Draw(RI, Material, Passes);
}
} // namespace

void UESBRope::RenderTo(FRenderInterface& RI, UMaterial* Material, FSoftBodyDrawPasses* Passes)
{
    RenderMeshTo(*this, Mesh, RI, Material, Passes);
}

void UESBPatch::RenderTo(FRenderInterface& RI, UMaterial* Material, FSoftBodyDrawPasses* Passes)
{
    RenderMeshTo(*this, Mesh, RI, Material, Passes);
}

// True means the actor has a soft body and was handled here, even if no triangles came out.
bool DrawSoftBodyActor(AActor* Actor, FRenderInterface& RI, UMaterial* Material, FSoftBodyDrawPasses* Passes)
{
    auto* Soft = Cast<AESoftBodyActor>(Actor);
    UESoftBody* Body = Soft ? Soft->SoftBody : nullptr;
    if (!Body)
        return false;
    Body->RenderTo(RI, Material, Passes);
    const FSBRenderArrays* Mesh = Body->GetRenderArrays();
    // The flag limits the log to one line per body, written at the first draw that has both a
    // material and vertices.
    if (Material && Mesh && Mesh->Vertices.Num() > 0 && !Body->bReportedMeshDraw)
    {
        Body->bReportedMeshDraw = true;
        FLogOutput::WriteFormatted(GLogOutput, u"SoftBody: %s draws its mesh of %i vertices, %i triangles\n",
                                   Actor->GetName(), Mesh->Vertices.Num(), Mesh->Indices.Num() / 3);
    }
    return true;
}
