/*
 * Ties an item's matrix, elements, texts and event animations together. PlayEvent finds the record
 * of a code and makes it the current transition or queues it, AdvanceAnimationClocks refreshes the
 * elapsed times, and UpdateElements turns those times into Opacity, readies the matrix and hands
 * both to the elements. The clocks have to be advanced before the update, or the opacity is
 * evaluated at old times. The matrix is kept while TransformReady is set, so whoever changes its
 * inputs must clear that flag to have it computed again.
 */
#include "hud/items/HudItem.h"

#include "core/SerializeTypes.h"
#include "engine/LevelRecords.h"
#include "hud/items/HudAnimations.h"
#include "hud/items/HudCircularGauge.h"
#include "hud/items/HudDisplayElement.h"
#include "hud/items/HudMath.h"
#include "hud/items/HudMeshActors.h"
#include "hud/items/HudText2D.h"
#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(UHudItemToDisplay)

bool IsPoseACode(int32_t Code)
{
    return Code == 0 || Code == 11 || Code == 12 || Code == 14;
}

bool IsPoseBCode(int32_t Code)
{
    return Code == 2 || Code == 13 || Code == 15;
}

UHudItemToDisplay::UHudItemToDisplay() = default;

UHudItemToDisplay::~UHudItemToDisplay()
{
    // CurrentAnimation and the queue only point at these records; the map alone owns them.
    for (auto& Pair : EventAnimations)
        delete Pair.Value;
}

void UHudItemToDisplay::SerializeContents(FSerializer& Ar)
{
    const bool ReferenceWalk = !Ar.IsLoading() && !Ar.IsSaving();
    if (ReferenceWalk)
        UObject::SerializeContents(Ar);
    if (!ReferenceWalk)
    {
        StreamHudReferenceList(Ar, Elements);
        StreamHudReferenceList(Ar, Texts);
    }
    for (auto& Row : Transform.M)
        for (float& Value : Row)
            Ar << Value;
    if (!ReferenceWalk)
        return;
    ObjStream::TypedRefs(Ar, Elements);
    ObjStream::TypedRefs(Ar, Texts);
    // The records are not in the reference lists above, so a walk reaches their curves only
    // through this call. Loading and saving leave the animations out.
    for (auto& Pair : EventAnimations)
        if (Pair.Value)
            Pair.Value->StreamReferences(Ar);
}

// ---------------------------------------------------------------------------
// Placement.

void UHudItemToDisplay::ComputeTransform()
{
    Transform = IdentityMatrix;
}

float UHudItemToDisplay::GetDistanceTo(AActor*)
{
    return 0.0f;
}

const FMatrix& UHudItemToDisplay::GetReadyTransform()
{
    // Parent links come from content: a chain that leads back to an item
    // still computing reads its current matrix instead of recursing.
    if (!TransformReady && !ComputingTransform)
    {
        ComputingTransform = 1;
        ComputeTransform();
        ComputingTransform = 0;
        TransformReady = 1;
    }
    return Transform;
}

void UHudItemToDisplay::DrawTexts(AHUD* Hud)
{
    // The loop passes the Transform field itself, so it has to be computed before any text is
    // drawn.
    GetReadyTransform();
    FHudTextPainter Painter(Hud);
    if (!Painter.IsReady())
        return;
    for (UHudText2DElement* Text : Texts)
        if (Text && Text->Kind == HudKind_Text2D)
            Painter.DrawItemText(*Text, Transform);
}

// ---------------------------------------------------------------------------
// Showing, creating and updating.

void UHudItemToDisplay::ShowHudElementItems(int32_t InVisible)
{
    // Kept beyond this call, because CreateElements reads it to decide whether new actors start
    // hidden.
    Visible = InVisible;
    const bool Hide = !InVisible;
    for (UHudDisplayElement* Element : Elements)
    {
        if (!Element)
            continue;
        if (Element->Kind == HudKind_CircularGauge)
        {
            if (auto* Gauge = Cast<UHudCircularGaugeElement>(Element))
                Gauge->Visible = InVisible;
            for (int32_t Part = 0; Part < Element->GetPartCount(); ++Part)
                SetActorHidden(Element->GetPartActor(Part), Hide);
        }
        else if (Element->Kind != HudKind_Text2D && Element->Kind >= 0 && Element->Kind <= HudKind_Last)
            SetActorHidden(Element->GetActor(), Hide);
    }
    // Texts have no actor to hide, so a flag on the text carries the state.
    for (UHudText2DElement* Text : Texts)
        if (Text && Text->Kind == HudKind_Text2D)
            Text->Shown = InVisible;
}

