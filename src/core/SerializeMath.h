#pragma once
// Stream forms of the math value types and of FGuid, field by field:
//   FVector   X, Y, Z (floats)
//   FRotator  Pitch, Yaw, Roll (32-bit)
//   FPlane    X, Y, Z, W (floats)
//   FColor    R, G, B, A (bytes; held in memory as B, G, R, A)
//   FBox      Min, Max, then a byte that is 0 for the empty box and 1 otherwise;
//             a loaded 0 byte makes the box empty
//   FGuid     A, B, C, D (32-bit)

#include "core/Guid.h"
#include "core/Serializer.h"
#include "core/math/Box.h"
#include "core/math/Color.h"
#include "core/math/Plane.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

FSerializer& operator<<(FSerializer& Ar, FVector& Value);
FSerializer& operator<<(FSerializer& Ar, FRotator& Value);
FSerializer& operator<<(FSerializer& Ar, FPlane& Value);
FSerializer& operator<<(FSerializer& Ar, FColor& Value);
FSerializer& operator<<(FSerializer& Ar, FBox& Value);
FSerializer& operator<<(FSerializer& Ar, FGuid& Value);
