// The notify kinds that act on their owner through the object system: script
// functions and events and named events.

#include "mesh_anim/skeletal/anim/AnimNotify.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"

MG_IMPLEMENT_CLASS(UAnimNotify)
MG_IMPLEMENT_CLASS(UAnimNotify_Effect)
MG_IMPLEMENT_CLASS(UAnimNotify_DestroyEffect)
MG_IMPLEMENT_CLASS(UAnimNotify_Sound)
MG_IMPLEMENT_CLASS(UAnimNotify_StopSound)
MG_IMPLEMENT_CLASS(UAnimNotify_Script)
MG_IMPLEMENT_CLASS(UAnimNotify_Scripted)
MG_IMPLEMENT_CLASS(UAnimNotify_Message)

void UAnimNotify::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex)
{
    UObject::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    ++Revision;
}

FExpireEmitterHook GExpireEmitter = nullptr;

void UAnimNotify_Effect::Notify(USkeletalMeshInstance* Instance, AActor* Owner)
{
    if (!EffectClass || !EffectClass->IsA(UClass::StaticClass()) || !Owner || !Owner->OwningLevel)
        return;
    FVector Location = Owner->msPosition.Location;
    FRotator Rotation = Owner->msPosition.Rotation;
    const bool Attach = (EffectFlags & AnimNotifyEffect_Attach) != 0;
    const int32_t BoneIndex = Instance && !Bone.IsNone() ? Instance->BoneIndexByName(Bone) : -1;
    const FCoords Offset = UnitCoords.RotatedBy(OffsetRotation);
    // There are three placements. Without a bone the offset is applied in the owner's frame; with
    // a bone and no attachment it is applied in the bone's frame. An attached effect spawns at the
    // owner's plain location and gets its offset after the attachment.
    if (Bone.IsNone())
    {
        const FCoords C = UnitCoords.InverseRotatedBy(Owner->msPosition.Rotation);
        Location = Location + TransformVectorByCoords(C, OffsetLocation);
        Rotation = Offset.TransformBy(C).GetRotation();
    }
    else if (Instance && !Attach)
    {
        FCoords C;
        Instance->BoneCoords(BoneIndex, C, false, false);
        const FCoords Inverse = C.Inverted();
        Location = C.Origin + TransformVectorByCoords(Inverse, OffsetLocation);
        Rotation = Offset.TransformBy(Inverse).GetRotation();
    }
    AActor* Spawned = Owner->OwningLevel->SpawnActorOfClass(static_cast<UClass*>(EffectClass), FName(), Location,
                                                            Rotation, nullptr, 0, Owner);
    if (!Spawned)
        return;
    if (!Tag.IsNone())
        Spawned->Tag = Tag;
    // Both scales are written unconditionally, so the notify's values replace whatever the spawned
    // class brought along.
    Spawned->msDisplay.DrawScale = DrawScale;
    Spawned->msDisplay.DrawScale3D = DrawScale3D;
    Spawned->NoteChange();
    if (Attach && Instance && !Bone.IsNone())
    {
        AActor::AttachActorToBone(Owner, Spawned, Bone);
        // The offsets go in unchanged because, for an attached effect, the spawn location and
        // rotation did not include them yet.
        Spawned->msPosition.RelativeLocation = OffsetLocation;
        Spawned->msPosition.RelativeRotation = OffsetRotation;
    }
}

