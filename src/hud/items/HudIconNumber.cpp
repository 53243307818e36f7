/*
 * Changes what a mesh actor shows, either by putting a listed texture into one of its skin slots
 * or by shifting the texture offset of its private material. The icon changes its texture when
 * ShowTexture is called, while the number applies DigitIndex at creation and at each update that
 * finds a visible actor. Both leave the picture as it was when the actor or the chosen index is
 * not usable.
 */
#include "hud/items/HudIconNumber.h"

#include "engine/LevelRecords.h"
#include "engine/TextureTransforms.h"
#include "hud/items/HudMeshActors.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "render_base/materials/Material.h"

MG_IMPLEMENT_CLASS(UHudAnimatedIconElement)
MG_IMPLEMENT_CLASS(UHud3DNumberElement)

// ---------------------------------------------------------------------------
// Animated icon.

UHudAnimatedIconElement::UHudAnimatedIconElement()
{
    Kind = HudKind_AnimatedIcon;
}

void UHudAnimatedIconElement::SerializeContents(FSerializer& Ar)
{
    UHudDisplayElement::SerializeContents(Ar);
    // A reference walk is left out because the base form already reaches the list through
    // StreamOwnReferences; streaming it here too would visit each texture twice.
    if (Ar.IsLoading() || Ar.IsSaving())
        StreamHudReferenceList(Ar, TextureList);
}

void UHudAnimatedIconElement::StreamOwnReferences(FSerializer& Ar)
{
    UHudStaticMeshElement::StreamOwnReferences(Ar);
    ObjStream::TypedRefs(Ar, TextureList);
}

int32_t UHudAnimatedIconElement::Validate(FString& Error)
{
    if (!UHudDisplayElement::Validate(Error))
        return 0;
    if (TextureList.Num() == 0)
    {
        Error = u"Texture list must have at least one texture";
        return 0;
    }
    return 1;
}

void UHudAnimatedIconElement::SetVisual(UStaticMesh* Mesh)
{
    Visual = Mesh;
    if (!Actor)
        return;
    // Skins chosen for the old mesh would otherwise stay on the actor and cover the new mesh's
    // materials. ShowTexture has to be called again to put a texture back.
    EmptySkins(Actor);
    SetActorStaticMesh(Actor, Mesh);
}

void UHudAnimatedIconElement::ApplyOpacity()
{
    if (!Actor)
        return;
    // The whole list gets the opacity, not just the texture on show, so a later ShowTexture brings
    // in one that already has it.
    for (UMaterial* Texture : TextureList)
        SetMaterialOpacity(Texture, Opacity);
    UHudStaticMeshElement::ApplyOpacity();
}

void UHudAnimatedIconElement::ShowTexture(int32_t SkinIndex, int32_t TextureIndex)
{
    if (!Visual || SkinIndex < 0 || SkinIndex > Visual->Materials.Num())
        return;
    if (!TextureList.IsValidIndex(TextureIndex))
        return;
    UMaterial* Texture = TextureList[TextureIndex];
    // A valid index can still hold null, since loading turns a reference of the wrong class into
    // none.
    if (!Actor || !Texture)
        return;
    const int32_t Count = Actor->GetSkinCount();
    // With one slot present and SkinIndex 3, this adds 3 - 1 + 1 = 3 slots, which makes index 3
    // the last one.
    if (SkinIndex >= Count)
        AddSkinSlots(Actor, SkinIndex - Count + 1);
    Actor->SetSkin(SkinIndex, Texture);
    NoteHudActorMoved(Actor);
}

// ---------------------------------------------------------------------------
// 3D number.

UHud3DNumberElement::UHud3DNumberElement()
{
    Kind = HudKind_3DNumber;
}

float UHud3DNumberElement::AddDigitOffset(float U, float V)
{
    // Cells are numbered by the order of these calls: the first one added is DigitIndex 0.
    DigitOffsets.AddItem(FHudDigitOffset{U, V});
    return V;
}

void UHud3DNumberElement::ShowDigit()
{
    if (!Actor || !Actor->GetStaticMesh())
        return;
    USimpleScale2D* Transform = FirstScaleTransform(SkinOrMeshMaterial(Actor));
    // An index without a cell leaves the transform alone, so the digit shown before stays.
    if (!Transform || !DigitOffsets.IsValidIndex(DigitIndex))
        return;
    Transform->UOffset = DigitOffsets[DigitIndex].U;
    Transform->VOffset = DigitOffsets[DigitIndex].V;
}

void UHud3DNumberElement::CreateVisual(ULevel* Level, FMatrix ItemMatrix)
{
    SpawnMeshActor(Level);
    SetActorDrawScale(Actor, GlobalScale);
    // ShowDigit edits the material's transform in place; on a shared material, one number's digit
    // would also appear on the others.
    MakePrivateMaterial(this, Actor, true);
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    ApplyColour();
    ShowDigit();
}

void UHud3DNumberElement::UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList)
{
    if (!HasVisibleActor())
        return;
    PlaceActor(Level, ItemMatrix, Offset, Rotation);
    ApplyColour();
    ShowDigit();
    ListActor(ActorList);
}
