#pragma once
// The texels of the BSP light maps, computed on the processor when the
// device asks for them: the zone's ambient colour plus, for every static
// light of the map, its colour scaled per texel by the filtered shadow
// bitmap, a table fall-off, the angle of incidence and (spot lights) the
// cone. Results stay in the global memory cache until the map's lights
// change.

#include <cstdint>

struct FColor;
struct FModelLightBitmap;
struct FModelLightMap;
class FLightInfo;
class UModel;

// The look-up tables, built once on first use.
struct FLightMapTables
{
    float Falloff[4096];
    float InvSqrtMantissa[1024];
    float InvSqrtExponent[512];
    float InvMantissa[1024];
    float InvExponent[512];
    // Per 7-bit window of shadow bits, per texel 0..3 of the window (bits
    // i..i+2 around it), the raw filter weights of the window for the rows
    // above and below (0) and its own row (1). Nine set bits sum to 320.
    uint8_t ShadowFilter[128][4][2];
};
const FLightMapTables& GetLightMapTables();

// x^-0.5 and x^-1 through the tables (0 for negative or non-finite x).
float TableInvSqrt(float X);
float TableInverse(float X);

// A bitmap's rectangle inside its light map.
struct FLightMapRect
{
    int32_t MinX = 0;
    int32_t MinY = 0;
    int32_t MaxX = 0; // inclusive
    int32_t MaxY = 0;
    int32_t Width() const { return MaxX - MinX + 1; }
    int32_t Height() const { return MaxY - MinY + 1; }
};

// The rectangle and row length of a bitmap, checked against the map's size
// and the bitmap's bytes; false for a bad one (the light then adds nothing).
bool GetLightBitmapRect(const FModelLightMap& Map, const FModelLightBitmap& Bitmap, FLightMapRect& Out,
                        int32_t& OutBytesPerRow);

// Visibility bytes over the rectangle (Width × Height, row by row): the 3 × 3
// filtered shadow bits scaled to 0..255, edge bits repeated outside the
// bitmap. A null bitmap, or a rectangle of one row, gives 255 everywhere.
void ExpandShadowBits(const FModelLightBitmap* Bitmap, const FLightMapRect& Rect, int32_t BytesPerRow,
                      uint8_t* Out);

// Intensity bytes over the rectangle for one light record.
void ComputeLightIntensity(const uint8_t* Visibility, const FModelLightMap& Map, const FLightMapRect& Rect,
                           const float (&Normal)[3], bool TwoSided, const FLightInfo& Light, uint8_t* Out);

// Adds the light's colour scaled by the intensities to the rectangle's
// texels (RowLength texels per row), each channel saturating at 255.
void AddLightColour(const FLightInfo& Light, const uint8_t* Intensity, const FLightMapRect& Rect, FColor* Texels,
                    int32_t RowLength);

// Fills the light map's texels (SizeX per row, rows Pitch bytes apart).
// Answers false, leaving Destination untouched, for a bad map index.
bool GetLightMapTextureData(UModel& Model, int32_t LightMapIndex, void* Destination, int32_t Pitch);
