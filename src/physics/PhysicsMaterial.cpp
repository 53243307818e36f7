/*
 * Finds the friction and bounce values that apply to a surface, and lists this module's native
 * classes for registration. The lookup goes from the surface's own physics material to the shared
 * default object and last to built-in defaults, so a caller gets usable fields in every case.
 */
#include "physics/PhysicsMaterial.h"

#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "physics/actors/FluidAndClothActors.h"
#include "physics/actors/RappelRope.h"
#include "physics/actors/RopeActor.h"
#include "physics/actors/SkeletalMeshActor.h"
#include "physics/actors/VisualRope.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "render_base/materials/Material.h"

MG_IMPLEMENT_CLASS(UPhysicsMaterial)

FPhysicsMaterialValues FPhysicsMaterialFields::Values() const
{
    FPhysicsMaterialValues Out;
    Out.DynamicFriction = DynamicFriction;
    Out.StaticFriction = StaticFriction;
    Out.Restitution = Restitution;
    Out.FrictionCombine = FrictionCombine;
    Out.RestitutionCombine = RestitutionCombine;
    return Out;
}

const UPhysicsMaterial* OwnPhysicsMaterial(const UObject* Surface)
{
    // A null surface, one that is not a material and a material without a physics material all end
    // in null here.
    const UMaterial* Material = dynamic_cast<const UMaterial*>(Surface);
    return Material ? dynamic_cast<const UPhysicsMaterial*>(Material->PhysicsMaterial) : nullptr;
}

const FPhysicsMaterialFields& ResolvePhysicsMaterial(const UObject* Surface)
{
    // The reference points into the found object rather than at a copy, so it must not be kept
    // longer than that object lives.
    if (const UPhysicsMaterial* Own = OwnPhysicsMaterial(Surface))
        return *Own;
    if (UObject* Shared =
            UObject::FindObjectByPath(UPhysicsMaterial::StaticClass(), ANY_PACKAGE, u"DefaultPhysMat", false))
        if (const auto* Default = dynamic_cast<const UPhysicsMaterial*>(Shared))
            return *Default;
    // Static, so the returned reference stays valid after the call.
    static const FPhysicsMaterialFields ClassDefaults;
    return ClassDefaults;
}

namespace
{
const FNativeClassRow PhysicsClassRows[] = {
    NativeClassRow<UPhysicsMaterial>(0),
    NativeClassRow<ASkeletalMeshActor>(0),
    NativeClassRow<AFluid>(0),
    NativeClassRow<ACloth>(0),
    NativeClassRow<ARope>(0, &ARope::StaticConstructor),
    NativeClassRow<ARappelRope>(0),
    NativeClassRow<AVisualRope>(0),
    NativeClassRow<AZipLineRope>(0),
};
} // namespace

const FNativeClassRow* GetPhysicsNativeRecords(int32_t& Count)
{
    // Counted from the array itself, so a new row needs no other change.
    Count = int32_t(sizeof(PhysicsClassRows) / sizeof(PhysicsClassRows[0]));
    return PhysicsClassRows;
}
