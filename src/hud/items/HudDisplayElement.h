#pragma once
// The HUD display element: one visual piece of a 3D HUD item (a static mesh,
// a gauge, an icon, a 3D number or a 2D text). Elements are engine objects
// owned by an item (HudItem.h), which places them with its matrix; the HUD
// creates the items and elements, sets their fields and drives them every
// frame. This base holds the placement, the value range, the scale, the
// visual, the colour curves and the highlight looks, and the table of visual
// operations every kind implements; its own operations do nothing.
//
// Life: CreateVisual once when the HUD builds its scene, UpdateVisual every
// frame while the item is active, ReleaseVisual when the scene is torn down.
// Between the first and the last a mesh-based element owns its actor(s); no
// element releases them in its destructor (the owner calls ReleaseVisual).

#include "core/SerializeTypes.h"
#include "core/String.h"
#include "core/math/Color.h"
#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "object/objects/Object.h"

#include <cstdint>

class AActor;
class ULevel;
class UCurve;
class UStaticMesh;

// Element kinds: how the item gathers an element's actors (several part
// actors, none, or one) and which class built it.
inline constexpr int32_t HudKind_RectangularGauge = 0;
inline constexpr int32_t HudKind_CircularGauge = 1; // several part actors
inline constexpr int32_t HudKind_TextureGauge = 2;
inline constexpr int32_t HudKind_CursorGauge = 3;
inline constexpr int32_t HudKind_AnimatedIcon = 4;
inline constexpr int32_t HudKind_StaticMesh = 5;
inline constexpr int32_t HudKind_Text2D = 6; // no actor
inline constexpr int32_t HudKind_3DNumber = 7;
inline constexpr int32_t HudKind_Last = 7;

class UHudDisplayElement : public UObject
{
    MG_DECLARE_CLASS(UHudDisplayElement, UObject, u"HudDisplayElement")

public:
    UHudDisplayElement();
    // The object part, Kind (only in a loading or a saving stream), the nine
    // placement and range values and the six references. A reference walk
    // (neither loading nor saving) also visits the element's own objects
    // through StreamOwnReferences.
    void SerializeContents(FSerializer& Ar) override;

    // -----------------------------------------------------------------------
    // Visual operations (the base does nothing).
    virtual void ReleaseVisual() {}
    virtual void CreateVisual(ULevel* Level, FMatrix ItemMatrix);
    virtual void UpdateVisual(ULevel* Level, FMatrix ItemMatrix, TArray<AActor*>& ActorList);
    virtual void SetRenderFlag(int32_t Value) { RenderFlag = Value; }
    virtual void RefreshHighlight() {}
    // 1 when the settings are valid; else 0 with one message in Error (left
    // untouched on success).
    virtual int32_t Validate(FString& Error);
    virtual int32_t GetPartCount() { return 0; }
    virtual AActor* GetActor() { return nullptr; }
    virtual AActor* GetPartActor(int32_t Index);
    virtual void SetVisual(UStaticMesh* Mesh) { Visual = Mesh; }
    virtual void PlaceActor(ULevel* Level, FMatrix ItemMatrix, FVector InOffset, FRotator InRotation);
    virtual void ApplyColour() {}
    virtual void ApplyOpacity() {}
    virtual void ApplyScale() {}
    virtual void ApplyHighlight() {}

    // The colour the curves give at Time: 255 in every byte whose curve is
    // not set, else the curve's value truncated (alpha byte 3, red 2, green
    // 1, blue 0).
    FColor ColourFromCurves(float Time) const;
    bool HasColourCurve() const { return AlphaCurve || RedCurve || GreenCurve || BlueCurve; }

    // -----------------------------------------------------------------------
    // Fields, in order.
    int32_t Kind = 0;
    FVector Offset;    // position in the item's space
    FRotator Rotation; // orientation in the item's space
    int32_t MinValue = 0;
    int32_t MaxValue = 5;
    float GlobalScale = 1.0f; // draw scale of the element's actors
    UCurve* AlphaCurve = nullptr;
    UObject* Material = nullptr; // streamed, used by no operation
    UCurve* RedCurve = nullptr;
    UCurve* GreenCurve = nullptr;
    UCurve* BlueCurve = nullptr;
    UStaticMesh* Visual = nullptr;
    int32_t UseSecondList = 0; // the actor goes to the HUD's second list
    float Fraction = 1.0f;     // the value shown (0 minimum, 1 maximum); the time the colour curves are read at
    int32_t HighlightEnabled = 0;
    int32_t Highlighted = 0;
    FColor HighlightColour{255, 0, 0, 255};
    FColor NormalColour{255, 255, 255, 255};
    float HighlightScale = 0.0f;
    float NormalScale = 0.0f;
    float Opacity = 1.0f;   // copied from the item before every update
    int32_t RenderFlag = 1; // bit 3 of the actor's display flags

protected:
    // The objects a kind keeps beyond the streamed ones (materials, curves),
    // passed through a reference walk so the collector keeps them. Actors
    // are never passed: the level owns them.
    virtual void StreamOwnReferences(FSerializer&) {}
};

// Stream forms shared by the element kinds and the items: raw 4-byte
// values, and counted reference lists. A loaded count that is negative or
// larger than the references the stream can still hold sets the stream's
// error and reads nothing.
void StreamHudVector(FSerializer& Ar, FVector& Value);
void StreamHudRotator(FSerializer& Ar, FRotator& Value);
// In a saving stream the count and each reference; in a loading stream a
// count, then that many references appended (those of the wrong class become
// none); other streams visit each reference and never the count.
template <class T>
void StreamHudReferenceList(FSerializer& Ar, TArray<T*>& List);
// The loaded count of a reference list, or -1 (the error set) when the
// stream cannot hold that many references.
int32_t LoadHudReferenceCount(FSerializer& Ar);

#include "object/objects/StreamForms.h"

template <class T>
void StreamHudReferenceList(FSerializer& Ar, TArray<T*>& List)
{
    if (Ar.IsLoading())
    {
        const int32_t Count = LoadHudReferenceCount(Ar);
        for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        {
            T* Loaded = nullptr;
            ObjStream::TypedRef(Ar, Loaded);
            List.AddItem(Loaded);
        }
        return;
    }
    if (Ar.IsSaving())
    {
        int32_t Count = List.Num();
        Ar << Count;
    }
    ObjStream::TypedRefs(Ar, List);
}
