#pragma once
// The rigid-body simulation layer the physics code stands on: an SDK object
// with numbered parameters and cooking, scenes (stepped between a lock and an
// unlock, results and callbacks delivered by the fetch), actors with bodies,
// shapes, materials, pair filtering and the scene queries (rays, shape
// culling, overlaps). Lengths are metres, as the physics code hands them in.
//
// Backed by Bullet; this header names none of Bullet's types, and nothing
// here knows of the engine. Descriptors start from the layer's defaults and
// must pass IsValid(): an invalid descriptor gives no object and no message.
//
// Test mode (SetTestMode): every public operation that changes state records
// one line ("Scene.Simulate 0.016667"), and ScriptFailure makes the next
// calls of an operation fail as the SDK would (null, false).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace physdk
{

inline constexpr uint32_t SdkVersion = 0x02050100u;

// ---------------------------------------------------------------------------
// Math

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    Vec3() = default;
    constexpr Vec3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
    Vec3 operator+(const Vec3& O) const { return {x + O.x, y + O.y, z + O.z}; }
    Vec3 operator-(const Vec3& O) const { return {x - O.x, y - O.y, z - O.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(float S) const { return {x * S, y * S, z * S}; }
    float Dot(const Vec3& O) const { return x * O.x + y * O.y + z * O.z; }
    Vec3 Cross(const Vec3& O) const { return {y * O.z - z * O.y, z * O.x - x * O.z, x * O.y - y * O.x}; }
    float LengthSquared() const { return Dot(*this); }
    float Length() const;
    bool operator==(const Vec3&) const = default;
};

// Row-major rotation: Row[i] is row i; a vector v rotates to (Row[0]·v, Row[1]·v, Row[2]·v).
struct Mat33
{
    Vec3 Row[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    Vec3 operator*(const Vec3& V) const { return {Row[0].Dot(V), Row[1].Dot(V), Row[2].Dot(V)}; }
    Mat33 operator*(const Mat33& O) const;
    Mat33 Transposed() const;
    Vec3 Column(int I) const;
    bool operator==(const Mat33&) const = default;
};

// A pose: rotation, then translation.
struct Mat34
{
    Mat33 M;
    Vec3 t;
    Vec3 Transform(const Vec3& V) const { return M * V + t; }
    Mat34 operator*(const Mat34& Local) const { return {M * Local.M, M * Local.t + t}; }
    bool IsFinite() const;
    bool operator==(const Mat34&) const = default;
};

struct Quat
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    bool operator==(const Quat&) const = default;
};
Mat33 MatFromQuat(const Quat& Q);
Quat QuatFromMat(const Mat33& M);

struct Bounds3
{
    Vec3 Min{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vec3 Max{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    bool IsEmpty() const { return Min.x > Max.x || Min.y > Max.y || Min.z > Max.z; }
    void Include(const Vec3& P);
    bool Intersects(const Bounds3& O) const;
};

struct Ray
{
    Vec3 Origin;
    Vec3 Dir; // unit length
};
struct Sphere
{
    Vec3 Center;
    float Radius = 0.0f;
};
struct Capsule
{
    Vec3 P0, P1;
    float Radius = 0.0f;
};
struct Box
{
    Vec3 Center;
    Vec3 Extents; // half sizes
    Mat33 Rot;    // columns are the box axes
};
// Points X with Normal·X + D = 0; the inside of a cull volume is where Normal·X + D <= 0.
struct Plane
{
    Vec3 Normal;
    float D = 0.0f;
};

// Groups mask of a shape: four words compared by the scene's filter.
struct GroupsMask
{
    uint32_t Bits0 = 0, Bits1 = 0, Bits2 = 0, Bits3 = 0;
    bool operator==(const GroupsMask&) const = default;
};

// ---------------------------------------------------------------------------
// Constants (the numbers the physics code stores and passes)

enum ShapeType : int32_t
{
    ShapePlane = 0,
    ShapeSphere = 1,
    ShapeBox = 2,
    ShapeCapsule = 3,
    ShapeWheel = 4,
    ShapeConvex = 5,
    ShapeMesh = 6,
};

enum ShapeFlag : uint32_t
{
    SF_TriggerOnEnter = 0x1,
    SF_TriggerOnLeave = 0x2,
    SF_TriggerOnStay = 0x4,
    SF_TriggerMask = 0x7,
    SF_Visualization = 0x8,
    SF_DisableCollision = 0x10,
    SF_FeatureIndices = 0x20,
    SF_DisableRaycasting = 0x40,
};

enum ActorFlag : uint32_t
{
    AF_DisableCollision = 0x1,
    AF_DisableResponse = 0x2,
    AF_LockCom = 0x4,
    AF_FluidDisableCollision = 0x8,
    AF_ContactModification = 0x10,
};

enum BodyFlag : uint32_t
{
    BF_DisableGravity = 0x1,
    BF_FrozenPosX = 0x2,
    BF_FrozenPosY = 0x4,
    BF_FrozenPosZ = 0x8,
    BF_FrozenRotX = 0x10,
    BF_FrozenRotY = 0x20,
    BF_FrozenRotZ = 0x40,
    BF_Kinematic = 0x80,
    BF_EnergySleepTest = 0x800,
};

enum ForceMode : int32_t
{
    Force = 0,
    Impulse = 1,
    VelocityChange = 2,
    SmoothImpulse = 3,
    SmoothVelocityChange = 4,
    Acceleration = 5,
};

enum PairFlag : uint32_t
{
    PF_IgnorePair = 0x1,
    PF_NotifyOnStartTouch = 0x2,
    PF_NotifyOnEndTouch = 0x4,
    PF_NotifyOnTouch = 0x8,
};

enum CombineMode : int32_t
{
    CombineAverage = 0,
    CombineMin = 1,
    CombineMultiply = 2,
    CombineMax = 3,
};

enum FilterOp : int32_t
{
    FilterAnd = 0,
    FilterOr = 1,
    FilterXor = 2,
    FilterNand = 3,
    FilterNor = 4,
    FilterNxor = 5,
    FilterSwapAnd = 6,
};

enum ShapesType : uint32_t
{
    StaticShapes = 1,
    DynamicShapes = 2,
    AllShapes = 3,
};

enum RaycastBit : uint32_t
{
    RC_Shape = 0x1,
    RC_Impact = 0x2,
    RC_Normal = 0x4,
    RC_FaceIndex = 0x8,
    RC_Distance = 0x10,
    RC_UV = 0x20,
    RC_FaceNormal = 0x40,
    RC_Material = 0x80,
};

enum TriggerStatus : uint32_t
{
    TriggerEnter = 0x1,
    TriggerLeave = 0x2,
    TriggerStay = 0x4,
};

// Contact-modify change flags.
inline constexpr uint32_t CM_MaxImpulse = 0x2;

// Mesh flags.
inline constexpr uint32_t MF_Flipnormals = 0x1;
inline constexpr uint32_t MF_16BitIndices = 0x2;
// Convex cooking flags: the hull is computed from the points, and a
// positive skin width inflates it by that much.
inline constexpr uint32_t CF_ComputeConvex = 0x4;
inline constexpr uint32_t CF_InflateConvex = 0x8;
inline constexpr uint32_t CF_UncompressedNormals = 0x20;

// SDK parameters the layer itself reads (the others are stored only).
enum Parameter : int32_t
{
    ParamSkinWidth = 1,
    ParamSleepLinVelSquared = 2,
    ParamSleepAngVelSquared = 3,
    ParamBounceThreshold = 4,
    ParamContinuousCd = 8,
};

// ---------------------------------------------------------------------------
// User interfaces the layer calls

class Allocator
{
public:
    virtual void* Malloc(size_t Size) = 0;
    virtual void* Realloc(void* Memory, size_t Size) = 0;
    virtual void Free(void* Memory) = 0;

protected:
    ~Allocator() = default;
};

enum ErrorCode : int32_t
{
    ErrInvalidParameter = 1,
    ErrInvalidOperation = 2,
    ErrOutOfMemory = 3,
    ErrInformation = 205,
    ErrWarning = 206,
    ErrUserError = 208,
};

enum AssertResponse : int32_t
{
    AssertContinue = 0,
    AssertIgnore = 1,
    AssertBreak = 2,
};

class OutputStream
{
public:
    virtual void ReportError(int32_t Code, const char* Message, const char* File, int32_t Line) = 0;
    virtual AssertResponse ReportAssertViolation(const char* Message, const char* File, int32_t Line) = 0;
    virtual void Print(const char* Message) = 0;

protected:
    ~OutputStream() = default;
};

// The byte stream cooking writes to and mesh creation reads from
// (little-endian fixed widths).
class Stream
{
public:
    virtual uint8_t ReadByte() = 0;
    virtual uint16_t ReadWord() = 0;
    virtual uint32_t ReadDword() = 0;
    virtual float ReadFloat() = 0;
    virtual void ReadBuffer(void* Buffer, size_t Size) = 0;
    virtual void StoreByte(uint8_t B) = 0;
    virtual void StoreWord(uint16_t W) = 0;
    virtual void StoreDword(uint32_t D) = 0;
    virtual void StoreFloat(float F) = 0;
    virtual void StoreBuffer(const void* Buffer, size_t Size) = 0;
    // True once a read went past the data (the reads then answer 0).
    virtual bool Failed() const = 0;

protected:
    ~Stream() = default;
};

class Actor;
class Shape;
class Scene;

struct ContactPoint
{
    Vec3 Position;
    float Separation = 0.0f;
};
struct ContactPatch
{
    Vec3 Normal;
    std::vector<ContactPoint> Points;
};
struct ContactShapePair
{
    Shape* Shapes[2] = {};
    std::vector<ContactPatch> Patches;
};
struct ContactPair
{
    Actor* Actors[2] = {};
    std::vector<ContactShapePair> ShapePairs; // the contact stream
    Vec3 SumNormalForce;
};

class UserContactReport
{
public:
    virtual void OnContactNotify(ContactPair& Pair, uint32_t Events) = 0;

protected:
    ~UserContactReport() = default;
};

class UserTriggerReport
{
public:
    virtual void OnTrigger(Shape& TriggerShape, Shape& OtherShape, uint32_t Status) = 0;

protected:
    ~UserTriggerReport() = default;
};

class UserNotify
{
public:
    virtual bool OnJointBreak(float BreakingForce, void* Joint) = 0;
    virtual void OnWake(Actor** Actors, uint32_t Count) = 0;
    virtual void OnSleep(Actor** Actors, uint32_t Count) = 0;

protected:
    ~UserNotify() = default;
};

struct ContactModifyData
{
    float MaxImpulse = 3.4028235e38f;
    float StaticFriction = 0.0f, DynamicFriction = 0.0f, Restitution = 0.0f;
};

// Called from inside the step (on the stepping thread), once per touching
// shape pair of a contact-modification actor pair, before the solver runs.
class UserContactModify
{
public:
    virtual bool OnContactConstraint(uint32_t& ChangeFlags, const Shape* Shape0, const Shape* Shape1,
                                     uint32_t Feature0, uint32_t Feature1, ContactModifyData& Data) = 0;

protected:
    ~UserContactModify() = default;
};

struct RaycastHit
{
    Shape* HitShape = nullptr;
    Vec3 WorldImpact;
    Vec3 WorldNormal;
    uint32_t FaceId = 0;
    uint32_t InternalFaceId = 0;
    float Distance = 0.0f;
    float U = 0.0f, V = 0.0f;
    uint16_t MaterialIndex = 0;
    uint32_t Flags = 0; // RaycastBit: which fields hold values
};

class UserRaycastReport
{
public:
    // False stops the query.
    virtual bool OnHit(const RaycastHit& Hit) = 0;

protected:
    ~UserRaycastReport() = default;
};

// Shapes found by a cull or overlap query, in batches; false stops it.
class UserEntityReport
{
public:
    virtual bool OnEvent(uint32_t Count, Shape** Shapes) = 0;

protected:
    ~UserEntityReport() = default;
};

// ---------------------------------------------------------------------------
// Descriptors

struct SimpleTriangleMesh
{
    uint32_t NumVertices = 0;
    uint32_t NumTriangles = 0;
    uint32_t PointStrideBytes = 12;
    uint32_t TriangleStrideBytes = 12;
    const void* Points = nullptr;
    const void* Triangles = nullptr;
    uint32_t Flags = 0; // MF_16BitIndices: 16-bit indices
    bool IsValid() const;
};

struct TriangleMeshDesc : SimpleTriangleMesh
{
    uint32_t MaterialIndexStride = 0;
    const void* MaterialIndices = nullptr; // 16-bit per triangle, or none
};

struct ConvexMeshDesc : SimpleTriangleMesh
{
};

class Material;

struct MaterialDesc
{
    float DynamicFriction = 0.0f;
    float StaticFriction = 0.0f;
    float Restitution = 0.0f;
    float DynamicFrictionV = 0.0f;
    float StaticFrictionV = 0.0f;
    Vec3 DirOfAnisotropy{1, 0, 0};
    uint32_t Flags = 0; // 0x1 anisotropic
    int32_t FrictionCombineMode = CombineAverage;
    int32_t RestitutionCombineMode = CombineAverage;
    bool IsValid() const;
};

class CcdSkeleton;
class ConvexMesh;
class TriangleMesh;

struct ShapeDesc
{
    int32_t Type = ShapeSphere;
    Mat34 LocalPose;
    uint32_t ShapeFlags = SF_Visualization;
    uint16_t Group = 0;
    uint16_t MaterialIndex = 0;
    float Density = 1.0f;
    float Mass = -1.0f;
    float SkinWidth = -1.0f; // negative: the SDK default
    void* UserData = nullptr;
    const char* Name = nullptr;
    GroupsMask Groups;
    CcdSkeleton* Skeleton = nullptr;
    // Geometry by type.
    float Radius = 1.0f;         // sphere, capsule
    float Height = 1.0f;         // capsule (along local Y)
    Vec3 Dimensions{1, 1, 1};    // box half sizes
    Vec3 PlaneNormal{0, 0, 1};   // plane
    float PlaneD = 0.0f;         // plane: Normal·X = D
    ConvexMesh* Convex = nullptr;
    TriangleMesh* Mesh = nullptr;
    bool IsValid() const;
};

struct BodyDesc
{
    Mat34 MassLocalPose;
    Vec3 MassSpaceInertia;
    float Mass = 0.0f;
    Vec3 LinearVelocity, AngularVelocity;
    float WakeUpCounter = 0.4f;
    float LinearDamping = 0.0f, AngularDamping = 0.05f;
    float MaxAngularVelocity = -1.0f;
    float CcdMotionThreshold = 0.0f;
    uint32_t Flags = 0;
    float SleepLinearVelocity = -1.0f, SleepAngularVelocity = -1.0f;
    uint32_t SolverIterationCount = 4;
    float SleepEnergyThreshold = -1.0f;
    float SleepDamping = 0.0f;
    bool IsValid() const;
};

struct ActorDesc
{
    std::vector<ShapeDesc*> Shapes;
    const BodyDesc* Body = nullptr; // none: a static actor
    float Density = 0.0f;
    uint32_t Flags = 0;
    uint16_t Group = 0;
    void* UserData = nullptr;
    const char* Name = nullptr;
    Mat34 GlobalPose;
    bool IsValid() const;
};

// Cloth flags.
inline constexpr uint32_t CLF_Pressure = 0x1;
inline constexpr uint32_t CLF_Static = 0x2;
inline constexpr uint32_t CLF_DisableCollision = 0x4;
inline constexpr uint32_t CLF_SelfCollision = 0x8;
inline constexpr uint32_t CLF_Visualization = 0x10;
inline constexpr uint32_t CLF_Gravity = 0x20;
inline constexpr uint32_t CLF_Bending = 0x40;
inline constexpr uint32_t CLF_BendingOrtho = 0x80;
inline constexpr uint32_t CLF_Damping = 0x100;
inline constexpr uint32_t CLF_CollisionTwoWay = 0x200;
inline constexpr uint32_t CLF_TriangleCollision = 0x800;
inline constexpr uint32_t CLF_Tearable = 0x1000;
inline constexpr uint32_t CLF_Hardware = 0x2000;

// Cloth meshes: the cooked vertices and triangles a cloth is made of.
struct ClothMeshDesc : SimpleTriangleMesh
{
    uint32_t VertexMassStrideBytes = 4;
    uint32_t VertexFlagStrideBytes = 4;
    const void* VertexMasses = nullptr;
    const void* VertexFlags = nullptr;
    uint32_t Target = 0; // 0 software, 1 hardware (not available here)
    // Points with a stride of 12 or more, 16-bit indices below 65,536
    // vertices, triangles of at least 6 bytes, a software target.
    bool IsValid() const;
};

class ClothMesh
{
public:
    virtual ~ClothMesh() = default;
    virtual const std::vector<Vec3>& Points() const = 0;
    virtual const std::vector<uint32_t>& Indices() const = 0;
    virtual uint32_t GetCount() const = 0; // cloths made of it
};

// Where a cloth's simulated vertices go after every step (the caller's
// arrays; the layer writes the counts). Positions and normals are world
// space, in metres.
struct ClothMeshData
{
    void* VerticesPos = nullptr;
    void* VerticesNormal = nullptr;
    uint32_t VerticesPosStride = 12, VerticesNormalStride = 12;
    uint32_t MaxVertices = 0;
    uint32_t* NumVerticesPtr = nullptr;
    void* Indices = nullptr;
    uint32_t IndicesStride = 4;
    uint32_t MaxIndices = 0;
    uint32_t* NumIndicesPtr = nullptr;
    void* ParentIndices = nullptr;
    uint32_t ParentIndicesStride = 4;
    uint32_t MaxParentIndices = 0;
    uint32_t* NumParentIndicesPtr = nullptr;
    uint32_t Flags = 0; // CMD_16BitIndices
    bool IsEmpty() const { return !VerticesPos && !VerticesNormal && !Indices && !ParentIndices; }
};
inline constexpr uint32_t CMD_16BitIndices = 0x1;

// Attachment flags.
inline constexpr uint32_t CAF_Twoway = 0x1;
inline constexpr uint32_t CAF_Tearable = 0x2;

// A cloth: its cooked mesh at its pose, its material and flags. Simulated
// as a mass-spring sheet; tearing requests are accepted and do nothing.
struct ClothDesc
{
    ClothMesh* Mesh = nullptr;
    ClothMeshData MeshData;
    Mat34 GlobalPose;
    float Thickness = 0.01f;
    float Density = 1.0f;
    float BendingStiffness = 1.0f;
    float StretchingStiffness = 1.0f;
    float DampingCoefficient = 0.5f;
    float Friction = 0.5f;
    float Pressure = 1.0f;
    float TearFactor = 1.5f;
    float CollisionResponseCoefficient = 0.2f;
    float AttachmentResponseCoefficient = 0.2f;
    float AttachmentTearFactor = 1.5f;
    uint32_t SolverIterations = 5;
    Vec3 ExternalAcceleration;
    float WakeUpCounter = 0.4f;
    float SleepLinearVelocity = -1.0f;
    uint32_t Flags = CLF_Gravity;
    uint16_t CollisionGroup = 0;
    GroupsMask Groups;
    void* UserData = nullptr;
    bool IsValid() const;
};

// Six-degree-of-freedom joints. Motions per axis (X, Y, Z linear; twist
// about the joint axis, swing 1 about the normal, swing 2 about the third
// axis): locked, limited or free.
inline constexpr int32_t D6Locked = 0;
inline constexpr int32_t D6Limited = 1;
inline constexpr int32_t D6Free = 2;
inline constexpr uint32_t D6DrivePosition = 0x1;
inline constexpr uint32_t D6DriveVelocity = 0x2;
inline constexpr uint32_t D6F_SlerpDrive = 0x1;
inline constexpr uint32_t D6F_GearEnabled = 0x2;
inline constexpr uint32_t JF_CollisionEnabled = 0x1;
inline constexpr uint32_t JF_Visualization = 0x2;

struct JointLimitSoftDesc
{
    float Value = 0.0f, Restitution = 0.0f, Spring = 0.0f, Damping = 0.0f;
    bool operator==(const JointLimitSoftDesc&) const = default;
};

struct JointDriveDesc
{
    uint32_t DriveType = 0;
    float Spring = 0.0f, Damping = 0.0f, ForceLimit = 3.4028235e38f;
    bool operator==(const JointDriveDesc&) const = default;
};

// Each side's frame is given in its actor's space (world space without an
// actor) by an anchor, an axis (twist) and a normal (swing 1).
struct D6JointDesc
{
    Actor* Actors[2] = {nullptr, nullptr};
    Vec3 LocalAnchor[2];
    Vec3 LocalAxis[2] = {Vec3(1, 0, 0), Vec3(1, 0, 0)};
    Vec3 LocalNormal[2] = {Vec3(0, 1, 0), Vec3(0, 1, 0)};
    int32_t XMotion = D6Free, YMotion = D6Free, ZMotion = D6Free;
    int32_t TwistMotion = D6Free, Swing1Motion = D6Free, Swing2Motion = D6Free;
    JointLimitSoftDesc LinearLimit, Swing1Limit, Swing2Limit, TwistLimitLow, TwistLimitHigh;
    JointDriveDesc XDrive, YDrive, ZDrive, SwingDrive, TwistDrive, SlerpDrive;
    Vec3 DrivePosition;
    Quat DriveOrientation;
    Vec3 DriveLinearVelocity, DriveAngularVelocity;
    int32_t ProjectionMode = 0;
    float ProjectionDistance = 0.1f, ProjectionAngle = 0.0872f;
    float GearRatio = 1.0f;
    uint32_t Flags = 0;
    uint32_t JointFlags = JF_Visualization;
    float MaxForce = 3.4028235e38f, MaxTorque = 3.4028235e38f;
    void* UserData = nullptr;
    bool operator==(const D6JointDesc&) const = default;
    // Limits within their ranges, no locked angle under the slerp drive,
    // dynamic actors (at least one), frames with unit, perpendicular axes,
    // positive break values.
    bool IsValid() const;
};

class Joint
{
public:
    // The descriptor the joint was made or last loaded from.
    virtual void SaveToDesc(D6JointDesc& Out) const = 0;
    // Rebuilds the joint from a valid descriptor (the same two actors); false: unchanged.
    virtual bool LoadFromDesc(const D6JointDesc& Desc) = 0;
    // A joint pulled past its break force or torque no longer holds.
    virtual bool IsBroken() const = 0;
    void* UserData = nullptr;

protected:
    ~Joint() = default;
};

class Cloth
{
public:
    virtual Bounds3 GetWorldBounds() const = 0;
    virtual void SetExternalAcceleration(const Vec3& Acceleration) = 0;
    virtual Vec3 GetExternalAcceleration() const = 0;
    virtual uint32_t GetFlags() const = 0;
    // CLF_Static stops the simulation until it is cleared.
    virtual void SetFlags(uint32_t Flags) = 0;
    virtual bool IsSleeping() const = 0;
    virtual void WakeUp(float WakeCounter) = 0;
    virtual void PutToSleep() = 0;
    virtual uint32_t GetNumberOfParticles() const = 0;
    // Particle positions and velocities (world space), Stride bytes apart.
    virtual void GetPositions(void* Buffer, uint32_t Stride) const = 0;
    virtual void SetPositions(const void* Buffer, uint32_t Stride) = 0;
    virtual void GetVelocities(void* Buffer, uint32_t Stride) const = 0;
    virtual void SetVelocities(const void* Buffer, uint32_t Stride) = 0;
    // Ties the particles inside the shape (or every shape the cloth now
    // touches) to it: fixed to a static shape, carried by a moving one.
    virtual void AttachToShape(const Shape* AttachShape, uint32_t AttachFlags) = 0;
    virtual void AttachToCollidingShapes(uint32_t AttachFlags) = 0;
    virtual void AttachVertexToGlobalPosition(uint32_t Vertex, const Vec3& Position) = 0;
    virtual void FreeVertex(uint32_t Vertex) = 0;
    virtual void DetachFromShape(const Shape* AttachShape) = 0;
    // The nearest crossing of the ray with the cloth's triangles: the point
    // and the triangle's vertex nearest to it.
    virtual bool Raycast(const Ray& WorldRay, Vec3& Hit, uint32_t& Vertex) const = 0;
    virtual void AddForceAtVertex(const Vec3& F, uint32_t Vertex, int32_t Mode) = 0;
    // A force on the particles within Radius of Position, falling off with distance.
    virtual void AddForceAtPos(const Vec3& Position, float Magnitude, float Radius, int32_t Mode) = 0;
    // Tearing is not simulated: the request is counted and ignored.
    virtual void TearVertex(uint32_t Vertex, const Vec3& Normal) = 0;
    virtual uint16_t GetGroup() const = 0;
    virtual GroupsMask GetGroupsMask() const = 0;
    virtual ClothMesh* GetClothMesh() const = 0;
    virtual Scene& GetScene() const = 0;
    void* UserData = nullptr;

protected:
    ~Cloth() = default;
};

// Particle fluids: descriptors with their emitters, checked and kept by
// the scene. This layer does not simulate fluids: a fluid holds no particles.
inline constexpr int32_t FluidSph = 1;
inline constexpr int32_t FluidNoParticleInteraction = 2;
inline constexpr int32_t FluidMixedMode = 4;
inline constexpr int32_t FluidCollideStatic = 1;
inline constexpr int32_t FluidCollideDynamic = 2;
inline constexpr int32_t EmitterConstantPressure = 1;
inline constexpr int32_t EmitterConstantFlowRate = 2;
inline constexpr int32_t EmitterRectangular = 1;
inline constexpr int32_t EmitterEllipse = 2;

struct FluidEmitterDesc
{
    Mat34 RelPose;
    int32_t Type = EmitterConstantPressure;
    uint32_t MaxParticles = 0;
    int32_t Shape = EmitterRectangular;
    float DimensionX = 0.25f, DimensionY = 0.25f;
    Vec3 RandomPos;
    float RandomAngle = 0.0f;
    float FluidVelocityMagnitude = 1.0f;
    float Rate = 100.0f;
    float ParticleLifetime = 0.0f;
    float RepulsionCoefficient = 1.0f;
    uint32_t Flags = 25;
    void* UserData = nullptr;
    bool operator==(const FluidEmitterDesc&) const = default;
    bool IsValid() const;
};

struct FluidDesc
{
    uint32_t MaxParticles = 32767;
    float RestParticlesPerMeter = 50.0f;
    float RestDensity = 1000.0f;
    float KernelRadiusMultiplier = 1.2f;
    float MotionLimitMultiplier = 3.6f;
    uint32_t PacketSizeMultiplier = 16;
    float Stiffness = 20.0f;
    float Viscosity = 6.0f;
    float Damping = 0.0f;
    Vec3 ExternalAcceleration;
    float StaticCollisionRestitution = 0.5f;
    float StaticCollisionAdhesion = 0.05f;
    float DynamicCollisionRestitution = 0.5f;
    float DynamicCollisionAdhesion = 0.5f;
    float CollisionResponseCoefficient = 0.2f;
    int32_t SimulationMethod = FluidSph;
    int32_t CollisionMethod = FluidCollideStatic | FluidCollideDynamic;
    uint16_t CollisionGroup = 0;
    uint32_t Flags = 25;
    std::vector<FluidEmitterDesc> Emitters;
    void* UserData = nullptr;
    bool operator==(const FluidDesc&) const = default;
    // Positive particle counts and densities, a kernel multiplier of at
    // least 1, a packet multiplier that is a power of two of at least 4,
    // restitutions and adhesions within [0, 1], a known method, valid emitters.
    bool IsValid() const;
};

class Fluid
{
public:
    virtual void SaveToDesc(FluidDesc& Out) const = 0;
    virtual uint32_t GetNbEmitters() const = 0;
    virtual Scene& GetScene() const = 0;
    void* UserData = nullptr;

protected:
    ~Fluid() = default;
};

struct SceneLimits
{
    uint32_t MaxNbActors = 0, MaxNbBodies = 0, MaxNbStaticShapes = 0, MaxNbDynamicShapes = 0, MaxNbJoints = 0;
};

struct SceneDesc
{
    Vec3 Gravity;
    UserNotify* Notify = nullptr;
    UserTriggerReport* TriggerReport = nullptr;
    UserContactReport* ContactReport = nullptr;
    UserContactModify* ContactModify = nullptr;
    float MaxTimestep = 1.0f / 60.0f;
    uint32_t MaxIter = 8;
    int32_t TimeStepMethod = 0; // 0 fixed, 1 variable
    const Bounds3* MaxBounds = nullptr;
    const SceneLimits* Limits = nullptr;
    int32_t SimType = 0; // 0 software, 1 hardware
    uint32_t Flags = 0x44;
    // The ten words after the flag word, kept as given.
    uint32_t ExtraWords[10] = {0, 0, 0, 0x55555554, 0x55555554, 0, 1, 0, 1, 0};
    void* UserData = nullptr;
    // A scene only asked, not stepped: a moved shape is placed at once for
    // the queries, and the search for the pairs it touches waits for a step.
    bool QueryOnly = false;
    bool IsValid() const;
};

struct SdkDesc
{
    uint32_t HwPageSize = 65536;
    uint32_t HwMaxPages = 256;
    uint32_t HwConvexMax = 2048;
    uint32_t Flags = 0;
};

// ---------------------------------------------------------------------------
// Objects

class ConvexMesh
{
public:
    virtual ~ConvexMesh() = default;
    // The hull's points and triangles (32-bit indices).
    virtual const std::vector<Vec3>& Points() const = 0;
    virtual const std::vector<uint32_t>& Indices() const = 0;
};

class TriangleMesh
{
public:
    virtual ~TriangleMesh() = default;
    virtual const std::vector<Vec3>& Points() const = 0;
    virtual const std::vector<uint32_t>& Indices() const = 0;
    virtual const std::vector<uint16_t>& MaterialIndices() const = 0; // empty: none
    virtual uint32_t TriangleCount() const = 0;
};

class CcdSkeleton
{
public:
    virtual ~CcdSkeleton() = default;
    virtual uint32_t VertexCount() const = 0;
    virtual uint32_t TriangleCount() const = 0;
};

class Material
{
public:
    virtual uint16_t GetMaterialIndex() const = 0;
    virtual void LoadFromDesc(const MaterialDesc& Desc) = 0;
    virtual void SaveToDesc(MaterialDesc& Desc) const = 0;
    void* UserData = nullptr;

protected:
    ~Material() = default;
};

// A triangle of a mesh shape in world space.
struct WorldTriangle
{
    Vec3 Verts[3];
};

class Shape
{
public:
    virtual int32_t GetType() const = 0;
    virtual Actor& GetActor() const = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual void SetFlag(uint32_t Flag, bool Value) = 0;
    virtual uint16_t GetGroup() const = 0;
    virtual void SetGroup(uint16_t Group) = 0;
    virtual GroupsMask GetGroupsMask() const = 0;
    virtual void SetGroupsMask(const GroupsMask& Mask) = 0;
    virtual uint16_t GetMaterial() const = 0;
    virtual void SetMaterial(uint16_t Index) = 0;
    virtual float GetSkinWidth() const = 0;
    virtual Mat34 GetLocalPose() const = 0;
    virtual Mat34 GetGlobalPose() const = 0;
    virtual Bounds3 GetWorldBounds() const = 0;
    // Geometry (what the type has).
    virtual float GetRadius() const = 0;
    virtual float GetHeight() const = 0;
    virtual Vec3 GetDimensions() const = 0;
    virtual Plane GetPlane() const = 0;
    virtual Sphere GetWorldSphere() const = 0;
    virtual Capsule GetWorldCapsule() const = 0;
    virtual Box GetWorldBox() const = 0;
    virtual ConvexMesh* GetConvexMesh() const = 0;
    virtual TriangleMesh* GetTriangleMesh() const = 0;
    // Mesh shapes: triangle Index in world space; false when out of range.
    virtual bool GetTriangle(WorldTriangle& Out, uint32_t Index) const = 0;
    // Mesh shapes: the triangles whose bounds touch Bounds (world space).
    virtual uint32_t OverlapAABBTriangles(const Bounds3& Bounds, std::vector<uint32_t>& Indices) const = 0;
    virtual bool Raycast(const Ray& WorldRay, float MaxDist, uint32_t HintFlags, RaycastHit& Hit) const = 0;
    void* UserData = nullptr;

protected:
    ~Shape() = default;
};

class Actor
{
public:
    virtual Scene& GetScene() const = 0;
    virtual bool IsDynamic() const = 0;
    virtual uint32_t GetNbShapes() const = 0;
    virtual Shape* const* GetShapes() const = 0;
    virtual uint16_t GetGroup() const = 0;
    virtual void RaiseActorFlag(uint32_t Flag) = 0;
    virtual void ClearActorFlag(uint32_t Flag) = 0;
    virtual uint32_t GetActorFlags() const = 0;
    virtual void RaiseBodyFlag(uint32_t Flag) = 0;
    virtual void ClearBodyFlag(uint32_t Flag) = 0;
    virtual uint32_t GetBodyFlags() const = 0;
    virtual Mat34 GetGlobalPose() const = 0;
    virtual void SetGlobalPose(const Mat34& Pose) = 0;
    virtual void SetGlobalPosition(const Vec3& Position) = 0;
    virtual void SetGlobalOrientation(const Mat33& Rotation) = 0;
    // Kinematic actors: reach the pose at the end of the next step.
    virtual void MoveGlobalPose(const Mat34& Pose) = 0;
    virtual Vec3 GetLinearVelocity() const = 0;
    virtual Vec3 GetAngularVelocity() const = 0;
    virtual void SetLinearVelocity(const Vec3& V) = 0;
    virtual void SetAngularVelocity(const Vec3& V) = 0;
    virtual void AddForce(const Vec3& F, int32_t Mode) = 0;
    virtual void AddLocalForce(const Vec3& F, int32_t Mode) = 0;
    virtual void AddForceAtPos(const Vec3& F, const Vec3& WorldPos, int32_t Mode) = 0;
    virtual void AddForceAtLocalPos(const Vec3& F, const Vec3& LocalPos, int32_t Mode) = 0;
    virtual void AddTorque(const Vec3& T, int32_t Mode) = 0;
    virtual void AddLocalTorque(const Vec3& T, int32_t Mode) = 0;
    virtual float GetMass() const = 0;
    virtual void SetMass(float Mass) = 0;
    virtual Vec3 GetMassSpaceInertia() const = 0;
    virtual bool UpdateMassFromShapes(float Density, float TotalMass) = 0;
    virtual float ComputeKineticEnergy() const = 0;
    virtual void WakeUp(float WakeCounter) = 0;
    virtual void PutToSleep() = 0;
    virtual bool IsSleeping() const = 0;
    virtual float GetWakeCounter() const = 0;
    virtual void SetLinearDamping(float D) = 0;
    virtual float GetLinearDamping() const = 0;
    virtual void SetAngularDamping(float D) = 0;
    virtual float GetAngularDamping() const = 0;
    virtual void SetSolverIterationCount(uint32_t Count) = 0;
    virtual uint32_t GetSolverIterationCount() const = 0;
    virtual void SetCcdMotionThreshold(float Threshold) = 0;
    virtual float GetCcdMotionThreshold() const = 0;
    virtual void SetSleepLinearVelocity(float V) = 0; // negative: the SDK default
    virtual void SetSleepAngularVelocity(float V) = 0;
    void* UserData = nullptr;

protected:
    ~Actor() = default;
};

class Scene
{
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Runs the step (on the calling thread); its events wait for the fetch.
    virtual void Simulate(float Seconds) = 0;
    virtual void FlushStream() = 0;
    // Delivers the queued callbacks; false when no step was simulated.
    virtual bool FetchResults(uint32_t Status, bool Block) = 0;
    virtual void SetTiming(float MaxTimestep, uint32_t MaxIter, int32_t Method) = 0;
    virtual void GetTiming(float& MaxTimestep, uint32_t& MaxIter, int32_t& Method) const = 0;
    virtual void SetGravity(const Vec3& Gravity) = 0;
    virtual Vec3 GetGravity() const = 0;
    virtual const Bounds3* GetMaxBounds() const = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual void* GetUserData() const = 0;

    virtual Actor* CreateActor(const ActorDesc& Desc) = 0;
    virtual void ReleaseActor(Actor& A) = 0;
    virtual uint32_t GetNbActors() const = 0;
    virtual Actor** GetActors() = 0;

    virtual Material* CreateMaterial(const MaterialDesc& Desc) = 0;
    virtual void ReleaseMaterial(Material& M) = 0;
    virtual uint16_t GetNbMaterials() const = 0;
    virtual Material* GetMaterialFromIndex(uint16_t Index) = 0;

    virtual void SetActorPairFlags(Actor& A, Actor& B, uint32_t Flags) = 0;
    virtual uint32_t GetActorPairFlags(Actor& A, Actor& B) const = 0;
    virtual void SetActorGroupPairFlags(uint16_t G0, uint16_t G1, uint32_t Flags) = 0;
    virtual uint32_t GetActorGroupPairFlags(uint16_t G0, uint16_t G1) const = 0;
    virtual void SetGroupCollisionFlag(uint16_t G0, uint16_t G1, bool Collide) = 0;
    virtual bool GetGroupCollisionFlag(uint16_t G0, uint16_t G1) const = 0;
    virtual void SetFilterOps(int32_t Op0, int32_t Op1, int32_t Op2) = 0;
    virtual void SetFilterBool(bool Flag) = 0;
    virtual void SetFilterConstant0(const GroupsMask& Mask) = 0;
    virtual void SetFilterConstant1(const GroupsMask& Mask) = 0;
    // Whether two shapes pass the group and groups-mask filter.
    virtual bool ShapesCollide(const Shape& A, const Shape& B) const = 0;

    // Scene queries. Groups: a mask of the 32 shape groups that take part.
    // Mask: when not null, a shape takes part only when the filter passes
    // for its groups mask and this one.
    virtual bool RaycastAnyShape(const Ray& R, uint32_t Types, uint32_t Groups, float MaxDist,
                                 const GroupsMask* Mask) = 0;
    virtual Shape* RaycastClosestShape(const Ray& R, uint32_t Types, RaycastHit& Hit, uint32_t Groups, float MaxDist,
                                       uint32_t HintFlags, const GroupsMask* Mask) = 0;
    virtual uint32_t RaycastAllShapes(const Ray& R, UserRaycastReport& Report, uint32_t Types, uint32_t Groups,
                                      float MaxDist, uint32_t HintFlags, const GroupsMask* Mask) = 0;
    // Shapes inside all the planes (no plane: every shape).
    virtual uint32_t CullShapes(uint32_t NbPlanes, const Plane* Planes, uint32_t Types, uint32_t NbShapes,
                                Shape** Buffer, UserEntityReport* Report, uint32_t Groups,
                                const GroupsMask* Mask) = 0;
    virtual uint32_t OverlapAABBShapes(const Bounds3& Bounds, uint32_t Types, uint32_t NbShapes, Shape** Buffer,
                                       UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask,
                                       bool Accurate) = 0;
    virtual uint32_t OverlapSphereShapes(const Sphere& S, uint32_t Types, uint32_t NbShapes, Shape** Buffer,
                                         UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask,
                                         bool Accurate) = 0;
    virtual uint32_t OverlapCapsuleShapes(const Capsule& C, uint32_t Types, uint32_t NbShapes, Shape** Buffer,
                                          UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask,
                                          bool Accurate) = 0;
    virtual bool CheckOverlapCapsule(const Capsule& C, uint32_t Types, uint32_t Groups, const GroupsMask* Mask) = 0;
    // Null for an invalid descriptor. A joint goes with either of its actors.
    virtual Joint* CreateJoint(const D6JointDesc& Desc) = 0;
    virtual void ReleaseJoint(Joint& J) = 0;
    virtual uint32_t GetNbJoints() const = 0;
    // Null for an invalid descriptor.
    virtual Cloth* CreateCloth(const ClothDesc& Desc) = 0;
    virtual void ReleaseCloth(Cloth& C) = 0;
    virtual uint32_t GetNbCloths() const = 0;
    virtual Cloth** GetCloths() = 0;
    // Null for an invalid descriptor.
    virtual Fluid* CreateFluid(const FluidDesc& Desc) = 0;
    virtual void ReleaseFluid(Fluid& F) = 0;
    virtual uint32_t GetNbFluids() const = 0;
    virtual Fluid** GetFluids() = 0;

protected:
    ~Scene() = default;
};

class Sdk
{
public:
    virtual void Release() = 0;
    virtual bool SetParameter(int32_t Param, float Value) = 0;
    virtual float GetParameter(int32_t Param) const = 0;
    virtual uint32_t GetHWVersion() const = 0;
    virtual Scene* CreateScene(const SceneDesc& Desc) = 0;
    virtual void ReleaseScene(Scene& S) = 0;
    virtual uint32_t GetNbScenes() const = 0;
    virtual CcdSkeleton* CreateCcdSkeleton(const SimpleTriangleMesh& Mesh) = 0;
    virtual void ReleaseCcdSkeleton(CcdSkeleton& Skeleton) = 0;
    // Meshes from cooked streams; null for a refused stream.
    virtual ConvexMesh* CreateConvexMesh(Stream& Cooked) = 0;
    virtual void ReleaseConvexMesh(ConvexMesh& Mesh) = 0;
    virtual TriangleMesh* CreateTriangleMesh(Stream& Cooked) = 0;
    virtual void ReleaseTriangleMesh(TriangleMesh& Mesh) = 0;
    virtual ClothMesh* CreateClothMesh(Stream& Cooked) = 0;
    virtual void ReleaseClothMesh(ClothMesh& Mesh) = 0;

protected:
    ~Sdk() = default;
};

// Null for another version word or a refused creation.
Sdk* CreatePhysicsSdk(uint32_t Version, Allocator* Alloc, OutputStream* Output, const SdkDesc& Desc);

struct CookingParams
{
    int32_t TargetPlatform = 0;
    float SkinWidth = 0.025f;
    bool HintCollisionSpeed = false;
};

class Cooking
{
public:
    virtual bool InitCooking(Allocator* Alloc, OutputStream* Output) = 0;
    virtual void CloseCooking() = 0;
    virtual CookingParams GetParams() const = 0;
    virtual void SetParams(const CookingParams& Params) = 0;
    // The hull of the points (flag 0x1 in Desc.Flags would ask for the
    // hull to be computed; the points are always hulled).
    virtual bool CookConvexMesh(const ConvexMeshDesc& Desc, Stream& Out) = 0;
    virtual bool CookTriangleMesh(const TriangleMeshDesc& Desc, Stream& Out) = 0;
    virtual bool CookClothMesh(const ClothMeshDesc& Desc, Stream& Out) = 0;

protected:
    ~Cooking() = default;
};

Cooking* GetCookingLib(uint32_t Version);

// ---------------------------------------------------------------------------
// Test mode

void SetTestMode(bool On);
bool InTestMode();
// The recorded calls since the last clear.
const std::vector<std::string>& TestCalls();
void ClearTestCalls();
// The next Count calls of Operation ("CreatePhysicsSdk", "Sdk.CreateScene",
// "Scene.CreateActor", "Scene.CreateMaterial", "Cooking.CookConvexMesh",
// "Cooking.CookTriangleMesh", "Cooking.CookClothMesh", "Sdk.CreateCcdSkeleton",
// "Scene.CreateCloth") fail.
void ScriptFailure(const char* Operation, int32_t Count = 1);

} // namespace physdk
