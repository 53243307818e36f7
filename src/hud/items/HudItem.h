#pragma once
// A 3D HUD item: display elements (meshes, gauges, icons, numbers) and 2D
// texts placed together by one matrix, item space to world. The HUD owns
// lists of items; every frame it advances each item's animation clocks,
// plays the event codes it has pending, updates the item (which places its
// elements' actors and collects the visible ones into the HUD's two actor
// lists) and, while it draws, draws the item's texts. The subclasses decide
// how the matrix is computed (HudPlacedItems.h, HudCameraItems.h).
//
// Event codes start animations: 0, 11, 12 and 14 a transition to pose A,
// 2, 13 and 15 one to pose B, any other code an additive animation queued on
// top. The item owns the animation records of its codes.
//
// Game thread only.

#include "core/HashMap.h"
#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "object/objects/Object.h"

#include <cstdint>

class AActor;
class AHUD;
class ULevel;
class UHudDisplayElement;
class UHudText2DElement;
class FHudAnimation;
class FHudTransitionAnim;
class FHudAdditiveAnim;

// A running additive animation.
struct FHudQueuedAnimation
{
    FHudAdditiveAnim* Animation = nullptr;
    double StartTime = 0.0; // seconds
    double Elapsed = 0.0;   // seconds
};

// Whether an event code starts a transition, and to which pose.
bool IsPoseACode(int32_t Code);
bool IsPoseBCode(int32_t Code);

class UHudItemToDisplay : public UObject
{
    MG_DECLARE_CLASS(UHudItemToDisplay, UObject, u"HudItemToDisplay")

public:
    UHudItemToDisplay();
    // Deletes the animation records.
    ~UHudItemToDisplay() override;
    // Saving: the counts and references of Elements and Texts; loading: two
    // counted lists appended to them; every stream: the 16 floats of
    // Transform. A reference walk also visits the object part and the
    // animations' curves.
    void SerializeContents(FSerializer& Ar) override;

    // -----------------------------------------------------------------------
    // Operations of the placement modes.

    // Transform = the identity here.
    virtual void ComputeTransform();
    // Draws the texts one by one at their projected anchors (HudText2D.h).
    virtual void DrawTexts(AHUD* Hud);
    // The distance the HUD sorts or fades by; 0 here.
    virtual float GetDistanceTo(AActor* Viewer);
    // Starts the animation of an event code (Algorithms in HudItem.cpp).
    virtual void PlayEvent(int32_t Code);
    // Evaluates the running animations into Opacity (and the pose, for the
    // camera items).
    virtual void TickAnimation();

    // -----------------------------------------------------------------------
    // What the HUD calls.

    // Shows or hides the elements' actors, the gauges and the texts.
    void ShowHudElementItems(int32_t InVisible);
    void AddText(UHudText2DElement* Text);
    // The elements' CreateVisual; their actors join the first list (or the
    // second for an element that asks), hidden while the item is.
    void CreateElements(TArray<AActor*>& FirstList, ULevel* Level, TArray<AActor*>& SecondList);
    // Animation, transform, then every element's UpdateVisual with the
    // item's opacity.
    void UpdateElements(ULevel* Level, TArray<AActor*>& FirstList, TArray<AActor*>& SecondList);
    // An update whose actors are collected nowhere.
    void UpdateElementsDetached(ULevel* Level);
    // The matrix, computed first when it is not ready (the rule every read
    // of a parent item's matrix follows).
    const FMatrix& GetReadyTransform();

    // The item takes ownership of the animation; a second one for the same
    // code replaces (and deletes) the first.
    void SetEventAnimation(int32_t Code, FHudAnimation* Animation);
    FHudAnimation* FindEventAnimation(int32_t Code) const;
    void AdvanceAnimationClocks();
    void ClearQueuedAnimations();

    // -----------------------------------------------------------------------
    // Fields, in order.
    TArray<UHudDisplayElement*> Elements;
    FMatrix Transform = IdentityMatrix;
    TArray<UHudText2DElement*> Texts;
    int32_t Visible = 0;
    int32_t TransformReady = 0;
    TMapBase<int32_t, FHudAnimation*> EventAnimations; // owned records
    float Opacity = 1.0f;
    float MaxAnimationOffset = 0.0f;
    FVector PositionA;
    FRotator RotationA;
    FVector PositionB;
    FRotator RotationB;
    FVector RestPosition;
    FRotator RestRotation;
    TArray<FHudQueuedAnimation> QueuedAnimations;
    FHudTransitionAnim* CurrentAnimation = nullptr;
    double StartTime = 0.0;
    double Elapsed = 0.0;
    int32_t Finished = 0;

protected:
    int32_t ComputingTransform = 0; // guards the parent chain against cycles

    // The transition of a pose code, with its poses filled from From to the
    // selected pose, made current; null (nothing changed) when the code
    // selects no pose or has no transition.
    FHudTransitionAnim* StartTransition(int32_t Code, const FVector& FromPosition, const FRotator& FromRotation);
    // Queues the additive animation of a code (nothing without one).
    void QueueAdditive(int32_t Code);
    // The transition's opacity into Opacity, and Finished once it ran out;
    // then the queued animations' opacities multiplied in.
    void TickOpacity();
};
