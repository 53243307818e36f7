/*
 * Links a rope actor to its simulated rope: it offers the settings as named properties, drives the
 * physics object each tick, passes hits on and hands out the tube for drawing. The physics object
 * is looked up at each use and not stored, so the methods simply skip their work while the rope
 * has none. Targets of the attachments are native references, so they are reported and cleared
 * here by hand.
 */
#include "physics/actors/RopeActor.h"

#include "engine/actor/DestroyedReferences.h"
#include "engine/collision/CheckHit.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/rendermesh/PhysicsRenderMesh.h"
#include "physics/rope/RopePhysicsObject.h"
#include "physics/scene/PhysicsScene.h"

MG_IMPLEMENT_CLASS(ARope)

void ARope::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    const FRopeSettings& Settings = static_cast<const ARope*>(Defaults)->RopeSettings;
    const auto Declare = [&](const char16_t* Name, float FRopeSettings::*Member)
    {
        // The offset is the field's address less the address of the defaults object. If the
        // settings began 400 bytes into the actor and the field 16 bytes into the settings, it
        // would be 416, and that holds for every instance of the class.
        const auto* Field = reinterpret_cast<const char*>(&(Settings.*Member));
        DeclareProperty<UFloatProperty>(Class, Name, int32_t(Field - reinterpret_cast<const char*>(Defaults)));
    };
    // Maps and scripts find the values by these strings, so renaming one breaks their access to
    // it.
    Declare(u"Length", &FRopeSettings::Length);
    Declare(u"SegmentLength", &FRopeSettings::SegmentLength);
    Declare(u"Diameter", &FRopeSettings::Diameter);
    Declare(u"StretchSpring", &FRopeSettings::StretchSpring);
    Declare(u"StretchDamping", &FRopeSettings::StretchDamping);
    Declare(u"TwistSpring", &FRopeSettings::TwistSpring);
    Declare(u"TwistDamping", &FRopeSettings::TwistDamping);
    Declare(u"ProjectionDistance", &FRopeSettings::ProjectionDistance);
}

int32_t ARope::TickActor(float, int32_t)
{
    if (OwningLevel)
        MarkTickedIn(OwningLevel);
    if (FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(this))
        Object->Update(0);
    return 1;
}

void ARope::ReceiveImpulse(int32_t, AActor*, const FCheckHit& Hit, const FVector& Momentum, uint8_t, int32_t, int32_t,
                           AActor*)
{
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(this);
    // Only an object that answers as a rigid body is pushed. A momentum of 2000 becomes an impulse
    // of 100 at the point of the hit.
    if (FBodyPhysicsObject* Body = Object ? Object->AsBody() : nullptr)
        Body->AddForceAtPosition(Momentum * HitImpulseScale, physdk::Impulse, false, Hit.Location, false);
}

void ARope::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // The attachments' targets are references the collector must see.
    if (!Ar.IsLoading() && !Ar.IsSaving())
        for (FRopeAttachmentDef& Def : RopeSettings.Attachments)
            ObjStream::TypedRef(Ar, Def.Target);
}

int32_t ARope::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AActor::ClearDestroyedNativeReferences();
    for (FRopeAttachmentDef& Def : RopeSettings.Attachments)
        ClearIfDestroyed(Def.Target, Cleared);
    return Cleared;
}

FPhysicsRenderMesh* ARope::GetPhysicsState() const
{
    // The lookup takes a non-const actor; the cast only satisfies its signature.
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(const_cast<ARope*>(this));
    FRopePhysicsObject* Rope = Object ? Object->AsRope() : nullptr;
    return Rope ? Rope->GetGeometry() : nullptr;
}

void ARope::LinkDuplicate(AActor* Copy)
{
    AActor::LinkDuplicate(Copy);
    if (FPhysicsRenderMesh* State = GetPhysicsState())
        State->CopyCurrentToPreviousState();
}
