/*
 * Shows a mesh in the HUD by driving one spawned actor. Creation spawns the actor and gives it its
 * first placement, colour and highlight; an update repeats these steps for a visible actor, adds
 * the scale and puts the actor on the frame's list. Two small caches, one for the placement and
 * one for the list slot, let an unchanged element skip work, and both are dropped when the actor
 * is released.
 */
#include "hud/items/HudStaticMeshElement.h"

#include "engine/LevelRecords.h"
#include "hud/items/HudMath.h"
#include "hud/items/HudMeshActors.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "render_base/materials/Material.h"

MG_IMPLEMENT_CLASS(UHudStaticMeshElement)

UHudStaticMeshElement::UHudStaticMeshElement()
{
    Kind = HudKind_StaticMesh;
}

void UHudStaticMeshElement::StreamOwnReferences(FSerializer& Ar)
{
    ObjStream::TypedRef(Ar, SkinMaterial);
}

void UHudStaticMeshElement::ReleaseVisual()
{
    if (!Actor)
        return;
    DestroyHudActor(Actor, 0);
    Actor = nullptr;
    // The cached placement belonged to the destroyed actor. The turn matrix may stay, as it
    // depends on the rotation alone.
    Placed.Valid = false;
    ListedIn = nullptr;
}

void UHudStaticMeshElement::SpawnMeshActor(ULevel* Level)
{
    // Without this reset PlaceActor could find its inputs unchanged and leave the new actor at the
    // raw offset it is spawned with.
    Placed.Valid = false;
    Actor = SpawnHudActor(Offset, Rotation, Level, this, GetHudMeshActorClass(), FName());
    SetActorDrawType(Actor, DT_StaticMesh);
    SetActorStaticMesh(Actor, Visual);
}

void UHudStaticMeshElement::CreateVisual(ULevel* Level, FMatrix ItemMatrix)
{
    SpawnMeshActor(Level);
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    ApplyColour();
    if (HighlightEnabled)
        ApplyHighlight();
}

bool UHudStaticMeshElement::HasVisibleActor() const
{
    return Actor && !Actor->GetHidden();
}

void UHudStaticMeshElement::ListActor(TArray<AActor*>& ActorList)
{
    if (!Actor)
        return;
    // The slot is checked as well as the list: once the list has been emptied and refilled, the
    // remembered index may be out of range or hold another actor, and then the actor is appended
    // again.
    if (ListedIn == &ActorList && ActorList.IsValidIndex(ListedAt) && ActorList[ListedAt] == Actor)
        return;
    ListedIn = &ActorList;
    ListedAt = ActorList.AddItem(Actor);
}

void UHudStaticMeshElement::UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList)
{
    if (!HasVisibleActor())
        return;
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    // Scale comes before the highlight, which sets the draw scale again: with highlighting
    // enabled, HighlightScale or NormalScale replaces GlobalScale.
    ApplyScale();
    ApplyColour();
    if (HighlightEnabled)
        ApplyHighlight();
    ListActor(ActorList);
}

void UHudStaticMeshElement::SetRenderFlag(int32_t Value)
{
    RenderFlag = Value;
    // Only bit 0 reaches the actor, while RenderFlag keeps the whole value: 3 turns the display
    // flag on, 2 turns it off.
    SetActorDisplayFlag(Actor, DF_HudRender, (Value & 1) != 0);
}

void UHudStaticMeshElement::SetVisual(UStaticMesh* Mesh)
{
    Visual = Mesh;
    SetActorStaticMesh(Actor, Mesh);
}

void UHudStaticMeshElement::PlaceActor(ULevel*, FMatrix ItemMatrix, FVector InOffset, FRotator InRotation)
{
    if (!Actor)
        return;
    // The test compares inputs, not the actor's own position, so code that moves the actor
    // directly must also clear Placed.Valid to have it placed again.
    if (Placed.Valid && Placed.Offset == InOffset && Placed.Rotation == InRotation && Placed.ItemMatrix == ItemMatrix)
        return;
    if (!Placed.TurnValid || !(Placed.TurnOf == InRotation))
    {
        Placed.Turn = HudRotationMatrix(InRotation);
        Placed.TurnOf = InRotation;
        Placed.TurnValid = true;
    }
    // The element's turn applies first, then its offset, then the item's matrix.
    const FMatrix M = Placed.Turn * HudTranslationMatrix(InOffset) * ItemMatrix;
    Actor->msPosition.Location = TransformHudPoint(InOffset, M);
    Actor->msPosition.Rotation = FRotator::FromCoordsAxes(M);
    NoteHudActorMoved(Actor);
    Placed.Valid = true;
    Placed.ItemMatrix = ItemMatrix;
    Placed.Offset = InOffset;
    Placed.Rotation = InRotation;
}

void UHudStaticMeshElement::ApplyColour()
{
    // A curve shuts out the table altogether, even when there is no mesh to colour yet.
    if (HasColourCurve())
    {
        if (Actor && Actor->GetStaticMesh())
            SetMaterialColour(SkinOrMeshMaterial(Actor), ColourFromCurves(Fraction));
    }
    else if (UseColourTable && ColourTable.Num() && Actor && Actor->GetStaticMesh())
    {
        if (ColourIndex == -1)
            EmptySkins(Actor);
        else
        {
            // The old skins go first so that the added one becomes skin 0, the slot coloured
            // below. A null SkinMaterial leaves the present skins in place.
            if (SkinMaterial && SkinMaterial != GetSkinSafe(Actor, 0))
            {
                EmptySkins(Actor);
                AddSkin(Actor, SkinMaterial);
            }
            // An index outside the table colours nothing.
            if (ColourTable.IsValidIndex(ColourIndex))
                SetMaterialColour(GetSkinSafe(Actor, 0), ColourTable[ColourIndex]);
        }
    }
    // Reached on each path, so the opacity is refreshed even when neither a curve nor the table
    // gave a colour.
    ApplyOpacity();
}

void UHudStaticMeshElement::ApplyOpacity()
{
    if (!Actor)
        return;
    for (UObject* Skin : Actor->msVisual.Skins)
        SetMaterialOpacity(Skin, Opacity);
    if (UStaticMesh* Mesh = CastToStaticMesh(Actor->GetStaticMesh()))
        for (const FStaticMeshMaterial& Entry : Mesh->Materials)
            SetMaterialOpacity(Entry.Material, Opacity);
}

void UHudStaticMeshElement::ApplyScale()
{
    SetActorDrawScale(Actor, GlobalScale);
}

void UHudStaticMeshElement::ApplyHighlight()
{
    if (!Actor)
        return;
    SetActorDrawScale(Actor, Highlighted ? HighlightScale : NormalScale);
    SetMaterialColour(SkinOrMeshMaterial(Actor), Highlighted ? HighlightColour : NormalColour);
}
