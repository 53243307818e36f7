/*
 * Builds the tube a rope is drawn as and hands finished vertices and indices to the renderer's
 * copies. The topology step sizes the arrays and writes what depends only on the counts; the step
 * along the points fills in the shape and raises the vertex revision. Publishing compares
 * revisions and copies the arrays that changed, and the streams' CopyData then packs them into the
 * renderer's buffers. An array edited without raising its revision is not published.
 */
#include "physics/rendermesh/PhysicsRenderMesh.h"

#include "engine/EngineGlobals.h"

#include <cmath>
#include <cstring>

namespace
{
// Swapping with a fresh vector gives the memory back; assigning an empty one would keep the old
// capacity.
template <class T>
void CopyArray(std::vector<T>& To, const std::vector<T>& From)
{
    if (From.empty())
    {
        std::vector<T>().swap(To);
        return;
    }
    To = From;
}

// The tolerance holds for each axis separately.
bool Near(const FVector& A, const FVector& B)
{
    return std::fabs(A.X - B.X) < 0.0001f && std::fabs(A.Y - B.Y) < 0.0001f && std::fabs(A.Z - B.Z) < 0.0001f;
}

// With S = 4 a ring takes 5 vertices, so ring 2 starts at 1 + 2 * 5 = 11.
int32_t RingStart(int32_t Ring, int32_t S)
{
    return 1 + Ring * (S + 1);
}
} // namespace

// Must match the order in which CopyData packs its floats: 3 + 3 + 4 + 2 = 12 floats, or 48 bytes,
// the stride.
int32_t FPhysicsMeshVertexStream::GetComponents(FVertexComponent* Components)
{
    Components[0] = {VCT_Float3, VU_Position};
    Components[1] = {VCT_Float3, VU_Normal};
    Components[2] = {VCT_Float4, VU_Tangent};
    Components[3] = {VCT_Float2, VU_TexCoord0};
    return 4;
}

// Positions sets the vertex count; shorter arrays are filled up with default values. Destination
// needs room for GetByteSize bytes.
void FPhysicsMeshVertexStream::CopyData(void* Destination)
{
    auto* Out = static_cast<uint8_t*>(Destination);
    for (size_t I = 0; I < Positions.size(); ++I, Out += Stride)
    {
        const FVector N = I < Normals.size() ? Normals[I] : FVector();
        const FPlane T = I < Tangents.size() ? Tangents[I] : FPlane();
        const FTubeUV UV = I < UVs.size() ? UVs[I] : FTubeUV{0.0f, 0.0f};
        const float Values[12] = {Positions[I].X, Positions[I].Y, Positions[I].Z, N.X, N.Y, N.Z,
                                  T.X,            T.Y,            T.Z,            T.W, UV[0], UV[1]};
        std::memcpy(Out, Values, sizeof(Values));
    }
}

void FPhysicsMeshIndexStream::CopyData(void* Destination) const
{
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!Indices.empty())
        std::memcpy(Destination, Indices.data(), Indices.size() * 2);
}

// A new mesh counts as drawn in the current frame, not as unused since frame 0.
FPhysicsRenderMesh::FPhysicsRenderMesh() : LastDrawnFrame(GEngineFrameCounter) {}

void FPhysicsRenderMesh::CopyCurrentToPreviousState()
{
    // Tests for a difference, not for a larger number, so a revision that wraps round still
    // publishes.
    if (VertexStream.Revision != Revision)
    {
        VertexStream.Revision = Revision;
        CopyArray(VertexStream.Positions, Positions);
        CopyArray(VertexStream.Normals, Normals);
        CopyArray(VertexStream.Tangents, Tangents);
        CopyArray(VertexStream.UVs, UVs);
    }
    if (IndexStream.IndexRevision != IndexRevision)
    {
        IndexStream.IndexRevision = IndexRevision;
        CopyArray(IndexStream.Indices, Indices);
    }
    RenderBounds = Bounds;
}

