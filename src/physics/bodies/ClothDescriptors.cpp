/*
 * Fills a cloth descriptor from an actor, its cloth settings and its surface's physics material.
 * FillClothDesc picks the surface through ClothSurfaceOf, converts lengths to metres, replaces
 * out-of-range settings with defaults and takes the flags from ClothFlagsOfSettings. The physics
 * material is optional: it supplies the density and, unless the actor keeps its own masks, the
 * collision groups.
 */
#include "physics/bodies/ClothDescriptors.h"

#include "engine/actor/Actor.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsMaterial.h"
#include "physics/bodies/PhysicsObject.h"

#include <cfloat>

uint32_t ClothFlagsOfSettings(uint32_t SettingsFlags, float Tearing, bool bHardware)
{
    // Gravity is on unless a setting removes it, so bits 0 and 4 are handled outside the table.
    uint32_t Flags = (SettingsFlags & 0x1) ? (physdk::CLF_Gravity | physdk::CLF_Pressure) : physdk::CLF_Gravity;
    struct FBit
    {
        uint32_t Setting;
        uint32_t Cloth;
    };
    static constexpr FBit Bits[] = {
        {0x2, physdk::CLF_Static},          {0x4, physdk::CLF_DisableCollision}, {0x8, physdk::CLF_SelfCollision},
        {0x20, physdk::CLF_Bending},        {0x40, physdk::CLF_BendingOrtho},    {0x80, physdk::CLF_CollisionTwoWay},
        {0x100, physdk::CLF_TriangleCollision}, {0x200, physdk::CLF_Damping},
    };
    for (const FBit& Bit : Bits)
        if (SettingsFlags & Bit.Setting)
            Flags |= Bit.Cloth;
    // Comes after the start value so that it can take gravity out again: settings 0x11 leave
    // pressure without gravity.
    if (SettingsFlags & 0x10)
        Flags &= ~physdk::CLF_Gravity;
    if (Tearing > 0.0f)
        Flags |= physdk::CLF_Tearable;
    if (bHardware)
        Flags |= physdk::CLF_Hardware;
    return Flags | physdk::CLF_Visualization;
}

UObject* ClothSurfaceOf(const AActor& Actor)
{
    // An actor with skins gets its first skin even if that is null; its own material is not tried
    // then.
    return Actor.GetSkinCount() > 0 ? Actor.GetSkin(0) : Actor.GetMaterial();
}

void FillClothDesc(physdk::ClothDesc& Desc, AActor& Actor, const FClothSettings& Settings)
{
    constexpr float Unit = 0.01f;
    UObject* Surface = ClothSurfaceOf(Actor);
    const UPhysicsMaterial* Physics = OwnPhysicsMaterial(Surface);
    Desc.GlobalPose = EnginePoseToSdk(Actor.msPosition.Location, Actor.msPosition.Rotation);
    Desc.Thickness = Settings.Thickness * Unit;
    Desc.Density = Physics ? Physics->Density : 1.0f;
    Desc.BendingStiffness = Settings.BendingStiffness;
    Desc.StretchingStiffness = Settings.StretchingStiffness;
    Desc.DampingCoefficient = Settings.DampingCoefficient;
    Desc.Friction = Settings.Friction;
    Desc.Pressure = Settings.Pressure;
    Desc.TearFactor = Settings.TearFactor;
    Desc.CollisionResponseCoefficient = Settings.CollisionResponseCoefficient;
    Desc.AttachmentResponseCoefficient = Settings.AttachmentResponseCoefficient;
    // A factor of 1 or less becomes the largest float, which in practice keeps attachments from
    // tearing; 1.5 is passed on as it is.
    Desc.AttachmentTearFactor = Settings.AttachmentTearFactor > 1.0f ? Settings.AttachmentTearFactor : FLT_MAX;
    // Anything below one iteration becomes 5.
    Desc.SolverIterations = Settings.SolverIterations >= 1 ? Settings.SolverIterations : 5;
    Desc.ExternalAcceleration = physdk::Vec3(Settings.ExternalAcceleration[0] * Unit,
                                             Settings.ExternalAcceleration[1] * Unit,
                                             Settings.ExternalAcceleration[2] * Unit);
    // The actor's own body settings, without the rigid bodies' defaults.
    Desc.WakeUpCounter = Actor.BodySettings.WakeUpCounter;
    Desc.SleepLinearVelocity = Actor.BodySettings.SleepLinearVelocity * Unit;
    // A plain pointer, valid only as long as the actor lives.
    Desc.UserData = &Actor;
    Desc.Flags = ClothFlagsOfSettings(Settings.ClothFlags, Settings.Tearing, GPhysicsManager.UsesHardware());

    // The groups: the actor's third mask, or its surface's physics material
    // unless the actor keeps its own masks.
    const FActorCollisionGroups& Groups = Actor.PhysicsGroups;
    uint32_t Collide = Groups.Masks[2];
    uint32_t Triggers = 0;
    if (Physics && !(Groups.Flags & CGF_OwnMasks))
    {
        Collide = Physics->CollisionGroups;
        Triggers = Physics->TriggerGroups;
    }
    // With both words empty the cloth gets the low 19 bits as its collision groups. A material
    // with trigger groups but no collision groups keeps its zero.
    if (Collide == 0 && Triggers == 0)
        Collide = 0x7FFFF;
    // The actor's first two masks are passed on in every case, even when the material supplies the
    // other two words.
    Desc.Groups = physdk::GroupsMask{Collide, Triggers, Groups.Masks[0], Groups.Masks[1]};
    Desc.CollisionGroup = 0;
}
