/*
 * Starts and stops the simulation SDK with its cooking library, and builds the simplified meshes
 * used for continuous collision. Init must succeed before skeletons can be made, since they belong
 * to the SDK it creates; Release drops them before that SDK goes. GetCCDSkeleton shrinks a shape
 * by its skin width, looks the resulting size up in a cache and builds a mesh only for a new size.
 * Shapes that are too thin or of another type share one single-point skeleton.
 */
#include "physics/PhysicsManager.h"

#include "core/Memory.h"
#include "physics/scene/PhysicsScene.h"

#include <cmath>
#include <new>

FMemoryStack GPhysicsMemStack(8192);
FPhysicsManager GPhysicsManager;

// ---------------------------------------------------------------------------
// Allocator and output stream

void* FPhysicsAllocator::Malloc(size_t Size)
{
    return AllocateMemory(Size, u"Novodex");
}

void* FPhysicsAllocator::Realloc(void* Memory, size_t Size)
{
    return ReallocateMemory(Memory, Size, u"Novodex");
}

void FPhysicsAllocator::Free(void* Memory)
{
    FreeMemory(Memory);
}

FPhysicsOutputStream::FAskHook FPhysicsOutputStream::AskHook = nullptr;

const char16_t* FPhysicsOutputStream::KindText(int32_t Code)
{
    switch (Code)
    {
    case 1:
        return u"invalid parameter";
    case 2:
        return u"invalid operation";
    case 3:
        return u"out of memory";
    case 205:
        return u"information";
    case 206:
        return u"warning";
    case 208:
        return u"user error";
    default:
        return u"unknown error";
    }
}

void FPhysicsOutputStream::ReportError(int32_t Code, const char*, const char*, int32_t)
{
    // Classified and dropped: nothing is logged or shown.
    (void)KindText(Code);
}

physdk::AssertResponse FPhysicsOutputStream::ReportAssertViolation(const char* Message, const char*, int32_t)
{
    // Abort, Retry or Ignore; without a way to ask, the program goes on.
    const int32_t Answer = AskHook ? AskHook(Message) : 1;
    // With no hook the answer is 1 and the program continues. Zero, like any answer other than 1
    // or 2, ends in a break.
    if (Answer == 1)
        return physdk::AssertContinue;
    if (Answer == 2)
        return physdk::AssertIgnore;
    return physdk::AssertBreak;
}

void FPhysicsOutputStream::Print(const char*)
{
}

// ---------------------------------------------------------------------------
// Manager

bool FPhysicsManager::Init(const FPhysicsManagerParams& Params)
{
    GPhysicsMemStack.ReleaseAll();
    GPhysicsMemStack.Init(8192);
    SleepLinearVelocity = Params.SleepLinearVelocity;
    SleepAngularVelocity = Params.SleepAngularVelocity;
    BounceThreshold = Params.BounceThreshold;
    physdk::SdkDesc Desc;
    Desc.HwPageSize = 65536;
    Desc.HwMaxPages = 256;
    Desc.HwConvexMax = 2048;
    Desc.Flags = 0;
    PhysicsSDK = physdk::CreatePhysicsSdk(physdk::SdkVersion, &Allocator, &OutputStream, Desc);
    // Raised on every attempt, even a failed one, so a generation noted before this call no longer
    // matches.
    ++SdkGeneration;
    if (!PhysicsSDK)
    {
        // Release checks each pointer, so it can clean up here although no SDK was made.
        Release();
        return false;
    }
    // The speed limits are passed squared. The default 10 units per second becomes 0.1 and is set
    // as 0.01; the angular limit is in radians and needs no length scaling.
    const float SleepLinear = SleepLinearVelocity * ToSdkUnits;
    PhysicsSDK->SetParameter(9, 0.0f);
    PhysicsSDK->SetParameter(1, 0.0f);
    PhysicsSDK->SetParameter(70, 0.0001f);
    PhysicsSDK->SetParameter(66, 1.0f);
    PhysicsSDK->SetParameter(8, 1.0f);
    PhysicsSDK->SetParameter(2, SleepLinear * SleepLinear);
    PhysicsSDK->SetParameter(3, SleepAngularVelocity * SleepAngularVelocity);
    // The threshold is handed over negative whatever sign the parameter had: 100 becomes -1.
    PhysicsSDK->SetParameter(4, -std::fabs(BounceThreshold * ToSdkUnits));
    PhysicsSDK->SetParameter(65, 1.0f);
    // Cooking is optional: Init still answers true without the library, and GetCooking then
    // returns null.
    CookingLib = physdk::GetCookingLib(physdk::SdkVersion);
    if (CookingLib)
    {
        CookingLib->InitCooking(&Allocator, &OutputStream);
        physdk::CookingParams Cooking = CookingLib->GetParams();
        Cooking.TargetPlatform = 0;
        Cooking.HintCollisionSpeed = true;
        CookingLib->SetParams(Cooking);
    }
    return true;
}