void BuildTubeTopology(FPhysicsRenderMesh& Mesh, int32_t P, int32_t S)
{
    // The product is taken in 64 bits so that large counts don't wrap before the limit is tested.
    const int64_t Vertices = int64_t(P) * int64_t(S + 1) + 2;
    // Indices are 16 bits: a tube past 65,536 vertices cannot be drawn.
    if (P <= 0 || S <= 0 || Vertices > 65536)
        return;
    // Only the index revision rises here. The resized vertex arrays are published once Revision is
    // raised too, as BuildTubeAlongPoints does.
    ++Mesh.IndexRevision;
    const size_t VertexCount = size_t(Vertices);
    // The two caps take S triangles each and the P - 1 bands 2 * S each, so 2 * P * S triangles in
    // all: P = 2 and S = 4 give 16 triangles, 48 indices.
    Mesh.Indices.assign(size_t(P) * size_t(S) * 6, 0);
    Mesh.Positions.resize(VertexCount);
    Mesh.Normals.resize(VertexCount);
    Mesh.Tangents.resize(VertexCount);
    Mesh.UVs.resize(VertexCount);
    Mesh.NumVertices = uint32_t(VertexCount);
    uint16_t* Out = Mesh.Indices.data();
    auto Tri = [&Out](int32_t A, int32_t B, int32_t C) {
        *Out++ = uint16_t(A);
        *Out++ = uint16_t(B);
        *Out++ = uint16_t(C);
    };
    // The last triangle ends on the ring's repeated vertex, so no index has to wrap.
    for (int32_t J = 0; J < S; ++J)
        Tri(0, J + 1, J + 2);
    for (int32_t R = 0; R + 1 < P; ++R)
    {
        const int32_t E = RingStart(R, S);
        const int32_t F = RingStart(R + 1, S);
        // Splits each quad along one diagonal. With S = 4, the first quad between rings 0 and 1
        // gives (1, 6, 2) and (7, 2, 6).
        for (int32_t J = 0; J < S; ++J)
        {
            Tri(E + J, F + J, E + J + 1);
            Tri(F + J + 1, E + J + 1, F + J);
        }
    }
    const int32_t C = int32_t(VertexCount) - 1;
    // Walks the last ring backwards, so that this cap faces the opposite way to the start cap.
    for (int32_t J = 0; J < S; ++J)
        Tri(C, C - 1 - J, C - 2 - J);
    for (int32_t I = 0; I < P; ++I)
        for (int32_t J = 0; J <= S; ++J)
            Mesh.UVs[size_t(RingStart(I, S) + J)][1] = float(J) / float(S);
    Mesh.UVs[0][1] = 0.5f;
    Mesh.UVs[size_t(C)][1] = 0.5f;
}

