/*
 * Streams values member by member with the same code for saving and loading, so the order of
 * members here is the stored format.
 */
#include "core/SerializeMath.h"

#include "core/SerializeTypes.h"

FSerializer& operator<<(FSerializer& Ar, FVector& Value)
{
    return Ar << Value.X << Value.Y << Value.Z;
}

FSerializer& operator<<(FSerializer& Ar, FRotator& Value)
{
    return Ar << Value.Pitch << Value.Yaw << Value.Roll;
}

FSerializer& operator<<(FSerializer& Ar, FPlane& Value)
{
    return Ar << Value.X << Value.Y << Value.Z << Value.W;
}

FSerializer& operator<<(FSerializer& Ar, FColor& Value)
{
    return Ar << Value.R << Value.G << Value.B << Value.A;
}

FSerializer& operator<<(FSerializer& Ar, FBox& Value)
{
    Ar << Value.Min << Value.Max;
    // Saving writes this byte; loading overwrites it, and it is applied once Min and Max are in
    // place.
    uint8_t Valid = Value.StoredValidByte();
    Ar << Valid;
    if (Ar.IsLoading())
        Value.ApplyStoredValidByte(Valid);
    return Ar;
}

FSerializer& operator<<(FSerializer& Ar, FGuid& Value)
{
    return Ar << Value.A << Value.B << Value.C << Value.D;
}