void FPhysicsManager::Release()
{
    // The order matters: cooking is closed and the skeletons are given back while the SDK still
    // exists, and the SDK goes last. Every pointer is cleared, so a second call finds nothing to
    // release.
    if (CookingLib)
        CookingLib->CloseCooking();
    CookingLib = nullptr;
    for (FCCDSkeletonEntry& Entry : CCDSkeletons)
        if (Entry.Skeleton && PhysicsSDK)
            PhysicsSDK->ReleaseCcdSkeleton(*Entry.Skeleton);
    // An entry left here would be handed out by GetCCDSkeleton under the next SDK, although its
    // skeleton died with the old one.
    CCDSkeletons.clear();
    CCDSkeletons.shrink_to_fit();
    PointSkeleton = nullptr; // ends with the SDK
    if (PhysicsSDK)
    {
        PhysicsSDK->Release();
        PhysicsSDK = nullptr;
    }
    GPhysicsMemStack.ReleaseAll();
}

FPhysicsScene* FPhysicsManager::CreateLevelPhysics(ULevel* Level)
{
    // Answers null when memory runs out. The manager keeps no pointer to the scene, so its
    // lifetime is up to the caller.
    return new (std::nothrow) FPhysicsScene(Level);
}

bool FPhysicsManager::UsesHardware() const
{
    return bHardwareAllowed && PhysicsSDK && PhysicsSDK->GetHWVersion() == 1;
}

bool FPhysicsManager::SetHardwareAllowed(bool bAllowed)
{
    // The former setting is returned so that a caller can switch it for a while and put it back.
    const bool Previous = bHardwareAllowed;
    bHardwareAllowed = bAllowed;
    return Previous;
}

namespace
{
physdk::CcdSkeleton* MakeSkeleton(physdk::Sdk& Sdk, const float* Points, uint32_t NumPoints, const uint16_t* Triangles,
                                  uint32_t NumTriangles)
{
    physdk::SimpleTriangleMesh Mesh;
    Mesh.NumVertices = NumPoints;
    Mesh.NumTriangles = NumTriangles;
    // Strides of tightly packed data: three floats per point, three 16-bit indices per triangle.
    Mesh.PointStrideBytes = 12;
    Mesh.TriangleStrideBytes = 6;
    Mesh.Points = Points;
    Mesh.Triangles = NumTriangles ? Triangles : nullptr;
    Mesh.Flags = physdk::MF_16BitIndices;
    return Sdk.CreateCcdSkeleton(Mesh);
}
} // namespace

physdk::CcdSkeleton* FPhysicsManager::PointSkeletonOf()
{
    // Made on first need and then shared. If creation fails the pointer stays null and the next
    // call tries again; without an SDK the answer is null.
    if (!PointSkeleton && PhysicsSDK)
    {
        const float Origin[3] = {0.0f, 0.0f, 0.0f};
        PointSkeleton = MakeSkeleton(*PhysicsSDK, Origin, 1, nullptr, 0);
    }
    return PointSkeleton;
}

