// The animated mesh item (kind 7) and the animation state item (kind 10).

#include "menus/content/items/MenuAnimationItems.h"

#include "core/SerializeTypes.h"
#include "engine/actor/Actor.h"
#include "menus/content/MenuHandles.h"
#include "menus/manager/MenuRequest.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"

namespace
{
// States keep their extra object from this version on.
constexpr int32_t StateExtraVersion = 258;

// The first channel set of the actor's instance of the mesh; null without
// an actor, a mesh or a skeletal instance.
FAnimChannels* ChannelsOf(UMesh* Mesh, AActor* Owner)
{
    if (!Mesh || !Owner)
        return nullptr;
    auto* Instance = dynamic_cast<USkeletalMeshInstance*>(UMesh::GetInstanceForActor(Mesh, Owner));
    return Instance ? Instance->RootNode : nullptr;
}

void ShowOwner(AActor* Owner, float Value)
{
    // A null owner is ignored. Only an exact 0 hides: a value of 0.01 still shows the actor.
    if (!Owner)
        return;
    if (Value == 0.0f)
        Owner->ActorFlags |= AF_Hidden;
    else
        Owner->ActorFlags &= ~AF_Hidden;
}
} // namespace

// ---------------------------------------------------------------------------
// Animated item (kind 7).

void FMenuAnimationItem::SetOwner(AActor* InActor)
{
    // This must run before the base call, while Actor is still the old owner. Without a skeletal
    // instance the frame kept earlier stays as it was.
    if (FAnimChannels* Channels = ChannelsOf(Mesh, Actor))
    {
        const FAnimChannel* First = Channels->GetChannel(0);
        LastFrame = First ? First->GetPosition() : 0.0f;
        // The frame is kept together with its mesh and animation, because Activate restores it
        // only when both still match.
        LastMesh = Mesh;
        LastAnimation = Animation;
    }
    FMenuDataElement::SetOwner(InActor);
}

void FMenuAnimationItem::OnValueChanged(float Value)
{
    ShowOwner(Actor, Value);
}

void FMenuAnimationItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuDataElement::CopyFrom(Other);
    // Any element can give its base data, but the fields below need a source that is an animated
    // item too. The kept frame travels with its mesh and animation, so the copy can resume as
    // well.
    auto* Source = dynamic_cast<FMenuAnimationItem*>(Other);
    if (!Source)
        return;
    Mesh = Source->Mesh;
    Animation = Source->Animation;
    AnimationFlags = Source->AnimationFlags;
    LoadedMesh = Source->LoadedMesh;
    LoadedAnimation = Source->LoadedAnimation;
    LastMesh = Source->LastMesh;
    LastAnimation = Source->LastAnimation;
    LastFrame = Source->LastFrame;
}

void FMenuAnimationItem::Serialize(FSerializer& Ar)
{
    FMenuDataElement::Serialize(Ar);
    if (Ar.Error)
        return;
    SerializeMenuRef(Ar, Mesh);
    Ar << Animation;
    SerializeMenuInt(Ar, AnimationFlags);
    if (Ar.IsLoading())
    {
        // SetLabel goes back to these two when a row inherits and its source is no animated item,
        // since earlier rows may have overwritten Mesh and Animation.
        LoadedMesh = Mesh;
        LoadedAnimation = Animation;
    }
}

void FMenuAnimationItem::SetLabel(const FMenuListRow& Row, FMenuDataElement* Source)
{
    FMenuDataElement::SetLabel(Row, Source);
    if (Row.Tag == -1)
    {
        if (auto* From = dynamic_cast<FMenuAnimationItem*>(Source))
        {
            Mesh = From->Mesh;
            Animation = From->Animation;
        }
        else
        {
            Mesh = LoadedMesh;
            Animation = LoadedAnimation;
        }
        return;
    }
    // The handle is resolved as a plain object and tested with IsA before the static_cast, so an
    // object of another class never reaches Mesh. AnimationFlags is not changed by a row.
    if (Row.Tag == 0)
        Mesh = nullptr;
    else if (UObject* Named = ResolveMenuHandleAs<UObject>(Row.Tag, EMenuHandleKind::Object);
             Named && Named->IsA(UMesh::StaticClass()))
        Mesh = static_cast<UMesh*>(Named);
    Animation = FName(*Row.Text);
}

