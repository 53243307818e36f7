#pragma once
// The simple collision shapes (capsules, boxes, spheres) and the optional
// body record of physical parameters that meshes carry for the physics
// integration. Meshes store, copy and persist them; their meaning is the
// physics integration's.
//
// Stored forms (V the package version):
//   shape set: per kind (capsules, boxes, spheres) the memory accounted, a
//     compact count and the elements; boxes and capsules keep a rotation as
//     four quaternion floats from version 208 and as three 32-bit angles
//     before; the flag is a 32-bit value from version 235. Older packages
//     carry a float (V < 215) and three 32-bit values (V < 218), discarded.
//   body record: its vectors, quaternion groups and bytes in a fixed
//     shuffled order, then the gated limit block, name and floats.

#include "core/Array.h"
#include "core/Names.h"
#include "core/math/Quat.h"
#include "core/math/Vector.h"

#include <cstdint>

class FSerializer;
class UObject;

struct FPhysicsCapsule
{
    FVector Center;
    FQuat Rotation{0, 0, 0, 0};
    float Radius = 0.0001f;
    float Length = 0.0001f;
    UObject* ShapeReference = nullptr;
    uint8_t ShapeFlag = 0;
};

struct FPhysicsBox
{
    FVector Center;
    FVector Extent{0.0001f, 0.0001f, 0.0001f};
    FQuat Rotation{0, 0, 0, 0};
    UObject* ShapeReference = nullptr;
    uint8_t ShapeFlag = 0;
};

struct FPhysicsSphere
{
    FVector Center;
    float Radius = 0.0001f;
    UObject* ShapeReference = nullptr;
    uint8_t ShapeFlag = 0;
};

// Bytes each element accounts for in a stream's memory count.
inline constexpr int32_t PhysicsCapsuleBytes = 44;
inline constexpr int32_t PhysicsBoxBytes = 48;
inline constexpr int32_t PhysicsSphereBytes = 24;

struct FPhysicsShapeSet
{
    TArray<FPhysicsCapsule> Capsules;
    TArray<FPhysicsBox> Boxes;
    TArray<FPhysicsSphere> Spheres;
};

struct FPhysicsLimit
{
    uint8_t Enabled = 0;
    float Values[3] = {0.0f, 0.0f, 3.4028235e38f};
};

struct FPhysicsLimitBlock
{
    FVector LimitVectors[4];
    FPhysicsLimit Limits[6];
    uint32_t LimitFlags = 0; // bit 0 persisted
};

struct FPhysicsBodyRecord
{
    FVector BodyVectors[4];
    float BodyQuats[5][4] = {};
    uint8_t BodyBytes[8] = {};
    FPhysicsLimitBlock LimitBlock;
    uint32_t BodyFloats[3] = {}; // 32-bit values, stored as they are
    FName BodyName;
    uint32_t BodyFlags = 0; // bit 0 persisted
};

void SerializePhysicsShapeSet(FSerializer& Ar, FPhysicsShapeSet& Set);
void SerializePhysicsBodyRecord(FSerializer& Ar, FPhysicsBodyRecord& Record);