void UAnimNotify_DestroyEffect::Notify(USkeletalMeshInstance*, AActor* Owner)
{
    if (EffectTag.IsNone() || !Owner || !Owner->OwningLevel)
        return;
    ULevel* Level = Owner->OwningLevel;
    FLevelActorList& List = Level->Actors[ActorList_All];
    // Destroying leaves holes, so the walk from the end stays valid.
    ++List.LockCount;
    for (int32_t I = List.Actors.Num() - 1; I >= 0; --I)
    {
        // The size is tested again on each pass because destroying an actor can run other code
        // that changes the list, and an emptied slot reads as null.
        AActor* Actor = I < List.Actors.Num() ? List.Actors[I] : nullptr;
        // Owner and tag must both match, so effects with the same tag that belong to another actor
        // stay.
        if (!Actor || Actor->Owner != Owner || Actor->Tag != EffectTag || Actor->IsBeingDeleted())
            continue;
        // A true answer means the emitter was handled and must not be destroyed. False falls
        // through, so actors that are no emitters are destroyed even with this flag set.
        if ((DestroyFlags & AnimNotifyDestroy_ExpireParticles) && GExpireEmitter && GExpireEmitter(Actor))
            continue;
        Level->DestroyLevelActor(Actor);
    }
    --List.LockCount;
}

void UAnimNotify_Sound::Notify(USkeletalMeshInstance*, AActor* Owner)
{
    // Without an engine or an audio device the notify is silently dropped.
    if (Sound && Owner && GEngine && GEngine->Audio)
        GEngine->Audio->PlayActorSound(Owner, Sound, 4);
}

void UAnimNotify_StopSound::Notify(USkeletalMeshInstance*, AActor* Owner)
{
    if (Sound && Owner && GEngine && GEngine->Audio)
        GEngine->Audio->StopSound(Owner, Sound);
}

void UAnimNotify_Script::Notify(USkeletalMeshInstance*, AActor* Owner)
{
    if (NotifyName.IsNone() || !Owner)
        return;
    // The owner's current state first, then its class.
    FScriptEventCall Call(Owner, NotifyName);
    // The native hook is asked only when the script has no such function, so a script version
    // takes precedence. Its answer is ignored here.
    if (Call.IsFound())
        Call.Call();
    else if (GNativeNotifyAnswer)
        GNativeNotifyAnswer(Owner, NotifyName);
}

void UAnimNotify_Scripted::Notify(USkeletalMeshInstance*, AActor* Owner)
{
    static const FName NotifyEvent(u"Notify");
    // The event is looked up on the notify itself, so a null Owner does not stop the call and
    // reaches the event as its argument.
    FScriptEventCall Call(this, NotifyEvent);
    if (Call.IsFound())
        Call.Add(FScriptEventValue(static_cast<UObject*>(Owner))).Call();
}

void UAnimNotify_Message::Notify(USkeletalMeshInstance*, AActor* Owner)
{
    if (!Owner || Message.IsNone())
        return;
    // A message without delay takes the same scheduling call, with MessageDelay at 0.
    AActor::ScheduleDelayedEvent(nullptr, Owner, AActor::FEventDelay{Message, MessageDelay}, 0);
}

// Subclasses of UAnimNotify_Script count too. UAnimNotify_Scripted derives directly from
// UAnimNotify, so it yields None.
FName ScriptNotifyName(UObject* Notify)
{
    if (Notify && Notify->IsA(UAnimNotify_Script::StaticClass()))
        return static_cast<UAnimNotify_Script*>(Notify)->NotifyName;
    return FName();
}

FNativeNotifyAnswer GNativeNotifyAnswer = nullptr;

namespace
{
// Wraps a bare function name in a script notify, so that old entries run through the same Notify
// path as authored ones. The new object shares the animation's outer, or gets a null one without
// an animation, and the result is null when construction fails.
UObject* MakeLegacyNotify(UObject* Animation, FName Function)
{
    UObject* Outer = Animation ? Animation->GetOuter() : nullptr;
    UObject* Made = UObject::CreateAndConstruct(UAnimNotify_Script::StaticClass(), Outer, FName(), 0x4);
    if (Made)
        static_cast<UAnimNotify_Script*>(Made)->NotifyName = Function;
    return Made;
}
} // namespace

// Replaces any maker installed before, and has to run before legacy notifies are converted through
// this pointer.
void InstallLegacyNotifyMaker()
{
    GMakeLegacyNotify = &MakeLegacyNotify;
}
