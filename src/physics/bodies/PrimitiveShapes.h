#pragma once
// Shapes of the simulation layer from an engine object's simple collision
// (boxes, spheres and capsules in engine units in the object's frame), under
// the actor's draw scale, with the rules every shape builder applies: groups
// and triggers, skin width, density.

#include "core/math/Quat.h"
#include "core/math/Vector.h"
#include "engine/actor/BodySettings.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>
#include <deque>

class AActor;
class FPhysicsSceneWrapper;
class UObject;
struct FPhysicsShapeSet;

// Shape descriptors that live until the actor descriptor holding them is used
// (their addresses stay put while more are added).
class FShapeDescList
{
public:
    physdk::ShapeDesc& Add() { return Storage.emplace_back(); }
    size_t Num() const { return Storage.size(); }

private:
    std::deque<physdk::ShapeDesc> Storage;
};

// What the builder reads of the actor.
struct FPrimitiveShapeOptions
{
    FVector DrawScale3D{1.0f, 1.0f, 1.0f};
    float DrawScale = 1.0f;
    int32_t PhysicsType = 2; // 0 static, 1 kinematic, others simulated
    float Skin = 0.0f;       // engine units
    uint16_t Group = 0;      // the collision group of every shape
    bool bActorCcd = false;  // one of the actor's continuous collision bits is set
    bool bDetailedCcd = false;
    bool bTriggerFallback = false;
    int32_t CookingOption = 0;
    // The radius of the default sphere (the bounding sphere of the actor's
    // mesh; 30 without one) and its centre, engine units, unscaled.
    float DefaultRadius = 30.0f;
    FVector DefaultCenter;
    // The actor's collision-group block (none: a shape without actor) and
    // its own surface material, used for elements that name none.
    const FActorCollisionGroups* Groups = nullptr;
    UObject* ActorMaterial = nullptr;
};

bool IsUniformScale(const FVector& Scale);
// The rotation of a box or sphere under the scale signs (each -1, 0 or +1).
physdk::Mat33 PrimitiveRotationToPose(const FQuat& Rotation, const FVector& Signs);
// The rotation of a capsule (axis: the second axis) under the scale signs.
physdk::Mat33 CapsuleRotationToPose(const FQuat& Rotation, const FVector& Signs);

// The group rule: the shape's material index from its surface (the actor's
// own when it names none and bUseActorMaterial), and whether it is an
// ordinary shape or a trigger with which groups. The collision and trigger
// masks come from the surface's physics material, or from the actor's own
// masks 2 and 3 when its flags say so; an ordinary shape belongs to the
// actor's groups (masks 0 and 1). A trigger is a shape not forced ordinary
// whose own physics material only reports (trigger groups, no collision
// groups), or, without a physics material, one built with trigger fallback.
// Scene null: the material index is left alone.
void ApplyShapeMaterialAndGroups(physdk::Scene* Scene, physdk::ShapeDesc& Shape, UObject* Surface,
                                 const FActorCollisionGroups* Actor, UObject* ActorMaterial, bool bForceOrdinary,
                                 bool bTriggerFallback, bool bUseActorMaterial);
// Skin in engine units: a positive skin grows the shape by it.
void ApplySkinWidth(physdk::ShapeDesc& Shape, float Skin);
// The density that gives the shape (its material index set) the mass of its
// physics material's density over its shell: the whole volume when solid
// and without shell thickness; a triangle mesh takes the material's density;
// material 0, triggers and other kinds keep density 1. bSolid false: the
// shape's skin width is not counted as mass.
void ComputeShapeDensity(physdk::Scene* Scene, physdk::ShapeDesc& Shape, bool bSolid);

// The options of an actor's own shapes: its scales, skin, groups,
// material and continuous-collision bits.
FPrimitiveShapeOptions ShapeOptionsOfActor(const AActor* Actor, int32_t PhysicsType, const FBodySettings& Settings);

// Appends the shapes of the primitives to Desc (the descriptors in Storage);
// false when the primitives hold nothing. Static boxes become convexes cooked
// through the wrapper's cache (none: left out).
bool AddPrimitiveShapes(FPhysicsSceneWrapper* Wrapper, physdk::ActorDesc& Desc, FShapeDescList& Storage,
                        const FPhysicsShapeSet& Shapes, const FPrimitiveShapeOptions& Options);