void UHudItemToDisplay::AddText(UHudText2DElement* Text)
{
    Texts.AddItem(Text);
}

void UHudItemToDisplay::CreateElements(TArray<AActor*>& FirstList, ULevel* Level, TArray<AActor*>& SecondList)
{
    const bool Hide = !Visible;
    for (UHudDisplayElement* Element : Elements)
    {
        if (!Element)
            continue;
        Element->CreateVisual(Level, GetReadyTransform());
        if (Element->Kind == HudKind_CircularGauge)
        {
            for (int32_t Part = 0; Part < Element->GetPartCount(); ++Part)
                if (AActor* Actor = Element->GetPartActor(Part))
                {
                    FirstList.AddItem(Actor);
                    SetActorHidden(Actor, Hide);
                }
        }
        else if (Element->Kind != HudKind_Text2D)
            if (AActor* Actor = Element->GetActor())
            {
                (Element->UseSecondList ? SecondList : FirstList).AddItem(Actor);
                SetActorHidden(Actor, Hide);
            }
    }
}

void UHudItemToDisplay::UpdateElements(ULevel* Level, TArray<AActor*>& FirstList, TArray<AActor*>& SecondList)
{
    // Opacity has to be evaluated before it is copied to the elements, and a subclass that also
    // sets a pose here has it in place before the matrix is computed.
    TickAnimation();
    GetReadyTransform();
    for (UHudDisplayElement* Element : Elements)
    {
        if (!Element)
            continue;
        // Set before UpdateVisual so that the element can apply this frame's value and not the
        // last one.
        Element->Opacity = Opacity;
        Element->UpdateVisual(Level, Transform, Element->UseSecondList ? SecondList : FirstList);
    }
    for (UHudText2DElement* Text : Texts)
        if (Text)
            Text->Opacity = Opacity;
}

void UHudItemToDisplay::UpdateElementsDetached(ULevel* Level)
{
    // One list can serve as both, since its contents are dropped on return; the actors belong to
    // the level and are not affected.
    TArray<AActor*> Scratch;
    UpdateElements(Level, Scratch, Scratch);
}

// ---------------------------------------------------------------------------
// Animations.

void UHudItemToDisplay::SetEventAnimation(int32_t Code, FHudAnimation* Animation)
{
    if (FHudAnimation** Existing = EventAnimations.FindValue(Code))
    {
        // Setting the same record again must stop here; going on would delete it and then store
        // the dead pointer.
        if (*Existing == Animation)
            return;
        FHudAnimation* Old = *Existing;
        // Nothing may keep running on a record about to go.
        if (Old && CurrentAnimation == Old->AsTransition())
            CurrentAnimation = nullptr;
        // Running from the end keeps the indexes still to be visited valid after a removal. One
        // record can be queued several times, so the loop does not stop at the first match.
        for (int32_t I = QueuedAnimations.Num() - 1; I >= 0; --I)
            if (Old && QueuedAnimations[I].Animation == Old->AsAdditive())
                QueuedAnimations.Remove(I);
        delete Old;
        *Existing = Animation;
        return;
    }
    // The map deletes each value it holds, so a record may be registered under one code only.
    EventAnimations.SetValue(Code, Animation);
}

FHudAnimation* UHudItemToDisplay::FindEventAnimation(int32_t Code) const
{
    FHudAnimation* const* Found = EventAnimations.FindValue(Code);
    return Found ? *Found : nullptr;
}