void FMenuAnimationItem::Activate(FMenuManager*, int32_t, int32_t)
{
    FAnimChannels* Channels = ChannelsOf(Mesh, Actor);
    if (!Channels)
        return;
    // The play call comes first, because the kept frame has to be set on the channel it starts.
    // Until a frame has been kept or copied LastMesh is null, while Mesh cannot be null here, so a
    // first play is not moved.
    Channels->PlayOnChannel(0, Animation, AnimationFlags, 0.0f, 1.0f, 0.0f, FName());
    if (Mesh == LastMesh && Animation == LastAnimation)
        if (FAnimChannel* First = Channels->GetChannel(0))
            First->SetPosition(LastFrame);
}

// ---------------------------------------------------------------------------
// Animation state item (kind 10).

void FMenuAnimationStateItem::OnValueChanged(float Value)
{
    // A LastValue of -1 means no factor, and Value counts alone. Otherwise either one can hide the
    // owner: Value 1 with LastValue 0 gives 0.
    ShowOwner(Actor, LastValue != -1.0f ? Value * LastValue : Value);
}

void FMenuAnimationStateItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuAnimationItem::CopyFrom(Other);
    // A source that is only an animated item gives its mesh and animation data but leaves Choice
    // alone.
    if (auto* Source = dynamic_cast<FMenuAnimationStateItem*>(Other))
        Choice = Source->Choice;
}

void FMenuAnimationStateItem::Serialize(FSerializer& Ar)
{
    FMenuAnimationItem::Serialize(Ar);
    if (Ar.Error)
        return;
    Choice.Serialize(Ar,
                     [&Ar](FMenuAnimationState& State)
                     {
                         // The order of these calls is the stored layout. It differs from the
                         // order of the struct's fields and must not be rearranged to match them.
                         Ar << State.Animation;
                         SerializeMenuInt(Ar, State.AnimationFlags);
                         SerializeMenuRef(Ar, State.StateObject);
                         if (Ar.Version >= StateExtraVersion)
                             SerializeMenuRef(Ar, State.StateExtra);
                         else if (Ar.IsLoading())
                             State.StateExtra = nullptr;
                     });
}

void FMenuAnimationStateItem::Tick(FMenuManager* Manager, float Alpha, int32_t, int32_t)
{
    Choice.Tick(*this, Alpha,
                [this, Manager](const FMenuAnimationState& State, bool First)
                {
                    // Both fields are taken before the channel test, so a state entered without an
                    // actor or a skeletal instance is still remembered and a later Activate plays
                    // it.
                    Animation = State.Animation;
                    AnimationFlags = State.AnimationFlags;
                    FAnimChannels* Channels = ChannelsOf(Mesh, Actor);
                    if (!Channels)
                        return;
                    if (First)
                    {
                        Activate(Manager, 0, 0);
                        // Activate may just have moved the channel to the kept frame, so this call
                        // has to follow it for the position 1 to win.
                        if (FAnimChannel* Channel = Channels->GetChannel(0))
                            Channel->SetPosition(1.0f);
                        return;
                    }
                    FAnimChannel* Channel = Channels->GetChannel(0);
                    if (!Channel)
                        return;
                    if (auto* Sequence = dynamic_cast<FAnimSequenceChannel*>(Channel))
                    {
                        // Only a sequence channel has PlayFlags to set. The loop bit is 32, so
                        // AnimationFlags of 40 loops and the item's default of 8 does not.
                        if (AnimationFlags & MenuAnimationLoopBit)
                            Sequence->PlayFlags |= SEQ_Loop;
                        else
                            Sequence->PlayFlags &= ~SEQ_Loop;
                    }
                    // The entry plays again, without waiting for a blend to end.
                    Channel->Flags = (Channel->Flags | ACF_Playing) & ~ACF_ActivateOnBlendEnd;
                });
}
