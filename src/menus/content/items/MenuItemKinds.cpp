// The item-kind table and the mesh, cube, light and screen element items.

#include "menus/content/items/MenuItemKinds.h"

#include "core/Random.h"
#include "engine/TextureTransforms.h"
#include "menus/content/MenuActors.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/items/MenuAnimationItems.h"
#include "menus/content/items/MenuGaugeItem.h"
#include "menus/content/items/MenuMovieItems.h"
#include "menus/content/items/MenuStateItems.h"
#include "menus/content/items/MenuTextEntry.h"
#include "menus/manager/MenuRequest.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"

#include <cmath>

namespace
{
constexpr int32_t FirstTableKind = 2;
constexpr int32_t LastTableKind = 18;
// Object flags of the private copies the menus make.
constexpr uint32_t PrivateCopyFlags = 0x80004;
constexpr uint32_t PaletteCopyFlags = 0x4;
// The colour every basic modern face of the cube starts with.
constexpr FColor CubeFaceColour{20, 236, 122, 255};

template <class T>
FMenuDataElement* MakeItem(FMenuSlotDef* SlotDef, UMenuPage* Page)
{
    return new T(SlotDef, Page);
}

// The index is the item kind, and FMenuDataElement::Serialize writes that kind into files, so an
// entry cannot move without making stored items load as another class. A new kind goes at the end
// and raises LastTableKind, which also sizes the table.
FMenuItemMaker GKindMakers[LastTableKind + 1] = {
    nullptr,                          // 0
    nullptr,                          // 1
    &MakeItem<FMenuGaugeItem>,        // 2
    &MakeItem<FMenuDataElement>,      // 3: the base item
    &MakeItem<FMenuObjectItem>,       // 4
    &MakeItem<FMenuMeshVariantItem>,  // 5
    &MakeItem<FMenuLightItem>,        // 6
    &MakeItem<FMenuAnimationItem>,    // 7
    &MakeItem<FMenuMeshItem>,         // 8
    &MakeItem<FMenuLightStateItem>,   // 9
    &MakeItem<FMenuAnimationStateItem>, // 10
    &MakeItem<FMenuSkinStateItem>,    // 11
    &MakeItem<FMenuScreenElementItem>, // 12
    &MakeItem<FMenuLightMovieItem>,   // 13
    &MakeItem<FMenuMovieSwitchItem>,  // 14
    &MakeItem<FMenuElementStateItem>, // 15
    &MakeItem<FMenuGaugeListItem>,    // 16
    &MakeItem<FMenuTextEntryItem>,    // 17
    &MakeItem<FMenuLightMovieStateItem>, // 18
};


void SetOpacity(UObject* Material, float Value)
{
    if (auto* Translucent = Cast<UTranspBasicModernMaterial>(Material))
        Translucent->Opacity = Value;
}
} // namespace

// ---------------------------------------------------------------------------
// Materials of mesh items.

UObject* FirstTextureTransform(UObject* Material)
{
    auto* Modern = Cast<UModernMaterial>(Material);
    if (!Modern || Modern->CoordinateSets.Num() == 0 || Modern->CoordinateSets[0].Transforms.Num() == 0)
        return nullptr;
    return Modern->CoordinateSets[0].Transforms[0];
}

// A skin set on the actor takes the place of the mesh's own material for the slot. A null skin or
// a slot beyond the skin list falls back to the mesh. Mesh may be null; Owner must not be.
UObject* SlotMaterial(AActor* Owner, const UStaticMesh* Mesh, int32_t Slot)
{
    if (UObject* Skin = Slot >= 0 && Slot < Owner->GetSkinCount() ? Owner->GetSkin(Slot) : nullptr)
        return Skin;
    return Mesh && Slot >= 0 && Slot < Mesh->Materials.Num() ? Mesh->Materials[Slot].Material : nullptr;
}

// ---------------------------------------------------------------------------
// The table.

void RegisterMenuItemKind(int32_t Kind, FMenuItemMaker Maker)
{
    if (Kind >= FirstTableKind && Kind <= LastTableKind)
        GKindMakers[Kind] = Maker;
}

bool IsMenuItemKindKnown(int32_t Kind)
{
    // A kind outside 2 to 18 counts as known because CreateMenuItem turns it into a base item.
    // Unknown means an empty table entry, for which CreateMenuItem returns null.
    return Kind < FirstTableKind || Kind > LastTableKind || GKindMakers[Kind] != nullptr;
}

FMenuDataElement* CreateMenuItem(int32_t Kind, FMenuSlotDef* SlotDef, UMenuPage* Page)
{
    FMenuDataElement* Item = nullptr;
    if (Kind < FirstTableKind || Kind > LastTableKind)
        Item = new FMenuDataElement(SlotDef, Page);
    else if (GKindMakers[Kind])
        Item = GKindMakers[Kind](SlotDef, Page);
    // The requested kind is kept even when the base class stood in for it: kind 19 gives a base
    // item that saves itself as 19 again.
    if (Item)
        Item->SetKind(Kind);
    return Item;
}

