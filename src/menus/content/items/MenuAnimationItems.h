#pragma once
// The animated mesh item (kind 7) and the animation state item (kind 10).
//
// An animated item plays one animation of a skeletal mesh on its owner
// actor's first channel. When the manager hands the item a new actor (a
// page rebuilt), the frame the old actor had reached is kept, so the same
// animation resumes there instead of starting over. The state item picks
// its animation and play flags from its conditional states.

#include "core/Names.h"
#include "menus/content/items/MenuStateItems.h"

#include <cstdint>

class UMesh;

class FMenuAnimationItem : public FMenuDataElement
{
public:
    using FMenuDataElement::FMenuDataElement;
    // Keeps the frame the old owner reached, then takes the new owner.
    void SetOwner(AActor* InActor) override;
    // Hides the owner at 0, shows it otherwise.
    void OnValueChanged(float Value) override;
    void CopyFrom(FMenuDataElement* Other) override;
    // The base data, ref Mesh, name Animation, AnimationFlags; a load keeps
    // the mesh and animation as loaded.
    void Serialize(FSerializer& Ar) override;
    // The base label, then the mesh and animation of the row: -1 inherits
    // (the source's, else the loaded ones); any other tag names the mesh (0
    // none, another object leaves it) and the row's text the animation.
    void SetLabel(const FMenuListRow& Row, FMenuDataElement* Source) override;
    // Plays the animation on the owner's first channel, resuming the kept
    // frame when it is the same mesh and animation.
    void Activate(FMenuManager* Manager, int32_t Trigger, int32_t Skip) override;
    void Deactivate(FMenuManager*, int32_t, int32_t) override {}

    UMesh* Mesh = nullptr;
    FName Animation;
    int32_t AnimationFlags = 8;
    UMesh* LoadedMesh = nullptr;
    FName LoadedAnimation;
    UMesh* LastMesh = nullptr;
    FName LastAnimation;
    float LastFrame = 1.0f;
};

// A state of the animation state item: the animation and its play flags,
// and two objects kept with the state.
struct FMenuAnimationState
{
    FMenuDataRecord Condition;
    FMenuDataRecordB Presentation;
    UObject* StateExtra = nullptr;
    FName Animation;
    int32_t AnimationFlags = 0;
    UObject* StateObject = nullptr;
};

class FMenuAnimationStateItem final : public TMenuStateItem<FMenuAnimationItem, FMenuAnimationState>
{
public:
    using TMenuStateItem::TMenuStateItem;
    // The owner shown or hidden by x times LastValue.
    void OnValueChanged(float Value) override;
    void CopyFrom(FMenuDataElement* Other) override;
    // The animated item's data, then the states.
    void Serialize(FSerializer& Ar) override;
    // A change takes the state's animation: the first state plays it and
    // holds its last frame; later ones set the channel's loop and enable it.
    void Tick(FMenuManager* Manager, float Alpha, int32_t PreviousMode, int32_t Mode) override;
};

// The play flag bit of a state that makes the channel loop.
inline constexpr int32_t MenuAnimationLoopBit = 1 << 5;
