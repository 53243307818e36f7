#include "hud/items/HudCameraItems.h"

#include "core/SerializeTypes.h"
#include "engine/LevelRecords.h"
#include "hud/items/HudAnimations.h"
#include "hud/items/HudDisplayElement.h"
#include "hud/items/HudMath.h"
#include "hud/items/HudText2D.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "render_base/canvas/Canvas.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(UHudItemToDisplay_InCamera)
MG_IMPLEMENT_CLASS(UHudItemToDisplay_SquaredText)
MG_IMPLEMENT_CLASS(UHudItemToDisplay_Turning)

FHudQueuedSum SumQueuedAnimations(const TArray<FHudQueuedAnimation>& Queue, float MaxLength, float StartOpacity)
{
    FHudQueuedSum Sum;
    Sum.Opacity = StartOpacity;
    for (const FHudQueuedAnimation& Entry : Queue)
    {
        const FHudAdditiveAnim* Anim = Entry.Animation;
        if (!Anim)
            continue;
        if (Anim->HasPosition(0) || Anim->HasPosition(1) || Anim->HasPosition(2))
            Sum.AnyPosition = true;
        // The X curve decides whether the entry moves the item at all.
        if (Anim->HasPosition(0))
            for (int32_t Axis = 0; Axis < 3; ++Axis)
                VectorAxis(Sum.Position, Axis) += Anim->PositionOffsetAt(Axis, Entry.Elapsed);
        if (Anim->HasRotation(0) && Anim->HasRotation(1) && Anim->HasRotation(2))
            for (int32_t Axis = 0; Axis < 3; ++Axis)
                RotatorAxis(Sum.Rotation, Axis) += Anim->RotationOffsetAt(Axis, Entry.Elapsed);
        if (Anim->HasOpacity())
        {
            Sum.Opacity *= Anim->OpacityAt(Entry.Elapsed);
            Sum.AnyOpacity = true;
        }
    }
    // A limit of 0 leaves no offset at all.
    const float Limit = std::max(MaxLength, 0.0f);
    const float Length = Sum.Position.Length();
    if (Length > Limit)
        Sum.Position = Sum.Position * (Limit / Length);
    return Sum;
}

// ---------------------------------------------------------------------------
// In camera.

void UHudItemToDisplay_InCamera::SerializeContents(FSerializer& Ar)
{
    UHudItemToDisplay::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, ParentItem);
    StreamHudVector(Ar, Position);
    StreamHudRotator(Ar, Rotation);
    Ar << HighlightEnabled << Highlighted;
}

void UHudItemToDisplay_InCamera::ComputeTransform()
{
    if (!LocalReady || Position != CachedPosition || !(Rotation == CachedRotation))
    {
        CachedPosition = Position;
        CachedRotation = Rotation;
        LocalMatrix = HudRotationMatrix(Rotation) * HudTranslationMatrix(Position);
        LocalReady = 1;
    }
    const FMatrix& Frame = ParentItem ? ParentItem->GetReadyTransform() : GetHudView().HudCameraMatrix;
    Transform = LocalMatrix * Frame;
}

float UHudItemToDisplay_InCamera::GetDistanceTo(AActor* Viewer)
{
    if (!Viewer)
        return 0.0f;
    return (MatrixOrigin(GetReadyTransform()) - Viewer->msPosition.Location).Length();
}

void UHudItemToDisplay_InCamera::PlayEvent(int32_t Code)
{
    if (IsPoseACode(Code) || IsPoseBCode(Code))
        StartTransition(Code, Position, Rotation);
    else
        QueueAdditive(Code);
}

void UHudItemToDisplay_InCamera::TickAnimation()
{
    FVector Pos = RestPosition;
    FRotator Rot = RestRotation;
    float Base = 1.0f;
    if (FHudTransitionAnim* Anim = CurrentAnimation)
    {
        for (int32_t Axis = 0; Axis < 3; ++Axis)
        {
            VectorAxis(Pos, Axis) = Anim->PositionAt(Axis, Elapsed, VectorAxis(Pos, Axis));
            RotatorAxis(Rot, Axis) = Anim->RotationAt(Axis, Elapsed, RotatorAxis(Rot, Axis));
        }
        if (Anim->HasOpacity())
        {
            Opacity = Anim->OpacityAt(Elapsed);
            Base = Opacity;
        }
        if (Elapsed > double(Anim->Duration))
            Finished = 1;
        Position = Pos;
        Rotation = Rot;
    }
    if (QueuedAnimations.Num() == 0)
        return;
    const FHudQueuedSum Sum = SumQueuedAnimations(QueuedAnimations, MaxAnimationOffset, Base);
    Position = Pos + Sum.Position;
    Rotation = Rot + Sum.Rotation;
    if (Sum.AnyOpacity)
        Opacity = Sum.Opacity;
}

void UHudItemToDisplay_InCamera::SetPosition(const FVector& NewPosition)
{
    Position = NewPosition;
    RestPosition = NewPosition;
}

void UHudItemToDisplay_InCamera::SetRotation(const FRotator& NewRotation)
{
    Rotation = NewRotation;
    RestRotation = NewRotation;
}

void UHudItemToDisplay_InCamera::SetHighlightEnabled(int32_t Value)
{
    HighlightEnabled = Value;
    for (UHudDisplayElement* Element : Elements)
        if (Element)
            Element->HighlightEnabled = Value;
    for (UHudText2DElement* Text : Texts)
        if (Text)
            Text->HighlightEnabled = Value;
}

void UHudItemToDisplay_InCamera::SetHighlighted(int32_t Value)
{
    Highlighted = Value;
    for (UHudDisplayElement* Element : Elements)
        if (Element)
            Element->Highlighted = Value;
    for (UHudText2DElement* Text : Texts)
        if (Text)
            Text->Highlighted = Value;
}