// ---------------------------------------------------------------------------
// Mesh item (kind 8).

void FMenuMeshItem::OnValueChanged(float Value)
{
    if (!Actor)
        return;
    // A NaN counts as shown.
    if (Value == 0.0f)
        Actor->ActorFlags |= AF_Hidden;
    else
        Actor->ActorFlags &= ~AF_Hidden;
    auto* ActorMesh = Cast<UStaticMesh>(Actor->GetStaticMesh());
    if (!ActorMesh)
        return;
    for (int32_t Slot = 0; Slot < ActorMesh->Materials.Num(); ++Slot)
        SetOpacity(SlotMaterial(Actor, ActorMesh, Slot), Value);
}

void FMenuMeshItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuDataElement::CopyFrom(Other);
    if (FMenuMeshItem* Source = Other ? Other->AsMeshItem() : nullptr)
    {
        Mesh = Source->Mesh;
        LoadedMesh = Source->LoadedMesh;
    }
}

void FMenuMeshItem::Serialize(FSerializer& Ar)
{
    FMenuDataElement::Serialize(Ar);
    if (Ar.Error)
        return;
    SerializeMenuRef(Ar, Mesh);
    // Kept apart from Mesh, which list rows may replace, so that SetLabel can go back to it for a
    // row with tag -1.
    if (Ar.IsLoading())
        LoadedMesh = Mesh;
}

void FMenuMeshItem::SetLabel(const FMenuListRow& Row, FMenuDataElement* Source)
{
    FMenuDataElement::SetLabel(Row, Source);
    // Tag -1 asks for the source's mesh, or the loaded one when there is no mesh source; 0 asks
    // for no mesh; other values are object handles. A handle that does not lead to a static mesh
    // leaves Mesh unchanged.
    if (Row.Tag == -1)
    {
        FMenuMeshItem* From = Source ? Source->AsMeshItem() : nullptr;
        Mesh = From ? From->Mesh : LoadedMesh;
    }
    else if (Row.Tag == 0)
        Mesh = nullptr;
    else if (UObject* Named = ResolveMenuHandleAs<UObject>(Row.Tag, EMenuHandleKind::Object);
             Named && Named->IsA(UStaticMesh::StaticClass()))
        Mesh = Named;
}

// ---------------------------------------------------------------------------
// Cube item (kind 5).

FMenuMeshVariantItem::~FMenuMeshVariantItem()
{
    for (int32_t Face = 0; Face < FaceCount; ++Face)
        SetFace(Face, nullptr);
}

// The item owns its face materials, so replacing one deletes the old one. Setting the same pointer
// again must not delete it, and a material that fails the validity test is left alone.
void FMenuMeshVariantItem::SetFace(int32_t Face, UMaterial* Material)
{
    UMaterial* Old = FaceMaterials[Face];
    FaceMaterials[Face] = Material;
    if (Old && Old != Material && UObject::IsValidObject(Old))
        delete Old;
}

void FMenuMeshVariantItem::OnValueChanged(float Value)
{
    FMenuMeshItem::OnValueChanged(Value);
    // The base call returns early without an actor; this loop keeps the face copies up to date in
    // that case too, ready for ApplyCubeFaces.
    for (UMaterial* Face : FaceMaterials)
        SetOpacity(Face, Value);
}

void FMenuMeshVariantItem::SetCubeMesh(UObject* InMesh)
{
    Mesh = InMesh;
    // This deletes the former face copies, which the actor's skin list may still point to, so
    // ApplyCubeFaces has to follow and refill the list.
    DuplicateCubeFaces();
    ApplyCubeFaces();
}

void FMenuMeshVariantItem::DuplicateCubeFaces()
{
    const auto* CubeMesh = Cast<UStaticMesh>(Mesh);
    if (!CubeMesh)
        return;
    for (int32_t Face = 0; Face < FaceCount && Face < CubeMesh->Materials.Num(); ++Face)
        SetFace(Face, DuplicateFaceMaterial(Cast<UMaterial>(CubeMesh->Materials[Face].Material)));
}

void FMenuMeshVariantItem::ApplyCubeFaces()
{
    if (!Actor)
        return;
    Actor->msVisual.Skins.Empty();
    // Null faces are added as well, so that skin N stays face N; SlotMaterial then falls back to
    // the mesh's material for them.
    for (UMaterial* Face : FaceMaterials)
        Actor->msVisual.Skins.AddItem(Face);
    Actor->UnlinkFromZones();
}

void FMenuMeshVariantItem::RandomizeCubeFaces()
{
    for (int32_t Face = 0; Face < FaceCount; ++Face)
        if (auto* Basic = Cast<UBasicModernMaterial>(FaceMaterials[Face]))
        {
            Basic->DiffuseColor = CubeFaceColour;
            SetCubeFaceScroll(Face, RandomUnitFloat());
        }
}

