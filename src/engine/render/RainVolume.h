#pragma once
// Rain volumes: a box of the level filled with falling rain. The volume owns
// a primitive that answers the renderer's bounds and, when drawn, is filled
// with vertical textured sheets around the camera in the volume's local
// space. No drops are simulated: the sheets' material scrolls.
//
// The sheet walk lives here so that the renderer's draw and the tests share
// it; the renderer only hands the vertices to its device.

#include "core/Array.h"
#include "core/math/Box.h"
#include "core/math/Color.h"
#include "core/math/Vector.h"
#include "engine/actor/Actor.h"
#include "engine/collision/Primitive.h"

#include <cstdint>

// One corner of a rain sheet, as the device takes it (24 bytes: position,
// colour bytes B, G, R, A, then U and V).
struct FRainVertex
{
    FVector Position;
    FColor Color;
    float U = 0.0f;
    float V = 0.0f;
};
static_assert(sizeof(FRainVertex) == 24);

// What the sheet walk needs of a volume and its viewer, in the volume's
// local space.
struct FRainSheetInput
{
    FBox Box;        // the local box, scaled by the draw scale
    FVector Camera;  // the camera position
    FVector ViewDir; // the camera's view direction
    float SheetWidth = 0.0f;
    float SheetSpacing = 0.0f;
    float FadeDistance = 0.0f;
    float RainOpacity = 0.0f;
    float RainViewRange = 0.0f;
    float TextureScale = 0.0f;
};

// Spacing used when a volume's spacing is not above 0.
inline constexpr float DefaultRainSheetSpacing = 80.0f;
// Sheet steps of one family at most (a tiny spacing in a big box would
// otherwise fill memory).
inline constexpr int32_t MaxRainSheetSteps = 2048;

// The random offsets every rain volume shares (16 values in [0, 1)); the
// first entry is -1 until the first volume draws them.
float* RainRandomTable();
// Draws the table from the engine's generator when it is still unset.
void EnsureRainRandomTable();

// Appends the sheets of both families (six vertices, two triangles each).
// Nothing without a fade distance or texture scale above 0; a spacing at or
// below 0 draws with the default spacing.
void BuildRainSheets(const FRainSheetInput& In, const float Random[16], TArray<FRainVertex>& Out);

class AERainVolume;

class UERainPrimitive : public UPrimitive
{
    MG_DECLARE_CLASS(UERainPrimitive, UPrimitive, u"ERainPrimitive")

public:
    UERainPrimitive();
    // The base primitive, the owner, the index list, a value, the vertex
    // list (count, then x, y, z, red, green, blue, alpha, U, V) and a value.
    void SerializeContents(FSerializer& Ar) override;
    // The owner's local box (computed first when invalid).
    FBox GetRenderBoundingBox(const AActor* Owner) override;

    AERainVolume* RainVolume = nullptr;
    TArray<FRainVertex> RainVertices;
    uint64_t VertexCacheId = 0;
    int32_t VertexRevision = 0;
    TArray<uint16_t> RainIndices;
    int32_t StoredValueA = 0;
    int32_t StoredValueB = 0;
};

class AERainVolume : public AActor
{
    MG_DECLARE_CLASS(AERainVolume, AActor, u"ERainVolume")

public:
    AERainVolume();
    static void StaticConstructor(UObject* Defaults);

    void AfterLoad() override;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    UPrimitive* GetPrimitive() override;
    // The base actor; the collector's walk also sees the primitive, which
    // is made again after each load and never stored.
    void SerializeContents(FSerializer& Ar) override;

    // Makes the primitive when there is none and recomputes the box.
    void EnsurePrimitive();
    // The local box from the extent; the primitive's sheets are dropped.
    void RecomputeBox();
    bool HasValidBox() const { return CachedBox.Min.X - CachedBox.Max.X != 1.0f; }
    // Whether a world point lies inside the local box (bounds included).
    bool ContainsPointInLocalBox(const FVector& WorldPoint);
    // The sheet walk's input for a camera given in world space.
    FRainSheetInput SheetInput(const FVector& CameraWorld, const FVector& ViewDirWorld);
    // Rebuilds the primitive's vertices for the camera; false when nothing
    // is to be drawn (no texture, no texture scale, no sheet).
    bool BuildSheets(const FVector& CameraWorld, const FVector& ViewDirWorld);

    FVector RainExtent;
    float FadeDistance = 0.0f;
    float RainOpacity = 0.0f;
    float SheetWidth = 0.0f;
    float RainViewRange = 0.0f;
    float SheetSpacing = 0.0f;
    UObject* RainTexture = nullptr;
    float TextureScale = 0.0f;
    uint8_t RainFlags = 0;
    UERainPrimitive* RainPrimitive = nullptr;
    FBox CachedBox;
};

// The draw type the renderer gives rain volumes.
inline constexpr uint8_t RainVolumeDrawType = 9;
