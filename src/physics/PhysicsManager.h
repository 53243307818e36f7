#pragma once
// The one physics manager of the process: it creates the simulation SDK and
// its cooking library with the engine's physics defaults, gives them the
// allocator and the output stream, caches the CCD skeletons of small shapes
// and makes each loaded level's physics interface.

#include "core/MemoryStack.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>
#include <vector>

class ULevel;
class FPhysicsScene;

// Scratch memory of the physics code (descriptor arrays, vertex copies).
extern FMemoryStack GPhysicsMemStack;

struct FPhysicsManagerParams
{
    float SleepLinearVelocity = 10.0f;  // engine units per second
    float SleepAngularVelocity = 0.1f;  // radians per second
    float BounceThreshold = 100.0f;     // engine units per second
};

// Every SDK allocation goes to the engine's allocator under one tag.
class FPhysicsAllocator final : public physdk::Allocator
{
public:
    void* Malloc(size_t Size) override;
    void* Realloc(void* Memory, size_t Size) override;
    void Free(void* Memory) override;
};

// The SDK's reports: errors are classified and dropped, an assertion asks
// the user (continue, ignore or break), prints are dropped.
class FPhysicsOutputStream final : public physdk::OutputStream
{
public:
    void ReportError(int32_t Code, const char* Message, const char* File, int32_t Line) override;
    physdk::AssertResponse ReportAssertViolation(const char* Message, const char* File, int32_t Line) override;
    void Print(const char* Message) override;

    // The kind text of an error code ("invalid parameter", ... "unknown error").
    static const char16_t* KindText(int32_t Code);
    // The answer of the assertion box (tests replace it): 0 abort, 1 retry, 2 ignore.
    using FAskHook = int32_t (*)(const char* Message);
    static FAskHook AskHook;
};

struct FCCDSkeletonEntry
{
    int32_t ShapeType = 0; // 1 sphere, 2 box, 3 capsule
    float Size[3] = {0.0f, 0.0f, 0.0f};
    physdk::CcdSkeleton* Skeleton = nullptr;
};

class FPhysicsManager
{
public:
    FPhysicsManager() = default;
    virtual ~FPhysicsManager() = default;
    FPhysicsManager(const FPhysicsManager&) = delete;
    FPhysicsManager& operator=(const FPhysicsManager&) = delete;

    virtual bool Init(const FPhysicsManagerParams& Params);
    virtual void Release();
    virtual FPhysicsScene* CreateLevelPhysics(ULevel* Level);
    virtual bool UsesHardware() const;
    virtual bool SetHardwareAllowed(bool bAllowed);

    // The skeleton a shape descriptor gets before its shape is made.
    physdk::CcdSkeleton* GetCCDSkeleton(const physdk::ShapeDesc& Shape, bool bDetailed);

    physdk::Sdk* GetSdk() const { return PhysicsSDK; }
    // Counts the SDKs created: a scene made under another one is gone with it.
    uint32_t GetSdkGeneration() const { return SdkGeneration; }
    physdk::Cooking* GetCooking() const { return CookingLib; }
    const std::vector<FCCDSkeletonEntry>& GetSkeletons() const { return CCDSkeletons; }

    float SleepLinearVelocity = 10.0f;
    float SleepAngularVelocity = 0.1f;
    float BounceThreshold = 100.0f;
    FPhysicsAllocator Allocator;
    FPhysicsOutputStream OutputStream;

private:
    physdk::CcdSkeleton* PointSkeletonOf();

    physdk::Sdk* PhysicsSDK = nullptr;
    physdk::Cooking* CookingLib = nullptr;
    std::vector<FCCDSkeletonEntry> CCDSkeletons;
    physdk::CcdSkeleton* PointSkeleton = nullptr;
    bool bHardwareAllowed = true;
    uint32_t SdkGeneration = 0;
};

extern FPhysicsManager GPhysicsManager;

// Engine lengths to SDK metres and back.
inline constexpr float ToSdkUnits = 0.01f;
inline constexpr float FromSdkUnits = 100.0f;
