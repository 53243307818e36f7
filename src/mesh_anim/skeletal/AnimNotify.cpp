// The notify kinds that act on their owner through the object system: script
// functions and events and named events.

#include "mesh_anim/skeletal/AnimNotify.h"

#include "engine/actor/Actor.h"
#include "mesh_anim/skeletal/MeshAnimation.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"

// Each Notify turns a moment in an animation into script work: a function called on the owner, an
// event run on the notify itself, or a named event scheduled on the owner after a delay. Unset
// names and events that are not found are skipped silently. InstallLegacyNotifyMaker must run
// before code that expects GMakeLegacyNotify to build script notifies.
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
    // Lets a reader that kept an earlier value notice a change.
    ++Revision;
}

void UAnimNotify_Script::Notify(USkeletalMeshInstance*, AActor* Owner)
{
    if (NotifyName.IsNone() || !Owner)
        return;
    // The owner's current state first, then its class.
    FScriptEventCall Call(Owner, NotifyName);
    if (Call.IsFound())
        Call.Call();
}

void UAnimNotify_Scripted::Notify(USkeletalMeshInstance*, AActor* Owner)
{
    // Built once, on the first call. The event is looked up on this notify, and the owner is
    // merely its argument, so a null owner is passed along.
    static const FName NotifyEvent(u"Notify");
    FScriptEventCall Call(this, NotifyEvent);
    if (Call.IsFound())
        Call.Add(FScriptEventValue(static_cast<UObject*>(Owner))).Call();
}

void UAnimNotify_Message::Notify(USkeletalMeshInstance*, AActor* Owner)
{
    if (!Owner || Message.IsNone())
        return;
    AActor::ScheduleDelayedEvent(nullptr, Owner, AActor::FEventDelay{Message, MessageDelay}, 0);
}

FName ScriptNotifyName(UObject* Notify)
{
    if (Notify && Notify->IsA(UAnimNotify_Script::StaticClass()))
        return static_cast<UAnimNotify_Script*>(Notify)->NotifyName;
    return FName();
}

namespace
{
UObject* MakeLegacyNotify(UObject* Animation, FName Function)
{
    // The notify becomes a sibling of the animation, sharing its outer, not a child of it.
    UObject* Outer = Animation ? Animation->GetOuter() : nullptr;
    UObject* Made = UObject::CreateAndConstruct(UAnimNotify_Script::StaticClass(), Outer, FName(), 0x4);
    if (Made)
        static_cast<UAnimNotify_Script*>(Made)->NotifyName = Function;
    return Made;
}
} // namespace

void InstallLegacyNotifyMaker()
{
    GMakeLegacyNotify = &MakeLegacyNotify;
}
