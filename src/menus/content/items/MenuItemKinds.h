#pragma once
// The item-kind table and the item kinds of the 3D menu scene.
//
// A page stores each item as its kind number and its data; the table makes
// the item of that kind for its slot definition and page. Kind 3, and any
// number outside 2 to 18, is the base item; every kind within has its class.
//
// The kinds here:
//   8  FMenuMeshItem: a static mesh (the model) that fades its actor;
//   5  FMenuMeshVariantItem: a mesh item whose actor wears six private face
//      materials (the cube of the scene);
//   6  FMenuLightItem: a light with a template whose brightness its light
//      actor takes;
//   12 FMenuScreenElementItem: an item shown by screen elements only;
//   4, 9, 11 and 15 (the object item and the light, skin and screen element
//   state items) are in MenuStateItems.h, 17 (text entry) in MenuTextEntry.h,
//   2 and 16 (the mesh gauges) in MenuGaugeItem.h, 7 and 10 (animated
//   items) in MenuAnimationItems.h and 13, 14 and 18 (movie lights) in
//   MenuMovieItems.h.

#include "menus/content/items/MenuItem.h"

#include <cstdint>

class AActor;
class AMenuLight;
class UStaticMesh;
class UMaterial;
class UObject;

using FMenuItemMaker = FMenuDataElement* (*)(FMenuSlotDef* SlotDef, UMenuPage* Page);

// Registers (or replaces) the maker of a kind 2 to 18.
void RegisterMenuItemKind(int32_t Kind, FMenuItemMaker Maker);
// Whether a kind has a class (the base item's kinds count).
bool IsMenuItemKindKnown(int32_t Kind);
// The item of the kind, its kind recorded (null only for a kind whose maker
// was replaced by null).
FMenuDataElement* CreateMenuItem(int32_t Kind, FMenuSlotDef* SlotDef, UMenuPage* Page);

class FMenuMeshItem : public FMenuDataElement
{
public:
    using FMenuDataElement::FMenuDataElement;
    // Hides the actor at 0 and shows it otherwise; every translucent basic
    // modern material it is drawn with (its skins, else the mesh's
    // materials, else the engine's default material) takes Value as its
    // opacity.
    void OnValueChanged(float Value) override;
    // The base copy, then the other's meshes when it is a mesh item.
    void CopyFrom(FMenuDataElement* Other) override;
    // The base data, then ref Mesh; a load also sets LoadedMesh.
    void Serialize(FSerializer& Ar) override;
    // The base label, then the mesh the row's tag names: -1 inherits (the
    // source's mesh, else LoadedMesh), 0 none, a static mesh that mesh; any
    // other value leaves the mesh.
    void SetLabel(const FMenuListRow& Row, FMenuDataElement* Source) override;
    FMenuMeshItem* AsMeshItem() override { return this; }

    UObject* Mesh = nullptr;
    UObject* LoadedMesh = nullptr;
    int32_t Cleared[2] = {};
};

class FMenuMeshVariantItem final : public FMenuMeshItem
{
public:
    static constexpr int32_t FaceCount = 6;
    using FMenuMeshItem::FMenuMeshItem;
    // Destroys the six face materials.
    ~FMenuMeshVariantItem() override;
    // The mesh fade, then every translucent face takes Value as its opacity.
    void OnValueChanged(float Value) override;

    // Mesh = it, then duplicate and apply the faces.
    void SetCubeMesh(UObject* InMesh);
    // A private copy of each of the mesh's first six materials.
    void DuplicateCubeFaces();
    // The actor's skins become the six faces (empty ones too).
    void ApplyCubeFaces();
    // Each basic modern face gets the cube colour and a random scroll.
    void RandomizeCubeFaces();
    void SetCubeFaceScroll(int32_t Face, float Value);
    // The face set-up run when the cube's actor is spawned.
    void SetUpFaces();

    UMaterial* FaceMaterials[FaceCount] = {}; // owned

private:
    void SetFace(int32_t Face, UMaterial* Material);
};

class FMenuLightItem : public FMenuDataElement
{
public:
    using FMenuDataElement::FMenuDataElement;
    // The light actor's own brightness takes the template's light brightness
    // times Value.
    void OnValueChanged(float Value) override;
    // The base copy, then a private light template made from the source's,
    // so no two items share one.
    void CopyFrom(FMenuDataElement* Other) override;
    // The base data, then ref LightTemplate.
    void Serialize(FSerializer& Ar) override;
    FMenuLightItem* AsLightItem() override { return this; }

    AMenuLight* LightTemplate = nullptr;
};

class FMenuScreenElementItem : public FMenuDataElement
{
public:
    using FMenuDataElement::FMenuDataElement;
};

// The first texture transform of a modern material's first coordinate set;
// null for any other material.
UObject* FirstTextureTransform(UObject* Material);
// The material an actor draws a static mesh slot with: its skin, else the
// mesh's material; null outside both.
UObject* SlotMaterial(AActor* Owner, const UStaticMesh* Mesh, int32_t Slot);

// A private copy of a face material in the material's package, with its
// palette and its first texture transform copied too; null when it cannot
// be made.
UMaterial* DuplicateFaceMaterial(UMaterial* Source);
