// The simulated rope's tube: a pentagonal ring at each joint, turned half
// way between the two segments it joins, a ring at each end of the chain and
// a pointed cap beyond each end ring. Topology and texture coordinates are
// made again only when the segment count changes; every frame rewrites the
// positions, normals, tangents and bounds in place.

#include "physics/bodies/ActorForces.h"
#include "physics/rendermesh/PhysicsRenderMesh.h"
#include "physics/rope/RopePhysicsObject.h"
#include "physics/joints/JointTuning.h"

#include <cmath>
#include <vector>

namespace
{
constexpr int32_t RingSides = 5;
constexpr int32_t RingVertices = RingSides + 1;
constexpr float RingStep = 1.2566371f;

struct FQuatF
{
    float X = 0, Y = 0, Z = 0, W = 1;
};

void ToFloats(const physdk::Mat33& M, float* Out)
{
    for (int32_t R = 0; R < 3; ++R)
    {
        Out[R * 3 + 0] = M.Row[R].x;
        Out[R * 3 + 1] = M.Row[R].y;
        Out[R * 3 + 2] = M.Row[R].z;
    }
}

// The trace-based conversion of a row-major rotation matrix.
FQuatF QuatFromMatrix(const float* M)
{
    FQuatF Q;
    const float Trace = M[0] + M[4] + M[8];
    if (Trace >= 0.0f)
    {
        const float S = std::sqrt(Trace + 1.0f);
        Q.W = S * 0.5f;
        const float T = 0.5f / S;
        Q.X = (M[7] - M[5]) * T;
        Q.Y = (M[2] - M[6]) * T;
        Q.Z = (M[3] - M[1]) * T;
        return Q;
    }
    int32_t I = 0;
    if (M[4] > M[0])
        I = 1;
    if (M[8] > M[I * 4])
        I = 2;
    const int32_t J = (I + 1) % 3, K = (I + 2) % 3;
    float S = std::sqrt(M[I * 4] - (M[J * 4] + M[K * 4]) + 1.0f);
    float* Comp[3] = {&Q.X, &Q.Y, &Q.Z};
    *Comp[I] = S * 0.5f;
    S = 0.5f / S;
    Q.W = (M[K * 3 + J] - M[J * 3 + K]) * S;
    *Comp[J] = (M[J * 3 + I] + M[I * 3 + J]) * S;
    *Comp[K] = (M[K * 3 + I] + M[I * 3 + K]) * S;
    return Q;
}

physdk::Mat33 MatrixFromQuat(const FQuatF& Q)
{
    physdk::Mat33 M;
    const float X = Q.X, Y = Q.Y, Z = Q.Z, W = Q.W;
    M.Row[0] = physdk::Vec3(1 - 2 * (Y * Y + Z * Z), 2 * (X * Y - W * Z), 2 * (X * Z + W * Y));
    M.Row[1] = physdk::Vec3(2 * (X * Y + W * Z), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z - W * X));
    M.Row[2] = physdk::Vec3(2 * (X * Z - W * Y), 2 * (Y * Z + W * X), 1 - 2 * (X * X + Y * Y));
    return M;
}

// The half-way spherical interpolation, left unnormalised as the ring
// rotation has always been (the weights keep it near unit length).
FQuatF HalfwaySlerp(const FQuatF& A, FQuatF B)
{
    float Dot = A.X * B.X + A.Y * B.Y + A.Z * B.Z + A.W * B.W;
    if (Dot < 0.0f)
    {
        B = {-B.X, -B.Y, -B.Z, -B.W};
        Dot = -Dot;
    }
    const float SinSq = 1.0f - Dot * Dot;
    if (SinSq < 1e-16f)
        return A;
    const float Theta = std::atan2(std::sqrt(SinSq), std::fabs(Dot));
    const float Weight = std::sin(Theta * 0.5f) / std::sin(Theta);
    return {(A.X + B.X) * Weight, (A.Y + B.Y) * Weight, (A.Z + B.Z) * Weight, (A.W + B.W) * Weight};
}

// The rotation of a joint side: the segment's rotation times the frame whose
// columns are axis x normal, axis and normal.
FQuatF JointSideRotation(const physdk::Mat33& Segment, const physdk::Vec3& Axis, const physdk::Vec3& Normal)
{
    const physdk::Vec3 Cross = Axis.Cross(Normal);
    float Frame[9] = {Cross.x, Axis.x, Normal.x, Cross.y, Axis.y, Normal.y, Cross.z, Axis.z, Normal.z};
    float Rotation[9];
    float Product[9];
    ToFloats(Segment, Rotation);
    MultiplyMatrix33(Product, Rotation, Frame);
    return QuatFromMatrix(Product);
}

FVector Engine(const physdk::Vec3& V)
{
    return FVector(V.x * 100.0f, V.y * 100.0f, V.z * 100.0f);
}

FVector UnitOrZero(const FVector& V)
{
    const float SizeSq = V.SizeSquared();
    return SizeSq < 1e-8f ? FVector(0, 0, 0) : V * (1.0f / std::sqrt(SizeSq));
}

FPlane TangentOf(const physdk::Vec3& Axis)
{
    return FPlane(Axis.x, Axis.y, Axis.z, -1.0f);
}