FHudTransitionAnim* UHudItemToDisplay::StartTransition(int32_t Code, const FVector& FromPosition,
                                                       const FRotator& FromRotation)
{
    const bool PoseA = IsPoseACode(Code);
    if (!PoseA && !IsPoseBCode(Code))
        return nullptr;
    FHudAnimation* Found = FindEventAnimation(Code);
    FHudTransitionAnim* Transition = Found ? Found->AsTransition() : nullptr;
    if (!Transition)
        return nullptr;
    const FVector& ToPosition = PoseA ? PositionA : PositionB;
    const FRotator& ToRotation = PoseA ? RotationA : RotationB;
    // The record is reused on every start, so playing a code again while it runs overwrites its
    // ends and restarts it from zero.
    Transition->FromPosition = FromPosition;
    Transition->FromRotation = FromRotation;
    Transition->ToPosition = ToPosition;
    Transition->ToRotation = ToRotation;
    // The rest pose becomes the target at the start, not when the transition ends.
    RestPosition = ToPosition;
    RestRotation = ToRotation;
    CurrentAnimation = Transition;
    StartTime = HudSeconds();
    Elapsed = 0.0;
    Finished = 0;
    return Transition;
}

void UHudItemToDisplay::QueueAdditive(int32_t Code)
{
    FHudAnimation* Found = FindEventAnimation(Code);
    // Each call adds an entry with its own start time, so a code played twice runs as two
    // overlapping animations and its opacity is multiplied in twice.
    if (FHudAdditiveAnim* Additive = Found ? Found->AsAdditive() : nullptr)
        QueuedAnimations.AddItem(FHudQueuedAnimation{Additive, HudSeconds(), 0.0});
}

void UHudItemToDisplay::PlayEvent(int32_t Code)
{
    if (IsPoseACode(Code) || IsPoseBCode(Code))
    {
        // The base item moves nothing: both ends of its transition are the pose.
        const bool PoseA = IsPoseACode(Code);
        StartTransition(Code, PoseA ? PositionA : PositionB, PoseA ? RotationA : RotationB);
        return;
    }
    QueueAdditive(Code);
}

void UHudItemToDisplay::AdvanceAnimationClocks()
{
    const double Now = HudSeconds();
    if (CurrentAnimation)
    {
        const double E = Now - StartTime;
        // Running out of time is not enough: Finished must be set too, so the end value is
        // evaluated before the transition goes. With Duration 2, a pass at 2.1 seconds still
        // stores Elapsed, TickOpacity evaluates it and sets Finished, and the next pass drops the
        // transition.
        if (E > double(CurrentAnimation->Duration) && Finished)
            CurrentAnimation = nullptr;
        else
            Elapsed = E;
    }
    for (int32_t I = QueuedAnimations.Num() - 1; I >= 0; --I)
    {
        FHudQueuedAnimation& Entry = QueuedAnimations[I];
        const double D = Now - Entry.StartTime;
        // An additive entry goes as soon as its time is over, without a last evaluation past its
        // Duration.
        if (!Entry.Animation || D > double(Entry.Animation->Duration))
            QueuedAnimations.Remove(I);
        else
            Entry.Elapsed = D;
    }
}

void UHudItemToDisplay::ClearQueuedAnimations()
{
    // Only the queue is emptied; a current transition keeps running.
    for (int32_t I = QueuedAnimations.Num() - 1; I >= 0; --I)
        QueuedAnimations.Remove(I);
}

void UHudItemToDisplay::TickOpacity()
{
    // Without a transition that has opacity, the product starts from 1 and not from the stored
    // Opacity, which would otherwise shrink further on every frame.
    float Base = 1.0f;
    if (CurrentAnimation && CurrentAnimation->HasOpacity())
    {
        Opacity = CurrentAnimation->OpacityAt(Elapsed);
        Base = Opacity;
        if (Elapsed > double(CurrentAnimation->Duration))
            Finished = 1;
    }
    bool Any = false;
    float Product = Base;
    for (const FHudQueuedAnimation& Entry : QueuedAnimations)
        if (Entry.Animation && Entry.Animation->HasOpacity())
        {
            // A transition at 0.5 with queued values 0.8 and 0.5 gives 0.5 x 0.8 x 0.5 = 0.2.
            Product *= Entry.Animation->OpacityAt(Entry.Elapsed);
            Any = true;
        }
    // When neither a transition nor a queued entry supplies opacity, the last value stays.
    if (Any)
        Opacity = Product;
}

void UHudItemToDisplay::TickAnimation()
{
    TickOpacity();
}
