// The SDK object, its parameters, CCD skeletons, cooking and the cooked
// mesh formats, the math helpers and the test mode.

#include "platform/physics_sdk/SdkInternal.h"

#include <BulletCollision/CollisionShapes/btShapeHull.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace physdk
{

// ---------------------------------------------------------------------------
// Test mode

namespace
{
// Runs the process-wide SDK object and the mesh assets around it. Cooking checks a mesh descriptor
// and writes a tagged stream; the SDK's create calls read such a stream back, so both sides must
// keep the same tag, version and field order. What the SDK creates it also owns, and it finds an
// object by address when asked to release it. Many operations log a line and then ask the shared
// test state whether to fail, so a test sees refused calls too. Small helpers convert between the
// layer's row-based matrices and Bullet's types.
struct FTestState
{
    std::mutex Mutex;
    bool On = false;
    std::vector<std::string> Calls;
    std::map<std::string, int32_t> Failures;
};
// The state is a function-local static, built on first use, so a caller running during static
// initialisation still finds it constructed.
FTestState& TestState()
{
    static FTestState State;
    return State;
}
} // namespace

// Switching either way wipes the log and the scripted failures, so ScriptFailure has to come after
// SetTestMode(true) or its counts are lost.
void SetTestMode(bool On)
{
    FTestState& S = TestState();
    std::lock_guard Lock(S.Mutex);
    S.On = On;
    S.Calls.clear();
    S.Failures.clear();
}

bool InTestMode()
{
    return TestState().On;
}

// Hands out the live list, not a copy: later Record calls grow it and may move its strings, and
// ClearTestCalls empties it under the caller.
const std::vector<std::string>& TestCalls()
{
    return TestState().Calls;
}

void ClearTestCalls()
{
    FTestState& S = TestState();
    std::lock_guard Lock(S.Mutex);
    S.Calls.clear();
}

// Counts add up instead of replacing each other: scripting 2 and then 1 for "Sdk.CreateScene"
// fails the next three calls that ask under exactly that name.
void ScriptFailure(const char* Operation, int32_t Count)
{
    FTestState& S = TestState();
    std::lock_guard Lock(S.Mutex);
    S.Failures[Operation] += Count;
}

void Record(const std::string& Line)
{
    FTestState& S = TestState();
    // Leaves before taking the lock, so outside test mode a call costs little more than building
    // its string.
    if (!S.On)
        return;
    std::lock_guard Lock(S.Mutex);
    S.Calls.push_back(Line);
}

// Asking uses up one scripted failure: with a count of 2 the answers are true, true, then false.
// Callers place it in short-circuit conditions, so its position there decides whether a call
// refused for another reason also spends a failure.
bool ShouldFail(const char* Operation)
{
    FTestState& S = TestState();
    if (!S.On)
        return false;
    std::lock_guard Lock(S.Mutex);
    const auto Found = S.Failures.find(Operation);
    // A spent entry stays in the map at zero, so the count is tested as well as the presence.
    if (Found == S.Failures.end() || Found->second <= 0)
        return false;
    --Found->second;
    return true;
}

// Six significant digits with trailing zeros dropped: 0.025f gives "0.025" and 1.0f gives "1".
// Logged lines compared in tests depend on this form.
std::string Fmt(float V)
{
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%g", double(V));
    return Text;
}

// ---------------------------------------------------------------------------
// Math

float Vec3::Length() const
{
    return std::sqrt(LengthSquared());
}

// Each entry is a row of this matrix dotted with a column of O, so on column vectors the product
// applies O first and this matrix second.
Mat33 Mat33::operator*(const Mat33& O) const
{
    Mat33 R;
    for (int I = 0; I < 3; ++I)
        R.Row[I] = Vec3(Row[I].Dot(O.Column(0)), Row[I].Dot(O.Column(1)), Row[I].Dot(O.Column(2)));
    return R;
}

Mat33 Mat33::Transposed() const
{
    Mat33 R;
    for (int I = 0; I < 3; ++I)
        R.Row[I] = Column(I);
    return R;
}

// The index is not range checked: anything other than 0 or 1 selects z.
Vec3 Mat33::Column(int I) const
{
    const auto Get = [I](const Vec3& V) { return I == 0 ? V.x : I == 1 ? V.y : V.z; };
    return Vec3(Get(Row[0]), Get(Row[1]), Get(Row[2]));
}

// Tests only for NaN and infinity. A scaled or skewed matrix passes, so this does not prove that M
// is a rotation.
bool Mat34::IsFinite() const
{
    const float Values[12] = {M.Row[0].x, M.Row[0].y, M.Row[0].z, M.Row[1].x, M.Row[1].y, M.Row[1].z,
                              M.Row[2].x, M.Row[2].y, M.Row[2].z, t.x,        t.y,        t.z};
    return std::all_of(std::begin(Values), std::end(Values), [](float V) { return std::isfinite(V); });
}

// Bullet divides by the squared length while converting, so Q need not be unit length, but it must
// not be zero.
Mat33 MatFromQuat(const Quat& Q)
{
    const btMatrix3x3 B(btQuaternion(Q.x, Q.y, Q.z, Q.w));
    Mat33 R;
    for (int I = 0; I < 3; ++I)
        R.Row[I] = FromBt(B.getRow(I));
    return R;
}

// Expects a pure rotation. Q and -Q describe the same rotation, so a trip through MatFromQuat and
// back may return the opposite sign.
Quat QuatFromMat(const Mat33& M)
{
    const btMatrix3x3 B(M.Row[0].x, M.Row[0].y, M.Row[0].z, M.Row[1].x, M.Row[1].y, M.Row[1].z, M.Row[2].x,
                        M.Row[2].y, M.Row[2].z);
    btQuaternion Q;
    B.getRotation(Q);
    return Quat{float(Q.x()), float(Q.y()), float(Q.z()), float(Q.w())};
}

// Only widens the box. A NaN coordinate leaves its axis as it was, because the comparisons fail
// and std::min and std::max then keep their first argument.
void Bounds3::Include(const Vec3& P)
{
    Min = Vec3(std::min(Min.x, P.x), std::min(Min.y, P.y), std::min(Min.z, P.z));
    Max = Vec3(std::max(Max.x, P.x), std::max(Max.y, P.y), std::max(Max.z, P.z));
}

// The boxes meet when their intervals overlap on all three axes. The tests are inclusive, so boxes
// spanning 0 to 1 and 1 to 2 on x count as meeting there.
bool Bounds3::Intersects(const Bounds3& O) const
{
    return Min.x <= O.Max.x && Max.x >= O.Min.x && Min.y <= O.Max.y && Max.y >= O.Min.y && Min.z <= O.Max.z &&
           Max.z >= O.Min.z;
}

btTransform ToBt(const Mat34& Pose)
{
    const Mat33& M = Pose.M;
    // Bullet's constructor takes the nine values row by row, the order Mat33 stores them in, so
    // nothing is transposed.
    return btTransform(btMatrix3x3(M.Row[0].x, M.Row[0].y, M.Row[0].z, M.Row[1].x, M.Row[1].y, M.Row[1].z,
                                   M.Row[2].x, M.Row[2].y, M.Row[2].z),
                       ToBt(Pose.t));
}

Mat34 FromBt(const btTransform& T)
{
    Mat34 Pose;
    for (int I = 0; I < 3; ++I)
        Pose.M.Row[I] = FromBt(T.getBasis().getRow(I));
    Pose.t = FromBt(T.getOrigin());
    return Pose;
}

// ---------------------------------------------------------------------------
// Triangle indices of a mesh descriptor, 16 or 32 bits wide, each checked
// against the vertex count.

bool ReadMeshIndices(const SimpleTriangleMesh& Desc, std::vector<uint32_t>& Indices)
{
    // Widened before multiplying, since three times a large 32-bit count would wrap. The list gets
    // its full size up front, so after a false return it is only partly filled and must be
    // discarded.
    Indices.resize(size_t(Desc.NumTriangles) * 3);
    const auto* T = static_cast<const uint8_t*>(Desc.Triangles);
    for (uint32_t I = 0; I < Desc.NumTriangles; ++I)
        for (uint32_t K = 0; K < 3; ++K)
        {
            uint32_t Index;
            if (Desc.Flags & MF_16BitIndices)
            {
                uint16_t Small;
                // Copied bytewise because a caller's stride may leave the index unaligned. With a
                // stride of 8, corner 1 of triangle 2 is read at byte 2 * 8 + 2 = 18.
                std::memcpy(&Small, T + size_t(I) * Desc.TriangleStrideBytes + K * 2, 2);
                Index = Small;
            }
            else
                std::memcpy(&Index, T + size_t(I) * Desc.TriangleStrideBytes + K * 4, 4);
            // Later code uses these values to index the vertex list without a test of its own, so
            // a bad one has to stop here.
            if (Index >= Desc.NumVertices)
                return false;
            Indices[size_t(I) * 3 + K] = Index;
        }
    return true;
}

// ---------------------------------------------------------------------------
// Descriptor validity

namespace
{
bool Finite(const Vec3& V)
{
    return std::isfinite(V.x) && std::isfinite(V.y) && std::isfinite(V.z);
}

// Reads the vertices and indices of a mesh descriptor.
bool ReadMesh(const SimpleTriangleMesh& Desc, std::vector<Vec3>& Points, std::vector<uint32_t>& Indices)
{
    // Must come first: it establishes the non-null pointers and minimum strides that the raw reads
    // below depend on.
    if (!Desc.IsValid())
        return false;
    Points.resize(Desc.NumVertices);
    const auto* P = static_cast<const uint8_t*>(Desc.Points);
    for (uint32_t I = 0; I < Desc.NumVertices; ++I)
    {
        float F[3];
        // Takes the first 12 bytes of each vertex and skips the rest of the stride: with a stride
        // of 32, vertex 3 starts at byte 96.
        std::memcpy(F, P + size_t(I) * Desc.PointStrideBytes, sizeof(F));
        Points[I] = Vec3(F[0], F[1], F[2]);
        if (!Finite(Points[I]))
            return false;
    }
    return ReadMeshIndices(Desc, Indices);
}
} // namespace

bool SimpleTriangleMesh::IsValid() const
{
    // Twelve bytes are three packed floats, the least a vertex can occupy.
    if (NumVertices == 0 || !Points || PointStrideBytes < 12)
        return false;
    // A triangle needs 3 * 2 = 6 bytes with 16-bit indices and 3 * 4 = 12 with 32-bit ones. With
    // no triangles the pointer and stride are not looked at, which CookConvexMesh relies on.
    if (NumTriangles > 0 && (!Triangles || TriangleStrideBytes < ((Flags & MF_16BitIndices) ? 6u : 12u)))
        return false;
    return (Flags & MF_16BitIndices) == 0 || NumVertices <= 0xFFFF;
}

bool MaterialDesc::IsValid() const
{
    // Written as negated comparisons so that NaN, which fails every comparison, is refused along
    // with negative values.
    if (!(DynamicFriction >= 0.0f) || !(StaticFriction >= 0.0f) || !(Restitution >= 0.0f) || Restitution > 1.0f)
        return false;
    if (Flags & 0x1)
    {
        // The direction must be close to unit length: 0.98 to 1.03 squared is a length of about
        // 0.990 to 1.015.
        const float L = DirOfAnisotropy.LengthSquared();
        if (L < 0.98f || L > 1.03f || DynamicFrictionV < 0.0f || StaticFrictionV < 0.0f)
            return false;
    }
    return FrictionCombineMode >= 0 && FrictionCombineMode < 4 && RestitutionCombineMode >= 0 &&
           RestitutionCombineMode < 4;
}

bool ShapeDesc::IsValid() const
{
    // A skin width of exactly -1 is let through as a special value while other negatives and NaN
    // are refused. Groups stop at 31 because the scene's group collision table has 32 entries.
    if (!LocalPose.IsFinite() || !(SkinWidth >= 0.0f || SkinWidth == -1.0f) || !std::isfinite(Density) ||
        Group >= 32)
        return false;
    switch (Type)
    {
    case ShapePlane:
        // The normal needs a direction but not unit length, so code reading the descriptor cannot
        // assume it is normalised.
        return Finite(PlaneNormal) && std::isfinite(PlaneD) && PlaneNormal.LengthSquared() > 0.0f;
    case ShapeSphere:
        return std::isfinite(Radius) && Radius > 0.0f;
    case ShapeBox:
        return Finite(Dimensions) && Dimensions.x >= 0.0f && Dimensions.y >= 0.0f && Dimensions.z >= 0.0f;
    case ShapeCapsule:
        // A height of 0 is allowed and leaves a sphere, but the radius must be positive. Box
        // dimensions, by contrast, may be zero.
        return std::isfinite(Radius) && std::isfinite(Height) && Radius > 0.0f && Height >= 0.0f;
    case ShapeConvex:
        return Convex != nullptr;
    case ShapeMesh:
        return Mesh != nullptr;
    default:
        return false;
    }
}

bool ClothDesc::IsValid() const
{
    const auto Within = [](float V, float Low, float High) { return V >= Low && V <= High; };
    // Each comparison is phrased so that NaN fails it. Bending stiffness may be 0 but stretching
    // stiffness may not, and both tear factors must exceed 1, so exactly 1.0 is refused.
    return Mesh && GlobalPose.IsFinite() && Thickness >= 0.0f && Density > 0.0f &&
           Within(BendingStiffness, 0.0f, 1.0f) && StretchingStiffness > 0.0f && StretchingStiffness <= 1.0f &&
           Pressure >= 0.0f && TearFactor > 1.0f && AttachmentTearFactor > 1.0f && Within(Friction, 0.0f, 1.0f) &&
           Within(DampingCoefficient, 0.0f, 1.0f) && CollisionResponseCoefficient >= 0.0f && WakeUpCounter >= 0.0f &&
           AttachmentResponseCoefficient >= 0.0f;
}

bool BodyDesc::IsValid() const
{
    if (!MassLocalPose.IsFinite() || !Finite(MassSpaceInertia) || !Finite(LinearVelocity) ||
        !Finite(AngularVelocity))
        return false;
    if (!(Mass >= 0.0f) || !(WakeUpCounter >= 0.0f) || !(LinearDamping >= 0.0f) || !(AngularDamping >= 0.0f) ||
        !(CcdMotionThreshold >= 0.0f) || SolverIterationCount < 1 || SolverIterationCount > 255)
        return false;
    if (MassSpaceInertia.x < 0.0f || MassSpaceInertia.y < 0.0f || MassSpaceInertia.z < 0.0f)
        return false;
    // A mass needs an inertia and the other way round.
    const bool HasInertia = MassSpaceInertia.LengthSquared() > 0.0f;
    // A mass of 5 with zero inertia fails; a mass of 0 passes with or without an inertia.
    return (Mass > 0.0f) == HasInertia || Mass == 0.0f;
}

bool ActorDesc::IsValid() const
{
    if (!GlobalPose.IsFinite() || !(Density >= 0.0f) || Group >= 0x8000)
        return false;
    for (const ShapeDesc* Shape : Shapes)
        if (!Shape || !Shape->IsValid())
            return false;
    if (!Body)
        return true; // static actors may have any shapes, even none
    if (!Body->IsValid())
        return false;
    // A dynamic actor needs mass: its own, or from a density and a solid shape.
    bool Solid = false;
    // Trigger shapes do not count as solid, so a body made only of triggers has no volume to
    // derive a mass from and must bring its own.
    for (const ShapeDesc* Shape : Shapes)
    {
        if (Shape->Type == ShapePlane || Shape->Type == ShapeMesh)
            return false; // planes and meshes are static only
        if (!(Shape->ShapeFlags & SF_TriggerMask))
            Solid = true;
    }
    // Mass and density exclude each other: mass 10 with density 0 passes, mass 10 with density 1
    // fails, and mass 0 needs a positive density plus at least one solid shape.
    if (Body->Mass > 0.0f)
        return Density == 0.0f;
    return Solid && Density > 0.0f;
}

bool SceneDesc::IsValid() const
{
    // Bounds are optional, but a box that is given must not be empty.
    return Finite(Gravity) && MaxTimestep > 0.0f && MaxIter >= 1 && (TimeStepMethod == 0 || TimeStepMethod == 1) &&
           (!MaxBounds || !MaxBounds->IsEmpty());
}

// ---------------------------------------------------------------------------
// SDK

namespace
{
SdkImpl* GSdk = nullptr; // the layer allows one SDK per process, as the loader did
}

Sdk* CreatePhysicsSdk(uint32_t Version, Allocator* Alloc, OutputStream* Output, const SdkDesc& Desc)
{
    Record("CreatePhysicsSdk " + std::to_string(Version) + " " + std::to_string(Desc.HwPageSize) + " " +
           std::to_string(Desc.HwMaxPages) + " " + std::to_string(Desc.HwConvexMax) + " " +
           std::to_string(Desc.Flags));
    // The order matters to tests: a wrong version does not spend a scripted failure, whereas a
    // call made while an SDK already exists does.
    if (Version != SdkVersion || ShouldFail("CreatePhysicsSdk") || GSdk)
        return nullptr;
    GSdk = new SdkImpl;
    GSdk->Alloc = Alloc;
    GSdk->Output = Output;
    // Parameters not set here read as 0. The two sleep thresholds are stored squared, as 0.0225
    // and 0.0196.
    GSdk->Parameters[ParamSkinWidth] = 0.025f;
    GSdk->Parameters[ParamSleepLinVelSquared] = 0.15f * 0.15f;
    GSdk->Parameters[ParamSleepAngVelSquared] = 0.14f * 0.14f;
    GSdk->Parameters[ParamBounceThreshold] = -2.0f;
    return GSdk;
}

void SdkImpl::Release()
{
    Record("Sdk.Release");
    // Scenes must go before the meshes and skeletons, since their shapes hold plain pointers to
    // them. Members are destroyed in reverse order of declaration, which would otherwise free the
    // triangle and convex meshes first.
    Scenes.clear();
    // Clearing the global lets CreatePhysicsSdk succeed again. The object then deletes itself, so
    // the caller's pointer is dead on return.
    if (GSdk == this)
        GSdk = nullptr;
    delete this;
}

bool SdkImpl::SetParameter(int32_t Param, float Value)
{
    Record("Sdk.SetParameter " + std::to_string(Param) + " " + Fmt(Value));
    // Valid numbers run from 0 to 255; others are refused and the stored values stay as they were.
    if (Param < 0 || Param >= 256)
        return false;
    Parameters[Param] = Value;
    return true;
}

// A parameter that was never set gives 0, which a caller cannot tell from one set to 0.
float SdkImpl::GetParameter(int32_t Param) const
{
    const auto Found = Parameters.find(Param);
    return Found == Parameters.end() ? 0.0f : Found->second;
}

Scene* SdkImpl::CreateScene(const SceneDesc& Desc)
{
    Record("Sdk.CreateScene");
    // An invalid descriptor stops the test before ShouldFail, so it does not spend a scripted
    // failure.
    if (!Desc.IsValid() || ShouldFail("Sdk.CreateScene"))
        return nullptr;
    // Each scene sits behind its own pointer, so the returned address stays good while the vector
    // grows.
    Scenes.push_back(std::make_unique<SceneImpl>(*this, Desc));
    return Scenes.back().get();
}

void SdkImpl::ReleaseScene(Scene& S)
{
    Record("Sdk.ReleaseScene");
    // Erasing the owning pointer destroys the scene, and S must not be used afterwards. A scene
    // that is not in the list is ignored.
    std::erase_if(Scenes, [&](const std::unique_ptr<SceneImpl>& Item) { return Item.get() == &S; });
}

CcdSkeleton* SdkImpl::CreateCcdSkeleton(const SimpleTriangleMesh& Mesh)
{
    Record("Sdk.CreateCcdSkeleton " + std::to_string(Mesh.NumVertices) + " " + std::to_string(Mesh.NumTriangles));
    std::vector<Vec3> Points;
    std::vector<uint32_t> Indices;
    // Here ShouldFail comes first, so a scripted failure is spent even when the mesh is bad.
    if (ShouldFail("Sdk.CreateCcdSkeleton") || !ReadMesh(Mesh, Points, Indices))
        return nullptr;
    auto Skeleton = std::make_unique<CcdSkeletonImpl>();
    Skeleton->Vertices = Mesh.NumVertices;
    Skeleton->Triangles = Mesh.NumTriangles;
    // The points serve only to check the mesh and find this radius; they are not kept. Vertices
    // (3,4,0) and (1,0,0) give 5.
    for (const Vec3& P : Points)
        Skeleton->Radius = std::max(Skeleton->Radius, P.Length());
    Skeletons.push_back(std::move(Skeleton));
    return Skeletons.back().get();
}

void SdkImpl::ReleaseCcdSkeleton(CcdSkeleton& Skeleton)
{
    Record("Sdk.ReleaseCcdSkeleton");
    std::erase_if(Skeletons, [&](const std::unique_ptr<CcdSkeletonImpl>& Item) { return Item.get() == &Skeleton; });
}

namespace
{
bool ReadPoints(Stream& In, std::vector<Vec3>& Points, uint32_t Count)
{
    // Caps the count at 16,777,216 before resizing, so a damaged header cannot demand an enormous
    // allocation.
    if (Count > (1u << 24))
        return false;
    Points.resize(Count);
    for (Vec3& P : Points)
    {
        P.x = In.ReadFloat();
        P.y = In.ReadFloat();
        P.z = In.ReadFloat();
        // Tested after each point, so a stream that ends early stops the loop at once instead of
        // filling the rest.
        if (In.Failed() || !Finite(P))
            return false;
    }
    return true;
}

bool ReadIndices(Stream& In, std::vector<uint32_t>& Indices, uint32_t Triangles, uint32_t Vertices)
{
    if (Triangles > (1u << 24))
        return false;
    Indices.resize(size_t(Triangles) * 3);
    for (uint32_t& I : Indices)
    {
        I = In.ReadDword();
        // HullFaces and the Bullet mesh index the points directly, so an index past the end must
        // fail the load.
        if (In.Failed() || I >= Vertices)
            return false;
    }
    return true;
}

// Derives one plane per triangle from its winding: A (0,0,2), B (1,0,2), C (0,1,2) give the normal
// (0,0,1) and the offset -2, so points on the plane satisfy N.X + offset = 0. Normals point
// outward only if the triangles wind counter-clockwise seen from outside.
void HullFaces(ConvexMeshImpl& Mesh)
{
    Mesh.Faces.clear();
    for (size_t I = 0; I + 2 < Mesh.IndexList.size(); I += 3)
    {
        const Vec3& A = Mesh.PointList[Mesh.IndexList[I]];
        const Vec3& B = Mesh.PointList[Mesh.IndexList[I + 1]];
        const Vec3& C = Mesh.PointList[Mesh.IndexList[I + 2]];
        Vec3 N = (B - A).Cross(C - A);
        const float L = N.Length();
        // A triangle without area has no normal, and scaling would divide by zero. Skipping it
        // means a face's position in the list need not match its triangle's.
        if (L <= 0.0f)
            continue;
        N = N * (1.0f / L);
        Mesh.Faces.push_back(Plane{N, -N.Dot(A)});
    }
}
} // namespace

ConvexMesh* SdkImpl::CreateConvexMesh(Stream& In)
{
    Record("Sdk.CreateConvexMesh");
    // The two reads run left to right, tag and then version, and a refused stream is left past
    // whatever was read.
    if (In.ReadDword() != ConvexTag || In.ReadDword() != CookedVersion)
        return nullptr;
    auto Mesh = std::make_unique<ConvexMeshImpl>();
    const uint32_t Vertices = In.ReadDword();
    const uint32_t Triangles = In.ReadDword();
    if (In.Failed() || Vertices == 0 || !ReadPoints(In, Mesh->PointList, Vertices) ||
        !ReadIndices(In, Mesh->IndexList, Triangles, Vertices))
        return nullptr;
    HullFaces(*Mesh);
    ConvexMeshes.push_back(std::move(Mesh));
    return ConvexMeshes.back().get();
}

// Shapes keep a plain pointer to their convex mesh, so release the actors that use it first.
void SdkImpl::ReleaseConvexMesh(ConvexMesh& Mesh)
{
    std::erase_if(ConvexMeshes, [&](const std::unique_ptr<ConvexMeshImpl>& Item) { return Item.get() == &Mesh; });
}

// Bullet keeps pointers into BtPoints and BtIndices instead of copying them, so neither vector may
// change or move while the shape is in use. Editing PointList or IndexList has no effect until
// this runs again.
void TriangleMeshImpl::BuildBvh()
{
    BtPoints.clear();
    for (const Vec3& P : PointList)
        BtPoints.insert(BtPoints.end(), {P.x, P.y, P.z});
    BtIndices.assign(IndexList.begin(), IndexList.end());
    btIndexedMesh Part;
    Part.m_numTriangles = int32_t(IndexList.size() / 3);
    Part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(BtIndices.data());
    Part.m_triangleIndexStride = 3 * sizeof(int32_t);
    Part.m_numVertices = int32_t(PointList.size());
    Part.m_vertexBase = reinterpret_cast<const unsigned char*>(BtPoints.data());
    Part.m_vertexStride = 3 * sizeof(btScalar);
    Part.m_indexType = PHY_INTEGER;
    // Fits only a Bullet build whose btScalar is float, as the buffer holds btScalar values.
    Part.m_vertexType = PHY_FLOAT;
    Arrays = std::make_unique<btTriangleIndexVertexArray>();
    Arrays->addIndexedMesh(Part, PHY_INTEGER);
    // The first flag turns on quantised bounds to save memory; the second builds the tree now, so
    // the finished triangle data has to be in place already.
    Bvh = std::make_unique<btBvhTriangleMeshShape>(Arrays.get(), true, true);
}

TriangleMesh* SdkImpl::CreateTriangleMesh(Stream& In)
{
    Record("Sdk.CreateTriangleMesh");
    if (In.ReadDword() != MeshTag || In.ReadDword() != CookedVersion)
        return nullptr;
    auto Mesh = std::make_unique<TriangleMeshImpl>();
    const uint32_t Vertices = In.ReadDword();
    const uint32_t Triangles = In.ReadDword();
    const uint32_t HasMaterials = In.ReadDword();
    if (In.Failed() || Vertices == 0 || Triangles == 0 || !ReadPoints(In, Mesh->PointList, Vertices) ||
        !ReadIndices(In, Mesh->IndexList, Triangles, Vertices))
        return nullptr;
    // A nonzero flag means one 16-bit material index per triangle follows the triangle indices.
    if (HasMaterials)
    {
        Mesh->Materials.resize(Triangles);
        for (uint16_t& M : Mesh->Materials)
            M = In.ReadWord();
        if (In.Failed())
            return nullptr;
    }
    Mesh->BuildBvh();
    TriangleMeshes.push_back(std::move(Mesh));
    return TriangleMeshes.back().get();
}

void SdkImpl::ReleaseTriangleMesh(TriangleMesh& Mesh)
{
    std::erase_if(TriangleMeshes,
                  [&](const std::unique_ptr<TriangleMeshImpl>& Item) { return Item.get() == &Mesh; });
}

// ---------------------------------------------------------------------------
// Cooking

namespace
{
// Whether every point lies within a hair of one plane.
bool IsFlat(const std::vector<Vec3>& Points)
{
    // Takes the first point, the point farthest from it, and then the point that spans the largest
    // triangle with those two, which gives the steadiest normal. The list must not be empty; the
    // caller has already asked for four points.
    const btVector3 A(Points[0].x, Points[0].y, Points[0].z);
    btVector3 B = A;
    for (const Vec3& P : Points)
        if ((btVector3(P.x, P.y, P.z) - A).length2() > (B - A).length2())
            B = btVector3(P.x, P.y, P.z);
    btVector3 Normal(0, 0, 0);
    for (const Vec3& P : Points)
    {
        const btVector3 Cross = (B - A).cross(btVector3(P.x, P.y, P.z) - A);
        if (Cross.length2() > Normal.length2())
            Normal = Cross;
    }
    const btScalar Size = (B - A).length();
    // The squared cross product grows with the fourth power of length, hence the four factors. It
    // catches points within about a millionth of the size from one line, and also points that all
    // coincide, where both sides are 0.
    if (Normal.length2() <= btScalar(1e-12) * Size * Size * Size * Size)
        return true;
    Normal.normalize();
    // The tolerance scales with the cloud: at a size of 10, a point more than 0.0001 off the plane
    // makes it solid.
    for (const Vec3& P : Points)
        if (btFabs(Normal.dot(btVector3(P.x, P.y, P.z) - A)) > btScalar(1e-5) * Size)
            return false;
    return true;
}

class CookingImpl final : public Cooking
{
public:
    bool InitCooking(Allocator*, OutputStream*) override
    {
        Record("Cooking.InitCooking");
        Ready = true;
        return true;
    }
    void CloseCooking() override
    {
        Record("Cooking.CloseCooking");
        Ready = false;
    }
    CookingParams GetParams() const override { return Params; }
    void SetParams(const CookingParams& P) override
    {
        Record("Cooking.SetParams " + std::to_string(P.TargetPlatform) + " " + Fmt(P.SkinWidth) + " " +
               std::to_string(int(P.HintCollisionSpeed)));
        Params = P;
    }

    bool CookConvexMesh(const ConvexMeshDesc& Desc, Stream& Out) override
    {
        Record("Cooking.CookConvexMesh " + std::to_string(Desc.NumVertices));
        std::vector<Vec3> Points;
        std::vector<uint32_t> Ignored;
        // Copies the mesh part of the descriptor and drops its triangles, so only the points are
        // checked. The hull makes its own triangles, and the caller's are ignored.
        SimpleTriangleMesh PointsOnly = Desc;
        PointsOnly.NumTriangles = 0;
        if (ShouldFail("Cooking.CookConvexMesh") || !ReadMesh(PointsOnly, Points, Ignored) || Points.size() < 4)
            return false;
        // The hull: Bullet's hull builder gives the vertices and triangles.
        // Points in one plane (or on a line) enclose nothing: no hull.
        if (IsFlat(Points))
            return false;
        btConvexHullShape Hull(&Points[0].x, int32_t(Points.size()), sizeof(Vec3));
        // Inflation: the hull of the points grown by the skin width.
        const float Inflate = (Desc.Flags & CF_InflateConvex) ? std::max(Params.SkinWidth, 0.0f) : 0.0f;
        // Set even when it is 0, because a Bullet hull starts with a nonzero default margin that
        // would grow the result. With the inflate flag and a skin width of 0.025 the margin is
        // 0.025.
        Hull.setMargin(Inflate);
        // The builder samples the shape in a fixed set of directions, so a dense cloud can come
        // out with fewer vertices than it went in with.
        btShapeHull Builder(&Hull);
        if (!Builder.buildHull(Inflate) || Builder.numTriangles() == 0)
            return false;
        // Writing starts only after the last check, so a failed cook leaves the stream untouched.
        Out.StoreDword(ConvexTag);
        Out.StoreDword(CookedVersion);
        Out.StoreDword(uint32_t(Builder.numVertices()));
        Out.StoreDword(uint32_t(Builder.numTriangles()));
        for (int32_t I = 0; I < Builder.numVertices(); ++I)
        {
            const btVector3& P = Builder.getVertexPointer()[I];
            Out.StoreFloat(float(P.x()));
            Out.StoreFloat(float(P.y()));
            Out.StoreFloat(float(P.z()));
        }
        for (int32_t I = 0; I < Builder.numIndices(); ++I)
            Out.StoreDword(Builder.getIndexPointer()[I]);
        return true;
    }

    bool CookClothMesh(const ClothMeshDesc& Desc, Stream& Out) override { return CookClothMeshInto(Desc, Out); }
    bool CookTriangleMesh(const TriangleMeshDesc& Desc, Stream& Out) override
    {
        Record("Cooking.CookTriangleMesh " + std::to_string(Desc.NumVertices) + " " +
               std::to_string(Desc.NumTriangles));
        std::vector<Vec3> Points;
        std::vector<uint32_t> Indices;
        // A mesh without triangles is refused here because CreateTriangleMesh would refuse its
        // stream as well.
        if (ShouldFail("Cooking.CookTriangleMesh") || Desc.NumTriangles == 0 || !ReadMesh(Desc, Points, Indices))
            return false;
        Out.StoreDword(MeshTag);
        Out.StoreDword(CookedVersion);
        Out.StoreDword(uint32_t(Points.size()));
        Out.StoreDword(Desc.NumTriangles);
        Out.StoreDword(Desc.MaterialIndices ? 1u : 0u);
        for (const Vec3& P : Points)
        {
            Out.StoreFloat(P.x);
            Out.StoreFloat(P.y);
            Out.StoreFloat(P.z);
        }
        // Swapping the last two corners reverses the winding and with it the normal: (5,6,7) is
        // written as (5,7,6).
        const bool Flip = (Desc.Flags & MF_Flipnormals) != 0;
        for (size_t I = 0; I < Indices.size(); I += 3)
        {
            Out.StoreDword(Indices[I]);
            Out.StoreDword(Indices[I + (Flip ? 2 : 1)]);
            Out.StoreDword(Indices[I + (Flip ? 1 : 2)]);
        }
        if (Desc.MaterialIndices)
        {
            const auto* M = static_cast<const uint8_t*>(Desc.MaterialIndices);
            // A stride of 0 stands for tightly packed 16-bit indices, 2 bytes apart.
            const uint32_t Stride = Desc.MaterialIndexStride ? Desc.MaterialIndexStride : 2;
            for (uint32_t I = 0; I < Desc.NumTriangles; ++I)
            {
                uint16_t Index;
                std::memcpy(&Index, M + size_t(I) * Stride, 2);
                Out.StoreWord(Index);
            }
        }
        return true;
    }

    bool Ready = false;
    CookingParams Params;
};
} // namespace

Cooking* GetCookingLib(uint32_t Version)
{
    // One instance serves the whole process, so parameters set by one user apply to the next cook
    // by another.
    static CookingImpl Library;
    return Version == SdkVersion ? &Library : nullptr;
}

} // namespace physdk
