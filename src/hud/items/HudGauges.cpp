/*
 * Turns Fraction into a visible change of one static-mesh actor: its position, its per-axis scale,
 * or the scale and offset of its texture. Creation spawns the actor, places it with the item's
 * matrix and applies the look. An update stops early when HasVisibleActor fails; otherwise it
 * repeats the placement and the look and hands the actor on through ListActor. Fraction is read
 * again on each of these paths, so it has to be set before the update that should show it.
 */
#include "hud/items/HudGauges.h"

#include "engine/LevelRecords.h"
#include "engine/TextureTransforms.h"
#include "hud/items/HudMeshActors.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(UHudCursorGaugeElement)
MG_IMPLEMENT_CLASS(UHudRectangularGaugeElement)
MG_IMPLEMENT_CLASS(UHudUVTransformGaugeElement)

// ---------------------------------------------------------------------------
// Cursor gauge.

UHudCursorGaugeElement::UHudCursorGaugeElement()
{
    Kind = HudKind_CursorGauge;
}

void UHudCursorGaugeElement::SerializeContents(FSerializer& Ar)
{
    UHudDisplayElement::SerializeContents(Ar);
    StreamHudVector(Ar, MinPosition);
    StreamHudVector(Ar, MaxPosition);
}

int32_t UHudCursorGaugeElement::Validate(FString& Error)
{
    if (!UHudDisplayElement::Validate(Error))
        return 0;
    // Equal ends would give the same point for every Fraction, so the cursor could never move.
    if (MinPosition == MaxPosition)
    {
        Error = u"minPosition and maxPosition mustn't be the same point";
        return 0;
    }
    return 1;
}

void UHudCursorGaugeElement::MoveCursor()
{
    const float F = Fraction;
    // With ends (0, 0, 0) and (0, 0, 50), Fraction 0.25 gives Z = 0 x 0.75 + 50 x 0.25 = 12.5.
    // Fraction is not clamped here, so a value above 1 or below 0 carries the cursor past an end.
    Offset = MinPosition * (1.0f - F) + MaxPosition * F;
}

void UHudCursorGaugeElement::CreateVisual(ULevel* Level, FMatrix ItemMatrix)
{
    Placed.Valid = false;
    // The spawn takes Offset as it was left; MoveCursor and PlaceActor then bring the actor to the
    // point for the current Fraction.
    Actor = SpawnHudActor(Offset, Rotation, Level, this, GetHudMeshActorClass(), FName());
    MoveCursor();
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    SetActorDrawType(Actor, DT_StaticMesh);
    SetActorStaticMesh(Actor, Visual);
    ApplyColour();
}

void UHudCursorGaugeElement::UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList)
{
    if (!HasVisibleActor())
        return;
    MoveCursor();
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    ListActor(ActorList);
    ApplyColour();
}

// ---------------------------------------------------------------------------
// Rectangular gauge.

UHudRectangularGaugeElement::UHudRectangularGaugeElement()
{
    Kind = HudKind_RectangularGauge;
}

void UHudRectangularGaugeElement::SerializeContents(FSerializer& Ar)
{
    UHudDisplayElement::SerializeContents(Ar);
    StreamHudVector(Ar, AxisScale);
}

int32_t UHudRectangularGaugeElement::Validate(FString& Error)
{
    if (!UHudDisplayElement::Validate(Error))
        return 0;
    // A null vector selects no axis, so ApplyAxisScale would use GlobalScale on all three and
    // Fraction would never show.
    if (AxisScale.IsNullVector())
    {
        Error = u"An axis scale is needed";
        return 0;
    }
    return 1;
}

void UHudRectangularGaugeElement::ApplyAxisScale()
{
    // On a selected axis Fraction replaces GlobalScale and is not multiplied by it: AxisScale (0,
    // 0, 1), GlobalScale 2 and Fraction 0.25 give the scale (2, 2, 0.25).
    auto Axis = [this](float Component) { return Component == 1.0f ? Fraction : GlobalScale; };
    SetActorDrawScale3D(Actor, FVector(Axis(AxisScale.X), Axis(AxisScale.Y), Axis(AxisScale.Z)));
}

void UHudRectangularGaugeElement::CreateVisual(ULevel* Level, FMatrix ItemMatrix)
{
    SpawnMeshActor(Level);
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    ApplyAxisScale();
    ApplyColour();
}

void UHudRectangularGaugeElement::UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList)
{
    if (!HasVisibleActor())
        return;
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    ApplyAxisScale();
    ApplyColour();
    ListActor(ActorList);
}

// ---------------------------------------------------------------------------
// Texture-transform gauge.

UHudUVTransformGaugeElement::UHudUVTransformGaugeElement()
{
    Kind = HudKind_TextureGauge;
}

void UHudUVTransformGaugeElement::SerializeContents(FSerializer& Ar)
{
    UHudDisplayElement::SerializeContents(Ar);
    // The order is part of the stored form: scales before offsets, U before V, start before end.
    // Reordering them would misread data already saved.
    Ar << StartScaleU << EndScaleU << StartScaleV << EndScaleV;
    Ar << StartOffsetU << EndOffsetU << StartOffsetV << EndOffsetV;
}

void UHudUVTransformGaugeElement::ApplyTextureTransform()
{
    if (!Actor || !Actor->GetStaticMesh())
        return;
    USimpleScale2D* Transform = FirstScaleTransform(SkinOrMeshMaterial(Actor));
    if (!Transform)
        return;
    const float G = Fraction, H = 1.0f - Fraction;
    // A start of 1 and an end of 3 at Fraction 0.25 give 1 x 0.75 + 3 x 0.25 = 1.5; the other
    // three pairs blend the same way.
    Transform->UScale = StartScaleU * H + EndScaleU * G;
    Transform->VScale = StartScaleV * H + EndScaleV * G;
    Transform->UOffset = StartOffsetU * H + EndOffsetU * G;
    Transform->VOffset = StartOffsetV * H + EndOffsetV * G;
}

void UHudUVTransformGaugeElement::CreateVisual(ULevel* Level, FMatrix ItemMatrix)
{
    SpawnMeshActor(Level);
    // ApplyTextureTransform writes into the material's own transform object, so the private copy
    // has to exist first; without it the values would land in a material that other meshes can
    // share.
    MakePrivateMaterial(this, Actor, true);
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    ApplyColour();
    ApplyTextureTransform();
    ApplyScale();
}

void UHudUVTransformGaugeElement::UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList)
{
    if (!HasVisibleActor())
        return;
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    ApplyColour();
    ApplyTextureTransform();
    ListActor(ActorList);
}