// Writes one ring of five points (and the seam copy) from vertex First.
void WriteRing(FPhysicsRenderMesh& Mesh, int32_t First, const physdk::Mat34& Frame, const physdk::Vec3* Points,
               const physdk::Vec3& Centre, const physdk::Vec3& TangentAxis)
{
    const FVector CentreEngine = Engine(Centre);
    for (int32_t K = 0; K < RingSides; ++K)
    {
        const size_t V = size_t(First + K);
        Mesh.Positions[V] = Engine(Frame.Transform(Points[K]));
        Mesh.Normals[V] = UnitOrZero(Mesh.Positions[V] - CentreEngine);
        Mesh.Tangents[V] = TangentOf(TangentAxis);
    }
    const size_t Seam = size_t(First + RingSides);
    Mesh.Positions[Seam] = Mesh.Positions[size_t(First)];
    Mesh.Normals[Seam] = Mesh.Normals[size_t(First)];
    Mesh.Tangents[Seam] = Mesh.Tangents[size_t(First)];
}
} // namespace

void MultiplyMatrix33(float* Out, const float* A, const float* B)
{
    float Result[9];
    for (int32_t R = 0; R < 3; ++R)
        for (int32_t C = 0; C < 3; ++C)
            Result[R * 3 + C] = A[R * 3 + 0] * B[0 * 3 + C] + A[R * 3 + 1] * B[1 * 3 + C] + A[R * 3 + 2] * B[2 * 3 + C];
    for (int32_t I = 0; I < 9; ++I)
        Out[I] = Result[I];
}

void FRopePhysicsObject::BuildRopeGeometry()
{
    const int32_t W = NumSegments();
    if (W == 0 || !Geometry)
        return;
    for (const FRopeSegment& Segment : Segments)
        if (!Segment.SDKActor)
            return;
    FPhysicsRenderMesh& Mesh = *Geometry;
    const float Height = SegmentShapeDesc.Height;
    const float R = SegmentShapeDesc.Radius - std::max(SegmentShapeDesc.SkinWidth, 0.0f);
    if (int64_t(Mesh.Indices.size()) != int64_t(30) * (W + 1))
    {
        BuildTubeTopology(Mesh, W + 1, RingSides);
        SetStraightTubeU(Mesh, Height * 100.0f, W + 1, RingSides, R * 100.0f);
        if (int64_t(Mesh.Indices.size()) != int64_t(30) * (W + 1))
            return; // too many segments for 16-bit indices
    }

    physdk::Vec3 Ring[RingSides];
    for (int32_t K = 0; K < RingSides; ++K)
    {
        const float A = float(K) * RingStep;
        Ring[K] = physdk::Vec3(R * std::sin(A), 0.0f, R * std::cos(A));
    }

    std::vector<physdk::Mat34> Poses(static_cast<size_t>(W));
    physdk::Vec3 Min(1e30f, 1e30f, 1e30f), Max(-1e30f, -1e30f, -1e30f);
    for (int32_t I = 0; I < W; ++I)
    {
        Poses[size_t(I)] = Segments[size_t(I)].SDKActor->GetGlobalPose();
        ExpandBoundsBySdkActor(Segments[size_t(I)].SDKActor, Min, Max);
    }
    Mesh.Bounds = FBox(Engine(Min), Engine(Max));

    // A ring at each joint, half way between its two segments' frames.
    for (int32_t J = 0; J + 1 < W; ++J)
    {
        physdk::D6JointDesc Desc = DefaultD6JointDesc();
        if (Joints[size_t(J)])
            Joints[size_t(J)]->SaveToDesc(Desc);
        else
            Desc = BuildRopeJointDesc(Height, FRopeSettings());
        const physdk::Mat34& P0 = Poses[size_t(J)];
        const physdk::Mat34& P1 = Poses[size_t(J) + 1];
        const FQuatF Q0 = JointSideRotation(P0.M, Desc.LocalAxis[0], Desc.LocalNormal[0]);
        const FQuatF Q1 = JointSideRotation(P1.M, Desc.LocalAxis[1], Desc.LocalNormal[1]);
        physdk::Mat34 Frame;
        Frame.M = MatrixFromQuat(HalfwaySlerp(Q0, Q1));
        Frame.t = (P0.Transform(Desc.LocalAnchor[0]) + P1.Transform(Desc.LocalAnchor[1])) * 0.5f;
        WriteRing(Mesh, 7 + 6 * J, Frame, Ring, Frame.t, Frame.M.Column(1));
    }

    // The end rings and caps: the start of segment 0 and the end of the last.
    for (int32_t End = 0; End < 2; ++End)
    {
        const float Sign = End == 0 ? -1.0f : 1.0f;
        const physdk::Mat34& Pose = Poses[End == 0 ? 0 : size_t(W - 1)];
        const physdk::Vec3 Y = Pose.M.Column(1);
        physdk::Vec3 Moved[RingSides];
        for (int32_t K = 0; K < RingSides; ++K)
            Moved[K] = Ring[K] + physdk::Vec3(0.0f, Sign * Height * 0.5f, 0.0f);
        const physdk::Vec3 Centre = Pose.t + Y * (Sign * Height * 0.5f);
        const int32_t First = End == 0 ? 1 : 6 * W + 1;
        WriteRing(Mesh, First, Pose, Moved, Centre, Y);
        const size_t Tip = End == 0 ? 0 : size_t(6 * W + 7);
        Mesh.Positions[Tip] = Engine(Pose.t + Y * (Sign * (Height + 2.0f * R) * 0.5f));
        Mesh.Normals[Tip] = FVector(Y.x, Y.y, Y.z) * Sign;
        Mesh.Tangents[Tip] = TangentOf(Pose.M.Column(0) * Sign);
    }
    ++Mesh.Revision;
}
