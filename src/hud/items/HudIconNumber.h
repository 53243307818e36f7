#pragma once
// Two mesh elements that switch what their mesh shows without changing the
// mesh: the animated icon puts one texture of its list into a skin slot of
// its actor, and the 3D number moves the texture of a private material copy
// to one cell of a digit sheet. The HUD fills the texture list and the digit
// offsets and chooses what is shown.

#include "hud/items/HudStaticMeshElement.h"

class UHudAnimatedIconElement : public UHudStaticMeshElement
{
    MG_DECLARE_CLASS(UHudAnimatedIconElement, UHudStaticMeshElement, u"HudAnimatedIconElement")

public:
    UHudAnimatedIconElement();
    // The base form, then (saving) the count and the textures, or (loading)
    // a count and that many textures appended to the list.
    void SerializeContents(FSerializer& Ar) override;
    // The base checks, then at least one texture.
    int32_t Validate(FString& Error) override;
    // Also empties the actor's skins.
    void SetVisual(UStaticMesh* Mesh) override;
    // The textures of the list, then the actor's skins and mesh materials.
    void ApplyOpacity() override;

    void AddTexture(UMaterial* Texture) { TextureList.AddItem(Texture); }
    // Puts texture TextureIndex of the list into skin SkinIndex (adding
    // empty slots up to it); nothing when the mesh has no material slot at
    // SkinIndex, the index is outside the list, or there is no actor or
    // texture.
    void ShowTexture(int32_t SkinIndex, int32_t TextureIndex);

    TArray<UMaterial*> TextureList;

protected:
    void StreamOwnReferences(FSerializer& Ar) override;
};

// The texture offsets of one cell of a digit sheet.
struct FHudDigitOffset
{
    float U = 0.0f;
    float V = 0.0f;
};

class UHud3DNumberElement : public UHudStaticMeshElement
{
    MG_DECLARE_CLASS(UHud3DNumberElement, UHudStaticMeshElement, u"Hud3DNumberElement")

public:
    UHud3DNumberElement();
    // Spawns the actor with a private material copy and shows the digit.
    void CreateVisual(ULevel* Level, FMatrix ItemMatrix) override;
    void UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList) override;

    // Appends a cell; the second value.
    float AddDigitOffset(float U, float V);
    // Moves the private material's texture to cell DigitIndex (nothing for
    // an index outside the cells or a material without the transform).
    void ShowDigit();

    int32_t DigitIndex = 0;
    TArray<FHudDigitOffset> DigitOffsets;
};