physdk::CcdSkeleton* FPhysicsManager::GetCCDSkeleton(const physdk::ShapeDesc& Shape, bool bDetailed)
{
    const int32_t Type = Shape.Type;
    if (!bDetailed || (Type != physdk::ShapeSphere && Type != physdk::ShapeBox && Type != physdk::ShapeCapsule) ||
        !PhysicsSDK)
        return PointSkeletonOf();
    const float Skin = Shape.SkinWidth;
    float Size[3] = {0.0f, 0.0f, 0.0f};
    if (Type == physdk::ShapeSphere)
    {
        // Two skin widths come off, or one if nothing would be left. At skin 1, radius 10 gives 8,
        // radius 1.5 gives 0.5, and radius 1 falls back to the point. The negated test also
        // catches NaN.
        float R = Shape.Radius - 2.0f * Skin;
        if (!(R > 0.0f))
            R = Shape.Radius - Skin;
        if (!(R > 0.0f))
            return PointSkeletonOf();
        Size[0] = R;
    }
    else if (Type == physdk::ShapeBox)
    {
        const float Extents[3] = {Shape.Dimensions.x, Shape.Dimensions.y, Shape.Dimensions.z};
        // One factor serves all three axes, so a single thin side reduces the shrink of the whole
        // box: extents 5, 5, 1.5 at skin 1 become 4, 4, 0.5.
        const bool Twice = Extents[0] >= 2.0f * Skin && Extents[1] >= 2.0f * Skin && Extents[2] >= 2.0f * Skin;
        const float Factor = Twice ? 2.0f : 1.0f;
        for (int32_t I = 0; I < 3; ++I)
        {
            Size[I] = Extents[I] - Factor * Skin;
            // An extent of exactly two skins comes out as 0 and gets one skin back, so 2 at skin 1
            // ends as 1.
            if (!(Size[I] > 0.0f))
                Size[I] += Skin;
            if (!(Size[I] > 0.0f))
                return PointSkeletonOf();
        }
    }
    else
    {
        float R = Shape.Radius - 2.0f * Skin;
        if (!(R > 0.0f))
            R += Skin;
        if (!(R > 0.0f))
            return PointSkeletonOf();
        Size[0] = R;
        Size[1] = Shape.Height - Skin;
    }
    // Exact float comparison works because equal descriptors go through equal arithmetic. Axes a
    // shape does not use stay 0 and so always match within a type.
    for (const FCCDSkeletonEntry& Entry : CCDSkeletons)
        if (Entry.ShapeType == Type && Entry.Size[0] == Size[0] && Entry.Size[1] == Size[1] &&
            Entry.Size[2] == Size[2])
            return Entry.Skeleton;

    FCCDSkeletonEntry Entry;
    Entry.ShapeType = Type;
    Entry.Size[0] = Size[0];
    Entry.Size[1] = Size[1];
    Entry.Size[2] = Size[2];
    if (Type == physdk::ShapeSphere)
    {
        // Twelve corners of an icosahedron, each about 0.813 of the shrunken radius from the
        // centre, so the mesh lies inside the sphere: size 8 puts them near 6.5.
        const float A = 0.692f * Size[0], B = 0.427f * Size[0];
        const float Points[12][3] = {{-A, 0, B}, {0, B, -A}, {0, B, A},  {A, 0, -B},  {-B, -A, 0}, {-B, A, 0},
                                     {0, -B, A}, {B, A, 0},  {0, -B, -A}, {A, 0, B}, {B, -A, 0},  {-A, 0, -B}};
        const uint16_t Triangles[20][3] = {{9, 2, 6}, {1, 5, 11}, {11, 1, 8}, {0, 11, 4}, {3, 7, 1},
                                           {3, 1, 8}, {9, 3, 7},  {0, 2, 6},  {4, 6, 10}, {1, 7, 5},
                                           {7, 2, 5}, {8, 10, 3}, {4, 11, 8}, {9, 2, 7},  {10, 6, 9},
                                           {0, 11, 5}, {0, 2, 5}, {8, 10, 4}, {3, 9, 10}, {6, 4, 0}};
        Entry.Skeleton = MakeSkeleton(*PhysicsSDK, &Points[0][0], 12, &Triangles[0][0], 20);
    }
    else if (Type == physdk::ShapeBox)
    {
        float Points[8][3];
        // The corner order must fit the triangle indices below: the first four lie at +X, odd ones
        // at +Y, and 0, 1, 4, 5 at -Z. Corner 5 is thus -X, +Y, -Z.
        for (int32_t K = 0; K < 8; ++K)
        {
            Points[K][0] = K < 4 ? Size[0] : -Size[0];
            Points[K][1] = (K % 2 == 0) ? -Size[1] : Size[1];
            Points[K][2] = (K == 0 || K == 1 || K == 4 || K == 5) ? -Size[2] : Size[2];
        }
        const uint16_t Triangles[12][3] = {{0, 4, 1}, {5, 1, 4}, {6, 2, 7}, {3, 7, 2}, {6, 7, 4}, {5, 4, 7},
                                           {0, 1, 2}, {3, 2, 1}, {5, 7, 1}, {3, 1, 7}, {6, 4, 2}, {0, 2, 4}};
        Entry.Skeleton = MakeSkeleton(*PhysicsSDK, &Points[0][0], 8, &Triangles[0][0], 12);
    }
    else
    {
        // A double pyramid along Y: two tips and a ring of three points 120 degrees apart at the
        // middle. Radius 10, height 20 and skin 1 give sizes 8 and 19, so the tips sit at 17.5,
        // inside the capsule's 20.
        const float R = Size[0], H = Size[1] / 2.0f + Size[0];
        const float Points[5][3] = {
            {0, H, 0}, {0, -H, 0}, {R, 0, 0}, {-0.5f * R, 0, -0.866025f * R}, {-0.5f * R, 0, 0.866025f * R}};
        const uint16_t Triangles[6][3] = {{0, 2, 3}, {0, 3, 4}, {0, 4, 2}, {1, 4, 3}, {1, 3, 2}, {1, 2, 4}};
        Entry.Skeleton = MakeSkeleton(*PhysicsSDK, &Points[0][0], 5, &Triangles[0][0], 6);
    }
    // The entry is stored whatever creation answered, so each size is tried once until Release
    // empties the list.
    CCDSkeletons.push_back(Entry);
    return Entry.Skeleton;
}