void FMenuMeshVariantItem::SetCubeFaceScroll(int32_t Face, float Value)
{
    if (Face < 0 || Face >= FaceCount || !Cast<UBasicModernMaterial>(FaceMaterials[Face]))
        return;
    // A value from 0 to 1 becomes an offset from 0 to -0.5, so 0.4 gives -0.2.
    if (auto* Scale = Cast<USimpleScale2D>(FirstTextureTransform(FaceMaterials[Face])))
        Scale->UOffset = Value * -0.5f;
}

void FMenuMeshVariantItem::SetUpFaces()
{
    DuplicateCubeFaces();
    ApplyCubeFaces();
    RandomizeCubeFaces();
}

// Makes a material the cube can change without touching the source: opacity, colour and scroll are
// all written to the copy. Nested objects are held by pointer, so the palette and the first
// texture transform are given copies of their own.
UMaterial* DuplicateFaceMaterial(UMaterial* Source)
{
    if (!Source)
        return nullptr;
    UObject* Package = UObject::FindOutermost(Source);
    auto* Copy = Cast<UMaterial>(UObject::MakeObject(Source->GetClass(), Package, FName(), PrivateCopyFlags, Source));
    if (!Copy)
        return nullptr;
    UObject::RunNativeConstructor(Copy);
    auto* SourceTexture = Cast<UTexture>(Source);
    auto* CopyTexture = Cast<UTexture>(Copy);
    if (SourceTexture && CopyTexture && SourceTexture->Palette)
    {
        auto* Palette = Cast<UPalette>(
            UObject::MakeObject(UPalette::StaticClass(), Copy->GetOuter(), FName(), PaletteCopyFlags));
        if (Palette)
        {
            UObject::RunNativeConstructor(Palette);
            Palette->Colors = SourceTexture->Palette->Colors;
        }
        CopyTexture->Palette = Palette;
    }
    if (auto* Modern = Cast<UModernMaterial>(Copy))
    {
        // The coordinate sets are no script values: the copy takes them here.
        if (auto* SourceModern = Cast<UModernMaterial>(Source); SourceModern && Modern->CoordinateSets.Num() == 0)
            Modern->CoordinateSets = SourceModern->CoordinateSets;
        // SetCubeFaceScroll writes into this transform, so a shared one would also scroll the
        // source and other faces made from it. Further transforms stay shared. A non-null result
        // also proves that set 0 and transform 0 exist for the assignment below.
        if (auto* Transform = Cast<UTransformation2D>(FirstTextureTransform(Copy)))
        {
            UObject* TransformCopy = UObject::MakeObject(Transform->GetClass(), UObject::FindOutermost(Transform),
                                                         FName(), PrivateCopyFlags, Transform);
            if (TransformCopy)
            {
                UObject::RunNativeConstructor(TransformCopy);
                Modern->CoordinateSets[0].Transforms[0] = TransformCopy;
            }
        }
        // The render device knows nothing of the copy yet.
        Modern->DeviceRecord = nullptr;
    }
    // Comes last, so that it sees the palette, coordinate sets and transform in their final state.
    Copy->AfterLoad();
    return Copy;
}

// ---------------------------------------------------------------------------
// Light item (kind 6).

void FMenuLightItem::OnValueChanged(float Value)
{
    auto* Light = Cast<AMenuLight>(Actor);
    if (!Light || !LightTemplate)
        return;
    // Scaled from the template's brightness and not from the light's present one, so repeated
    // calls do not add up: at a template brightness of 80, values 0.5 and then 0.25 give 40 and
    // 20.
    Light->MenuBrightness = LightBrightnessOf(LightTemplate) * Value;
}

void FMenuLightItem::CopyFrom(FMenuDataElement* Other)
{
    FMenuDataElement::CopyFrom(Other);
    FMenuLightItem* Source = Other ? Other->AsLightItem() : nullptr;
    if (!Source || !Source->LightTemplate)
        return;
    AMenuLight* Template = Source->LightTemplate;
    // The item gets a template object of its own, so a later change to one item's template does
    // not show in the other. A source that is no light item, or has no template, leaves the
    // present one in place.
    LightTemplate = Cast<AMenuLight>(
        UObject::MakeObject(Template->GetClass(), Template->GetOuter(), FName(), 0, Template));
    if (LightTemplate)
    {
        // The light's own values are native members: the copy takes them here.
        LightTemplate->msLight = Template->msLight;
        LightTemplate->MenuBrightness = Template->MenuBrightness;
    }
}

void FMenuLightItem::Serialize(FSerializer& Ar)
{
    FMenuDataElement::Serialize(Ar);
    if (!Ar.Error)
        SerializeMenuRef(Ar, LightTemplate);
}