const float InCameraDepthIntercept = (2900.0f - InCameraDepthSlope * 2800.0f) * 0.5f;

float InCameraDepthForDistance(float Distance)
{
    return InCameraDepthSlope * std::clamp(Distance, 200.0f, 2600.0f) + InCameraDepthIntercept;
}

void SetInCameraDepthFromDistance(UHudItemToDisplay_InCamera* Item, float Distance)
{
    if (!Item)
        return;
    FVector Position = Item->Position;
    Position.X = InCameraDepthForDistance(Distance);
    Item->SetPosition(Position);
}

// ---------------------------------------------------------------------------
// Squared text.

void UHudItemToDisplay_SquaredText::DrawTexts(AHUD* Hud)
{
    if (Texts.Num() == 0)
        return;
    GetReadyTransform();
    FHudTextPainter Painter(Hud);
    if (!Painter.IsReady())
        return;
    const FMatrix& Camera = GetHudView().HudCameraMatrix;
    const FVector Origin = TransformHudPoint(MatrixOrigin(Transform), Camera.Inverted());
    const FVector FirstOffset = Texts[0] ? Texts[0]->Offset : FVector();
    float X = 0.0f, ScreenY = 0.0f;
    if (!Painter.Project(TransformHudPoint(Origin + FirstOffset, Camera), X, ScreenY))
        return;
    int32_t Y = int32_t(ScreenY);
    const int32_t Limit = Y + BlockHeight;
    for (UHudText2DElement* Text : Texts)
    {
        if (Y > Limit)
            break;
        if (Text && Text->Kind == HudKind_Text2D && Text->Shown)
        {
            FColor Colour = Text->NormalColour;
            Colour.A = uint8_t(int32_t(float(Colour.A) * Opacity));
            const FVector& D = Text->Direction;
            Y = Painter.Canvas->DrawTextBox(Text->Text.CharsOrEmpty(), GlyphHeight,
                                            HudFontForSize(Painter.Canvas, Text->FontSize), int32_t(X), Y, D.X, D.Y,
                                            D.Z, Limit, BlockWidth, Colour, Text->Alignment);
        }
        Y += LineGap;
    }
}

// ---------------------------------------------------------------------------
// Turning.

void UHudItemToDisplay_Turning::SerializeContents(FSerializer& Ar)
{
    UHudItemToDisplay::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, ParentItem);
    StreamHudVector(Ar, TurningOffset);
}

void UHudItemToDisplay_Turning::ComputeTransform()
{
    const FHudView& View = GetHudView();
    if (!View.HudViewOwner || !(TargetActor || UseTargetPoint) || !ViewerActor)
    {
        Transform = IdentityMatrix;
        return;
    }
    const FMatrix& Frame = ParentItem ? ParentItem->GetReadyTransform() : View.HudCameraMatrix;
    const FMatrix B = HudTranslationMatrix(TurningOffset) * Frame;
    const FVector Target = UseTargetPoint ? TargetPoint : TargetActor->msPosition.Location;
    FRotator Look = (Target - ViewerActor->msPosition.Location).ToRotator();
    Look.Roll = 0;
    FRotator Viewer = ViewerActor->msPosition.Rotation;
    if (OverridePitch)
        Viewer.Pitch = FixedPitch;
    if (OverrideYaw)
        Viewer.Yaw = FixedYaw;
    if (OverrideRoll)
        Viewer.Roll = FixedRoll;
    FMatrix W = HudRotationMatrix(Look) * HudRotationMatrix(Viewer).Inverted();
    if (ClampRotation)
    {
        FRotator Turn = FRotator::FromCoordsAxes(W);
        // The upper bound wins when the bounds cross.
        for (int32_t Axis = 0; Axis < 3; ++Axis)
        {
            int32_t& Component = RotatorAxis(Turn, Axis);
            Component = std::max(Component, RotatorAxis(MinRotation, Axis));
            Component = std::min(Component, RotatorAxis(MaxRotation, Axis));
        }
        W = HudRotationMatrix(Turn);
    }
    Transform = W * B;
}

float UHudItemToDisplay_Turning::GetDistanceTo(AActor* Viewer)
{
    if (!TargetActor || !Viewer)
        return 0.0f;
    return (TargetActor->msPosition.Location - Viewer->msPosition.Location).Length();
}

void UHudItemToDisplay_Turning::PlayEvent(int32_t Code)
{
    if (IsPoseACode(Code) || IsPoseBCode(Code))
        StartTransition(Code, TurningOffset, FRotator());
    else
        QueueAdditive(Code);
}

void UHudItemToDisplay_Turning::TickAnimation()
{
    FVector Pos = RestPosition;
    float Base = 1.0f;
    if (FHudTransitionAnim* Anim = CurrentAnimation)
    {
        for (int32_t Axis = 0; Axis < 3; ++Axis)
            VectorAxis(Pos, Axis) = Anim->PositionAt(Axis, Elapsed, VectorAxis(Pos, Axis));
        if (Anim->HasOpacity())
        {
            Opacity = Anim->OpacityAt(Elapsed);
            Base = Opacity;
        }
        if (Elapsed > double(Anim->Duration))
            Finished = 1;
        TurningOffset = Pos;
    }
    if (QueuedAnimations.Num() == 0)
        return;
    const FHudQueuedSum Sum = SumQueuedAnimations(QueuedAnimations, MaxAnimationOffset, Base);
    if (Sum.AnyPosition)
        TurningOffset = Pos + Sum.Position;
    if (Sum.AnyOpacity)
        Opacity = Sum.Opacity;
}
