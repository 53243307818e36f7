#pragma once
// The static mesh element: one static mesh of a HUD item shown through one
// static-mesh actor, placed with the item's matrix, scaled, coloured from
// the colour curves or a colour table, faded and highlighted. It is the
// base of the animated icon, the 3D number and the cursor, rectangular and
// texture-transform gauges, which keep its operations unless they say
// otherwise.
//
// A plain static mesh element colours the material that the mesh or skin
// already refers to (it makes no private copy), so every user of that
// material sees the colour. A hidden actor is neither moved nor recoloured
// nor listed: showing the item again resumes from its last visible frame.

#include "hud/items/HudDisplayElement.h"

class UMaterial;

class UHudStaticMeshElement : public UHudDisplayElement
{
    MG_DECLARE_CLASS(UHudStaticMeshElement, UHudDisplayElement, u"HudStaticMeshElement")

public:
    UHudStaticMeshElement();

    // Destroys the actor (the level frees it after the frame).
    void ReleaseVisual() override;
    // Spawns the actor, shows the mesh, places, colours and (when enabled)
    // highlights it; the first update sets its scale.
    void CreateVisual(ULevel* Level, FMatrix ItemMatrix) override;
    // Nothing for a missing or hidden actor; else place, scale, colour,
    // highlight (so the highlight colour wins) and list the actor once.
    void UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList) override;
    void SetRenderFlag(int32_t Value) override;
    void RefreshHighlight() override { ApplyHighlight(); }
    AActor* GetActor() override { return Actor; }
    void SetVisual(UStaticMesh* Mesh) override;
    // The actor at (Offset, 1) x R(Rotation) x T(Offset) x ItemMatrix: the
    // offset enters twice, so an unturned element stands at twice its
    // offset in the item's space. Turned like the product's axes.
    void PlaceActor(ULevel* Level, FMatrix ItemMatrix, FVector InOffset, FRotator InRotation) override;
    // The curves' colour at Fraction, else the table's entry; then the opacity.
    void ApplyColour() override;
    // Every translucent skin and mesh material takes Opacity.
    void ApplyOpacity() override;
    void ApplyScale() override;
    void ApplyHighlight() override;

    AActor* Actor = nullptr;
    int32_t UseColourTable = 0; // colour from ColourTable when no curve is set
    TArray<FColor> ColourTable;
    int32_t ColourIndex = 0;           // -1: the mesh shows its own materials
    UMaterial* SkinMaterial = nullptr; // put into skin 0 when colouring from the table

protected:
    void StreamOwnReferences(FSerializer& Ar) override;
    // The placement last given to the actor, so an unchanged item, offset
    // and turn (a still camera) moves nothing; and R(Rotation) kept while
    // the turn stays.
    struct FPlacementCache
    {
        bool Valid = false;
        FMatrix ItemMatrix;
        FVector Offset;
        FRotator Rotation;
        bool TurnValid = false;
        FRotator TurnOf;
        FMatrix Turn;
    };
    FPlacementCache Placed;
    // Where the actor was last appended: the HUD's lists only grow during a
    // frame (they are emptied at its start), so the entry there is what
    // "the list already holds it" means.
    const TArray<AActor*>* ListedIn = nullptr;
    int32_t ListedAt = -1;
    // Spawns the actor and shows Visual on it (draw type static mesh).
    void SpawnMeshActor(ULevel* Level);
    // Appends the actor to the list unless it holds it already.
    void ListActor(TArray<AActor*>& ActorList);
    // Whether the actor exists and is shown (what every update needs).
    bool HasVisibleActor() const;
};
