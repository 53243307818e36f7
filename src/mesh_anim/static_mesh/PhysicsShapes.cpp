// Stored forms of the physics shape set and body record.

#include "mesh_anim/static_mesh/PhysicsShapes.h"

#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "core/math/Rotator.h"
#include "render_base/resources/StreamCounts.h"

namespace
{
// Moves the physics shapes and the body record between memory and a package, with the same code
// for loading and saving, so the order of the statements and the version gates are the format
// itself. Each shape list goes through TransferShapes, which calls back for the fields of one
// element, and the small helpers deal with values whose stored form differs from the one in
// memory. A field that a package's version lacks is skipped and keeps the value it had.
void TransferRotation(FSerializer& Ar, FQuat& Rotation)
{
    if (Ar.Version >= 208)
    {
        Ar << Rotation.X << Rotation.Y << Rotation.Z << Rotation.W;
        return;
    }
    // Saving to an old version derives the angles from the quaternion; only loading writes
    // Rotation, so a save leaves the shape unchanged.
    FRotator Angles = Ar.IsLoading() ? FRotator() : Rotation.ToRotator();
    Ar << Angles;
    if (Ar.IsLoading())
        Rotation = Angles.ToQuat();
}

void TransferFlag(FSerializer& Ar, uint8_t& Flag)
{
    if (Ar.Version < 235)
        return;
    int32_t Value = Flag;
    Ar << Value;
    // Comparing with zero keeps a stored 256 as 1, where a plain cast to a byte would give 0.
    if (Ar.IsLoading())
        Flag = Value != 0 ? 1 : 0;
}

// The memory account, the compact count and each element, rebuilt one by one
// from the defaults on load.
template <class T, class Fn>
void TransferShapes(FSerializer& Ar, TArray<T>& Shapes, int32_t ElementBytes, Fn&& Element)
{
    // The account uses the fixed size passed in, not sizeof(T): three capsules count as 3 * 44 =
    // 132 bytes.
    Ar.AccountMemory(Shapes.Num() * ElementBytes, Shapes.Capacity() * ElementBytes);
    int32_t Count = Shapes.Num();
    SerializeCompactIndex(Ar, Count);
    if (!Ar.IsLoading())
    {
        for (T& Shape : Shapes)
            Element(Shape);
        return;
    }
    // Emptied before the count is checked, so a refused count leaves an empty list and not the old
    // one.
    Shapes.Empty();
    if (!StoredCountFits(Ar, Count, 1))
    {
        Ar.Error = 1;
        return;
    }
    // An element during which the error arises is still added, so Ar.Error, not the list's length,
    // tells whether the load is whole.
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        T Shape;
        Element(Shape);
        Shapes.AddItem(Shape);
    }
}

void TransferBit(FSerializer& Ar, uint32_t& Word, uint32_t Bit)
{
    uint8_t Value = (Word & Bit) ? 1 : 0;
    Ar << Value;
    // Only the given bit changes: a word of 6 with bit 1 loaded as set becomes 7.
    if (Ar.IsLoading())
        Word = (Word & ~Bit) | (Value ? Bit : 0);
}
} // namespace

void SerializePhysicsShapeSet(FSerializer& Ar, FPhysicsShapeSet& Set)
{
    TransferShapes(Ar, Set.Capsules, PhysicsCapsuleBytes,
                   [&](FPhysicsCapsule& Shape)
                   {
                       Ar << Shape.Center;
                       TransferRotation(Ar, Shape.Rotation);
                       Ar << Shape.Radius << Shape.Length;
                       Ar.TransferObjectRef(Shape.ShapeReference);
                       TransferFlag(Ar, Shape.ShapeFlag);
                   });
    TransferShapes(Ar, Set.Boxes, PhysicsBoxBytes,
                   [&](FPhysicsBox& Shape)
                   {
                       Ar << Shape.Center << Shape.Extent;
                       TransferRotation(Ar, Shape.Rotation);
                       Ar.TransferObjectRef(Shape.ShapeReference);
                       TransferFlag(Ar, Shape.ShapeFlag);
                   });
    TransferShapes(Ar, Set.Spheres, PhysicsSphereBytes,
                   [&](FPhysicsSphere& Shape)
                   {
                       Ar << Shape.Center << Shape.Radius;
                       Ar.TransferObjectRef(Shape.ShapeReference);
                       TransferFlag(Ar, Shape.ShapeFlag);
                   });
    // These values are read only to keep the stream in step; a save to such a version writes the
    // constants.
    if (Ar.Version < 215)
    {
        float Discarded = 1.0f;
        Ar << Discarded;
    }
    if (Ar.Version < 218)
    {
        int32_t Discarded[3] = {0, 0, 4};
        Ar << Discarded[0] << Discarded[1] << Discarded[2];
    }
}

void SerializePhysicsBodyRecord(FSerializer& Ar, FPhysicsBodyRecord& Record)
{
    Ar << Record.BodyVectors[0] << Record.BodyVectors[2] << Record.BodyVectors[1] << Record.BodyVectors[3];
    for (float(&Group)[4] : Record.BodyQuats)
        Ar << Group[3] << Group[1] << Group[2] << Group[0];
    Ar << Record.BodyBytes[0];
    // Byte 1 is left out here because it comes last in the record, and only from version 260.
    for (int32_t I = 2; I < 8; ++I)
        Ar << Record.BodyBytes[I];
    if (Ar.Version >= 217)
        TransferBit(Ar, Record.BodyFlags, 1);
    if (Ar.Version >= 223)
    {
        FPhysicsLimitBlock& Block = Record.LimitBlock;
        // Vector 2 is stored twice; the later copy is the one kept.
        FVector FirstCopy = Block.LimitVectors[2];
        Ar << FirstCopy << Block.LimitVectors[0] << Block.LimitVectors[1] << Block.LimitVectors[2]
           << Block.LimitVectors[3];
        for (FPhysicsLimit& Limit : Block.Limits)
            Ar << Limit.Enabled << Limit.Values[0] << Limit.Values[1] << Limit.Values[2];
        TransferBit(Ar, Block.LimitFlags, 1);
    }
    // The gates add up: version 250 has the flag bit, limit block, name and first float, but
    // neither the other two floats nor byte 1.
    if (Ar.Version >= 239)
        Ar << Record.BodyName;
    if (Ar.Version >= 242)
        Ar << Record.BodyFloats[0];
    if (Ar.Version >= 259)
        Ar << Record.BodyFloats[1] << Record.BodyFloats[2];
    if (Ar.Version >= 260)
        Ar << Record.BodyBytes[1];
}