void BuildTubeAlongPoints(const FVector* Points, FPhysicsRenderMesh& Mesh, int32_t P, int32_t S, float R, float L)
{
    // Ends that meet leave the mesh and its revision alone, so the last shape stays published. L
    // must not be zero, as the U coordinates are divided by it.
    if (P < 2 || S <= 0 || !Points || Near(Points[0], Points[P - 1]))
        return;
    const size_t VertexCount = size_t(P) * size_t(S + 1) + 2;
    // Topology is rebuilt only when the arrays are too small, so P and S should stay the same for
    // a given mesh.
    if (Mesh.Positions.size() < VertexCount || Mesh.UVs.size() < VertexCount)
        BuildTubeTopology(Mesh, P, S);
    // Still too small means the topology step refused the size.
    if (Mesh.Positions.size() < VertexCount)
        return;
    std::vector<FVector> Pts(Points, Points + P);
    // Moves an inner point that sits on its predecessor halfway to the next one, so that the step
    // between them isn't zero: 0, 0, 10 becomes 0, 5, 10. The caller's points aren't changed.
    for (int32_t I = 1; I + 1 < P; ++I)
        if (Near(Pts[size_t(I)], Pts[size_t(I - 1)]))
            Pts[size_t(I)] = (Pts[size_t(I - 1)] + Pts[size_t(I + 1)]) * 0.5f;

    Mesh.Bounds = FBox();
    float Length = 0.0f;
    for (int32_t I = 0; I < P; ++I)
    {
        if (I > 0)
            Length += (Pts[size_t(I)] - Pts[size_t(I - 1)]).Length();
        // With points 10 apart and L = 20, U runs 0, 0.5, 1.
        for (int32_t J = 0; J <= S; ++J)
            Mesh.UVs[size_t(RingStart(I, S) + J)][0] = Length / L;
        Mesh.Bounds.AddPoint(Pts[size_t(I)]);
    }
    const size_t EndCap = VertexCount - 1;
    Mesh.UVs[0][0] = -R * TubeCapFactor / L;
    Mesh.UVs[EndCap][0] = (R * TubeCapFactor + Length) / L;

    // One circle in the plane across the tube, used for every ring; Y is the direction along the
    // tube and stays 0.
    std::vector<FVector> Profile(static_cast<size_t>(S));
    float Angle = 0.0f;
    for (int32_t J = 0; J < S; ++J)
    {
        Profile[size_t(J)] = FVector(R * std::sin(Angle), 0.0f, R * std::cos(Angle));
        Angle += 6.2831855f / float(S);
    }
    const size_t Count = static_cast<size_t>(P);
    std::vector<FVector> Dir(Count), AxisA(Count), AxisB(Count);
    // Inner points take the direction between their two neighbours, so a ring at a bend tilts
    // halfway between the segments.
    for (int32_t I = 0; I < P; ++I)
    {
        const FVector D = I == 0       ? Pts[1] - Pts[0]
                          : I == P - 1 ? Pts[size_t(I)] - Pts[size_t(I - 1)]
                                       : Pts[size_t(I + 1)] - Pts[size_t(I - 1)];
        Dir[size_t(I)] = D.NormalOrZero();
        BuildPerpendicularAxes(Dir[size_t(I)], AxisA[size_t(I)], AxisB[size_t(I)]);
    }
    for (int32_t I = 1; I < P; ++I)
    {
        const FVector& A = Dir[size_t(I - 1)];
        const FVector& B = Dir[size_t(I)];
        // Turns the ring half round when the heading's horizontal part reverses while its Z keeps
        // the same sign, as from (0.6, 0, 0.8) to (-0.6, 0, 0.8). Negating both axes keeps their
        // handedness, and so the winding.
        if (A.Z * B.Z > 0.0f && A.X * B.X + A.Y * B.Y < 0.0f)
        {
            AxisA[size_t(I)] = -AxisA[size_t(I)];
            AxisB[size_t(I)] = -AxisB[size_t(I)];
        }
    }
    for (int32_t I = 0; I < P; ++I)
    {
        const FVector& Pt = Pts[size_t(I)];
        const FVector& D = Dir[size_t(I)];
        const FPlane Tangent(D.X, D.Y, D.Z, -1.0f);
        const size_t First = size_t(RingStart(I, S));
        for (int32_t J = 0; J < S; ++J)
        {
            const FVector& Pr = Profile[size_t(J)];
            const FVector Pos = Pt + AxisA[size_t(I)] * Pr.X + D * Pr.Y + AxisB[size_t(I)] * Pr.Z;
            Mesh.Positions[First + size_t(J)] = Pos;
            Mesh.Normals[First + size_t(J)] = (Pos - Pt).NormalOrZero();
            Mesh.Tangents[First + size_t(J)] = Tangent;
        }
        // The seam vertex copies the first one exactly, so no gap can open there; only its V
        // differs.
        Mesh.Positions[First + size_t(S)] = Mesh.Positions[First];
        Mesh.Normals[First + size_t(S)] = Mesh.Normals[First];
        Mesh.Tangents[First + size_t(S)] = Mesh.Tangents[First];
    }
    const FVector StartNormal = -Dir[0];
    const FVector EndNormal = Dir[size_t(P - 1)];
    Mesh.Normals[0] = StartNormal;
    Mesh.Normals[EndCap] = EndNormal;
    const FVector& A0 = AxisA[0];
    const FVector& AN = AxisA[size_t(P - 1)];
    Mesh.Tangents[0] = FPlane(-A0.X, -A0.Y, -A0.Z, -1.0f);
    Mesh.Tangents[EndCap] = FPlane(AN.X, AN.Y, AN.Z, -1.0f);
    // The cap's centre lies R beyond the end, which makes the cap a cone. Its slope is R times the
    // square root of two, the length TubeCapFactor adds to the caps' U.
    Mesh.Positions[0] = Pts[0] + StartNormal * R;
    Mesh.Positions[EndCap] = Pts[size_t(P - 1)] + EndNormal * R;
    ++Mesh.Revision;
}

// Nothing is divided by a texture length here, so D and R are already in texture units: P = 3 and
// D = 0.5 give 0, 0.5, 1. Revision isn't raised; the caller has to do that to publish.
void SetStraightTubeU(FPhysicsRenderMesh& Mesh, float D, int32_t P, int32_t S, float R)
{
    const size_t VertexCount = size_t(P) * size_t(S + 1) + 2;
    if (P <= 0 || S <= 0 || Mesh.UVs.size() < VertexCount)
        return;
    for (int32_t I = 0; I < P; ++I)
        for (int32_t J = 0; J <= S; ++J)
            Mesh.UVs[size_t(RingStart(I, S) + J)][0] = float(I) * D;
    Mesh.UVs[0][0] = -R * TubeCapFactor;
    Mesh.UVs[VertexCount - 1][0] = R * TubeCapFactor + float(P - 1) * D;
}
