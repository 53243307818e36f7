/*
 * Computes a light map's texels on request and copies them into the caller's rows, keeping results
 * in the global memory cache. GetLightMapTextureData finds or creates the cached item and
 * recomputes it when a bitmap's done flag is 0. A recompute fills the map with the zone's ambient
 * colour, then for each usable bitmap expands the shadow bits to visibility bytes, turns those
 * into intensity bytes and adds the light's colour. Working buffers live on the render frame stack
 * between a mark and its pop. Look-up tables supply the fall-off, the filter weights and the
 * inverse square root for the per-texel loops.
 */
#include "render/scene/LightMapTexels.h"

#include "core/MemoryCache.h"
#include "core/MemoryStack.h"
#include "core/math/Color.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderData.h"
#include "render/actors/ActorRecords.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// Filter weights: corners 24, edges 40, centre 64 (sum 320).
constexpr int32_t SideWeights[3] = {24, 40, 24};
constexpr int32_t CentreWeights[3] = {40, 64, 40};
constexpr int32_t FilterTotal = 320;
constexpr float SpotConeScale = 0.006159986f / 256.0f;

FLightMapTables BuildTables()
{
    FLightMapTables T{};
    for (int32_t J = 0; J < 4096; ++J)
    {
        // A is distance over radius; J indexes its square, so no root is needed per texel. The
        // numerator fades from 1 to 0, and the division by A becomes part of the cosine in
        // ComputeLightIntensity. J + 1 keeps A above 0: J = 0 gives about 64, J = 1023 gives A =
        // 0.5 and exactly 1, J = 4095 gives 0.
        const double A = std::sqrt(double(J + 1) / 4096.0);
        T.Falloff[J] = float((2.0 * A * A * A - 3.0 * A * A + 1.0) / A);
    }
    for (int32_t M = 0; M < 1024; ++M)
    {
        // The middle of the mantissa bucket.
        const double X = 1.0 + (double(M) + 0.5) / 1024.0;
        T.InvSqrtMantissa[M] = float(1.0 / std::sqrt(X));
        T.InvMantissa[M] = float(1.0 / X);
    }
    for (int32_t E = 0; E < 512; ++E)
    {
        const int32_t Exponent = E & 255;
        // Negative numbers, infinities and NaNs have no power: 0.
        const bool Defined = (E >> 8) == 0 && Exponent != 255;
        // For 4.0 the biased exponent is 129, so this entry is 2^-1 = 0.5 and the plain inverse
        // below is 2^-2 = 0.25. Exponent 0 is treated as a power of -127, so an input of zero
        // yields a large finite number, not infinity.
        T.InvSqrtExponent[E] = Defined ? float(std::pow(2.0, -(double(Exponent) - 127.0) * 0.5)) : 0.0f;
        T.InvExponent[E] = Defined ? float(std::pow(2.0, -(double(Exponent) - 127.0))) : 0.0f;
    }
    for (int32_t W = 0; W < 128; ++W)
        for (int32_t I = 0; I < 4; ++I)
        {
            int32_t Side = 0;
            int32_t Centre = 0;
            for (int32_t K = 0; K < 3; ++K)
                if (W & (1 << (I + K)))
                {
                    Side += SideWeights[K];
                    Centre += CentreWeights[K];
                }
            T.ShadowFilter[W][I][0] = uint8_t(Side);
            T.ShadowFilter[W][I][1] = uint8_t(Centre);
        }
    return T;
}

// The bit of the bitmap at (X, Y) of the rectangle, edges repeated.
struct FBitReader
{
    const uint8_t* Bits;
    int32_t BytesPerRow;
    int32_t Width;
    int32_t Height;
    int32_t At(int32_t X, int32_t Y) const
    {
        X = std::clamp(X, 0, Width - 1);
        Y = std::clamp(Y, 0, Height - 1);
        // Bits count from the lowest upward within a byte: X = 10 reads bit 2 of the row's byte 1.
        return (Bits[size_t(Y) * size_t(BytesPerRow) + size_t(X >> 3)] >> (X & 7)) & 1;
    }
    // Bits X-1 .. X+5 of row Y as a 7-bit window (texels X .. X+3 centred).
    int32_t Window(int32_t X, int32_t Y) const
    {
        int32_t W = 0;
        for (int32_t K = 0; K < 7; ++K)
            W |= At(X - 1 + K, Y) << K;
        return W;
    }
};

// The per-map header of a cached item; texels and done flags follow.
struct FLightMapTexels
{
    // Texels and Done point into the same cache item, behind this header, so they are valid only
    // as long as the item's memory is.
    FColor* Texels;
    uint8_t* Done;
    int32_t SizeX;
    int32_t SizeY;
    int32_t BitmapCount;
};

uint64_t LightMapCacheId(const UModel& Model, int32_t Index, const FModelLightMap& Map)
{
    // The model's index fills the upper half, so equal map indices of two models differ. Index 3
    // with AuxIndex1 2 gives a lower half of 0x00030218.
    const uint32_t Low = ((uint32_t(Index) * 256u + uint32_t(Map.AuxIndex1)) * 256u) | 0x18u;
    return uint64_t(uint32_t(Model.GetIndex())) << 32 | Low;
}

FColor AmbientOf(UModel& Model, const FModelLightMap& Map)
{
    // The map's own zone comes first, then the level's info actor. If neither yields a zone info,
    // the map starts from black with alpha 0.
    AActor* Zone = nullptr;
    if (Map.AuxIndex1 >= 0 && Map.AuxIndex1 < Model.Zones.Num())
        Zone = Model.Zones[Map.AuxIndex1].ZoneActor;
    if (!Zone && Map.Level)
        Zone = Map.Level->GetLevelInfoActor();
    const auto* Info = Cast<AZoneInfo>(Zone);
    if (!Info)
        return FColor(0, 0, 0, 0);
    // The zone colour's first three bytes are its hue, saturation and
    // brightness.
    const FLinearColor C = HSBToLinearColor(Info->ZoneColor.B, Info->ZoneColor.G, Info->ZoneColor.R);
    return FColor::FromLinear(C.R * 0.5f, C.G * 0.5f, C.B * 0.5f, C.A * 0.5f);
}

void SurfaceNormal(UModel& Model, const FModelLightMap& Map, float (&Normal)[3], bool& TwoSided)
{
    // An index outside the surface list leaves a zero normal. Every light's dot product with it is
    // 0, so such a map keeps only its ambient colour.
    Normal[0] = Normal[1] = Normal[2] = 0.0f;
    TwoSided = false;
    if (Map.AuxIndex0 < 0 || Map.AuxIndex0 >= Model.Surfaces.Num())
        return;
    const FModelSurface& Surface = Model.Surfaces[Map.AuxIndex0];
    Normal[0] = Surface.Plane.X;
    Normal[1] = Surface.Plane.Y;
    Normal[2] = Surface.Plane.Z;
    TwoSided = (Surface.SurfaceFlags & SurfaceFlag_TwoSided) != 0;
}

// Recomputes every texel; answers whether all lights were added.
void ComputeTexels(UModel& Model, const FModelLightMap& Map, FColor* Texels, uint8_t* Done)
{
    const FColor Ambient = AmbientOf(Model, Map);
    std::fill(Texels, Texels + size_t(Map.SizeX) * size_t(Map.SizeY), Ambient);
    float Normal[3];
    bool TwoSided = false;
    SurfaceNormal(Model, Map, Normal, TwoSided);
    for (int32_t B = 0; B < Map.Bitmaps.Num(); ++B)
    {
        // The flag turns 1 only after the light has been added. A bitmap skipped below keeps 0,
        // which makes the next request for a cached map recompute it as a whole.
        Done[B] = 0;
        const FModelLightBitmap& Bitmap = Map.Bitmaps[B];
        AActor* LightActor = Bitmap.LightActor;
        if (!LightActor || LightActor->IsBeingDeleted() || IsDynamicLightKind(LightActor->LightShape.LightKind))
            continue;
        FLightMapRect Rect;
        int32_t BytesPerRow = 0;
        if (!GetLightBitmapRect(Map, Bitmap, Rect, BytesPerRow))
            continue;
        const FLightInfo& Light = GetActorLightRecord(LightActor);
        // Marking per light releases both buffers before the next one, so stack use depends on the
        // largest rectangle and not on the number of lights.
        FMemoryStackMark Mark(GRenderFrameStack);
        const size_t Count = size_t(Rect.Width()) * size_t(Rect.Height());
        uint8_t* Visibility = AllocateOnStack<uint8_t>(GRenderFrameStack, Count);
        uint8_t* Intensity = AllocateOnStack<uint8_t>(GRenderFrameStack, Count);
        ExpandShadowBits(&Bitmap, Rect, BytesPerRow, Visibility);
        ComputeLightIntensity(Visibility, Map, Rect, Normal, TwoSided, Light, Intensity);
        AddLightColour(Light, Intensity, Rect, Texels, Map.SizeX);
        Mark.Pop();
        Done[B] = 1;
    }
}

void CopyRows(const FColor* Texels, const FModelLightMap& Map, void* Destination, int32_t Pitch)
{
    auto* Out = static_cast<uint8_t*>(Destination);
    for (int32_t Y = 0; Y < Map.SizeY; ++Y)
        std::memcpy(Out + size_t(Y) * size_t(Pitch), Texels + size_t(Y) * size_t(Map.SizeX),
                    size_t(Map.SizeX) * sizeof(FColor));
}
} // namespace

const FLightMapTables& GetLightMapTables()
{
    // Allocated once and never deleted, so the returned reference stays valid until the process
    // ends.
    static const FLightMapTables* Tables = new FLightMapTables(BuildTables());
    return *Tables;
}

float TableInvSqrt(float X)
{
    const FLightMapTables& T = GetLightMapTables();
    // The float is split into its sign and exponent (top 9 bits) and the top 10 mantissa bits, and
    // the result is the product of the two entries. For 4.0 that is 0.5 times about 0.99976,
    // slightly low because each mantissa entry stands for the middle of its bucket.
    const uint32_t Bits = std::bit_cast<uint32_t>(X);
    return T.InvSqrtMantissa[(Bits >> 13) & 0x3FF] * T.InvSqrtExponent[Bits >> 23];
}

float TableInverse(float X)
{
    const FLightMapTables& T = GetLightMapTables();
    const uint32_t Bits = std::bit_cast<uint32_t>(X);
    return T.InvMantissa[(Bits >> 13) & 0x3FF] * T.InvExponent[Bits >> 23];
}

bool GetLightBitmapRect(const FModelLightMap& Map, const FModelLightBitmap& Bitmap, FLightMapRect& Out,
                        int32_t& OutBytesPerRow)
{
    Out.MinX = Bitmap.BitmapValues[0];
    Out.MinY = Bitmap.BitmapValues[1];
    Out.MaxX = Bitmap.BitmapValues[2];
    Out.MaxY = Bitmap.BitmapValues[3];
    OutBytesPerRow = Bitmap.BitmapExtra;
    // Maxima are inclusive, so they must stay below the map's size. AddLightColour indexes the
    // texels without further checks and relies on this.
    if (Out.MinX < 0 || Out.MinY < 0 || Out.MaxX < Out.MinX || Out.MaxY < Out.MinY || Out.MaxX >= Map.SizeX ||
        Out.MaxY >= Map.SizeY)
        return false;
    // A one-row rectangle is fully lit without bits.
    if (Out.MinY == Out.MaxY)
        return true;
    // A 10 × 4 rectangle needs at least 2 bytes per row and 8 bytes in all. The 64-bit products
    // keep large stored values from overflowing the comparison.
    const int64_t Needed = int64_t(OutBytesPerRow) * int64_t(Out.Height());
    return OutBytesPerRow > 0 && int64_t(OutBytesPerRow) * 8 >= Out.Width() && Needed <= Bitmap.Bits.Num();
}

void ExpandShadowBits(const FModelLightBitmap* Bitmap, const FLightMapRect& Rect, int32_t BytesPerRow, uint8_t* Out)
{
    const int32_t Width = Rect.Width();
    const int32_t Height = Rect.Height();
    if (!Bitmap || Rect.MinY == Rect.MaxY)
    {
        std::memset(Out, 255, size_t(Width) * size_t(Height));
        return;
    }
    const FLightMapTables& T = GetLightMapTables();
    // The bitmap is 8 × BytesPerRow bits wide; its edge bits repeat. Each
    // source row is turned once into 7-bit windows, one per 4 texels.
    const FBitReader Reader{Bitmap->Bits.GetData(), BytesPerRow, BytesPerRow * 8, Height};
    // Rounded up, so a width of 10 takes 3 groups; the loop below stops the last group after 2
    // texels to stay inside Out.
    const int32_t Groups = (Width + 3) / 4;
    FMemoryStackMark Mark(GRenderFrameStack);
    uint8_t* Windows = AllocateOnStack<uint8_t>(GRenderFrameStack, size_t(Groups) * size_t(Height));
    for (int32_t Y = 0; Y < Height; ++Y)
        for (int32_t G = 0; G < Groups; ++G)
            Windows[size_t(Y) * size_t(Groups) + size_t(G)] = uint8_t(Reader.Window(G * 4, Y));
    for (int32_t Y = 0; Y < Height; ++Y)
    {
        // The first and last rows stand in for their missing neighbours, matching the repeated
        // edges of FBitReader.
        const uint8_t* Above = Windows + size_t(std::max(Y - 1, 0)) * size_t(Groups);
        const uint8_t* Same = Windows + size_t(Y) * size_t(Groups);
        const uint8_t* Below = Windows + size_t(std::min(Y + 1, Height - 1)) * size_t(Groups);
        uint8_t* Row = Out + size_t(Y) * size_t(Width);
        for (int32_t G = 0; G < Groups; ++G)
            for (int32_t I = 0; I < 4 && G * 4 + I < Width; ++I)
            {
                const int32_t Sum = T.ShadowFilter[Above[G]][I][0] + T.ShadowFilter[Same[G]][I][1] +
                                    T.ShadowFilter[Below[G]][I][0];
                // A lit centre bit alone gives 64 × 255 / 320 = 51, and nine lit bits give exactly
                // 255.
                Row[G * 4 + I] = uint8_t(Sum * 255 / FilterTotal);
            }
    }
    Mark.Pop();
}

void ComputeLightIntensity(const uint8_t* Visibility, const FModelLightMap& Map, const FLightMapRect& Rect,
                           const float (&Normal)[3], bool TwoSided, const FLightInfo& Light, uint8_t* Out)
{
    const FLightMapTables& T = GetLightMapTables();
    const int32_t Width = Rect.Width();
    const size_t Count = size_t(Width) * size_t(Rect.Height());
    // Texels skipped by the early returns and continues below rely on this zero.
    std::memset(Out, 0, Count);
    const FVector N(Normal[0], Normal[1], Normal[2]);
    if (Light.Kind == LK_Directional)
    {
        // Direction is negated to point back towards the light. A one-sided surface facing away
        // gets 0, a two-sided one is lit from either side. With D = 0.5 a visibility of 255
        // becomes 127.
        float D = N | (Light.Direction * -1.0f);
        D = TwoSided ? std::fabs(D) : std::max(D, 0.0f);
        for (size_t I = 0; I < Count; ++I)
            Out[I] = uint8_t(std::floor(float(Visibility[I]) * std::min(D, 1.0f)));
        return;
    }
    const float Radius = std::max(Light.Radius, 1.0f);
    const float InvRadiusSquared = 1.0f / (Radius * Radius);
    // H is the light's height above the map's plane over its radius, one value for the whole map.
    // Times the table's fade / A it leaves the fade times height over distance, which is the
    // cosine of incidence for a unit normal. At height 50 and radius 100, the texel straight below
    // has H = 0.5, K = 1023 and Falloff 1, so visibility 255 gives 128.
    float H = std::fabs(N | (Light.Position - Map.MapOrigin)) / Radius;
    // The hemisphere test is made once, at the map's origin, so the light reaches either the whole
    // map or none of it.
    if (Light.Kind == LK_Hemisphere && (Light.Direction | (Light.Position - Map.MapOrigin)) >= 0.0f)
        H = 0.0f;
    const float OuterCone = Light.Actor ? Light.Actor->LightShape.OuterCone : 0.0f;
    // Q is the cosine at the cone's edge: a wider OuterCone lowers it, and an OuterCone of 0 gives
    // Q = 1, which lights nothing.
    const float Q = 1.0f - OuterCone * SpotConeScale;
    if (H == 0.0f)
        return;
    for (int32_t Y = Rect.MinY; Y <= Rect.MaxY; ++Y)
    {
        // The texel centre steps along the map's X axis.
        FVector W = Map.MapOrigin + Map.MapAxisX * (float(Rect.MinX) + 0.5f) + Map.MapAxisY * (float(Y) + 0.5f) -
                    Light.Position;
        // W advances in the loop header so that the continues below still step to the next texel.
        for (int32_t X = Rect.MinX; X <= Rect.MaxX; ++X, W = W + Map.MapAxisX)
        {
            const size_t I = size_t(Y - Rect.MinY) * size_t(Width) + size_t(X - Rect.MinX);
            if (Visibility[I] == 0)
                continue;
            const float DistanceSquared = W.SizeSquared();
            const float K = std::floor(DistanceSquared * InvRadiusSquared * 4093.0f + 0.5f);
            // Written as a negated comparison so that NaN is rejected too. It must come before the
            // cast, since K indexes a table of 4096 entries.
            if (!(K <= 4095.0f))
                continue;
            const float Falloff = T.Falloff[int32_t(K)];
            float Value = 0.0f;
            if (Light.Kind == LK_Spot)
            {
                const float C = Light.Direction | W;
                // Comparing squares avoids a root for texels outside the cone, and C > 0 drops
                // those behind the light. Rejecting Q >= 1 keeps the division below from dividing
                // by zero.
                if (!(C > 0.0f && C * C > DistanceSquared * Q * Q) || Q >= 1.0f)
                    continue;
                // S runs from 0 at the cone's edge to 1 on its axis and is squared for a softer
                // rim. With Q = 0.5 and a cosine of 0.75, S is 0.5 and the factor 0.25.
                const float S = (C * TableInvSqrt(DistanceSquared) - Q) / (1.0f - Q);
                Value = std::floor(S * S * Falloff * float(Visibility[I]) * H);
            }
            else
                Value = std::floor(float(Visibility[I]) * Falloff * H + 0.5f);
            // Falloff exceeds 1 close to the light, so the value can pass 255 and must be clamped
            // before the byte cast.
            Out[I] = uint8_t(std::clamp(Value, 0.0f, 255.0f));
        }
    }
}

void AddLightColour(const FLightInfo& Light, const uint8_t* Intensity, const FLightMapRect& Rect, FColor* Texels,
                    int32_t RowLength)
{
    FColor Table[256];
    auto Channel = [](int32_t K, float C)
    {
        const float V = float(K) * C;
        return uint8_t(V >= 255.0f ? 255 : (V > 0.0f ? int32_t(V) : 0));
    };
    // There are only 256 possible intensities, so the colour products are made once per light.
    // Channel truncates and limits: 128 × 0.5 gives 64, 255 × 2 gives 255.
    for (int32_t K = 0; K < 256; ++K)
        Table[K] = FColor(Channel(K, Light.Color.X), Channel(K, Light.Color.Y), Channel(K, Light.Color.Z), 255);
    const int32_t Width = Rect.Width();
    for (int32_t Y = Rect.MinY; Y <= Rect.MaxY; ++Y)
        for (int32_t X = Rect.MinX; X <= Rect.MaxX; ++X)
        {
            FColor& Texel = Texels[size_t(Y) * size_t(RowLength) + size_t(X)];
            Texel = AddColorsSaturated(Texel, Table[Intensity[size_t(Y - Rect.MinY) * size_t(Width) + size_t(X - Rect.MinX)]]);
        }
}

bool GetLightMapTextureData(UModel& Model, int32_t LightMapIndex, void* Destination, int32_t Pitch)
{
    if (LightMapIndex < 0 || LightMapIndex >= Model.LightMaps.Num() || !Destination)
        return false;
    const FModelLightMap& Map = Model.LightMaps[LightMapIndex];
    if (Map.SizeX <= 0 || Map.SizeY <= 0 || Pitch < Map.SizeX * int32_t(sizeof(FColor)))
        return false;
    const int32_t Bitmaps = Map.Bitmaps.Num();
    const size_t TexelBytes = size_t(Map.SizeX) * size_t(Map.SizeY) * sizeof(FColor);
    // One block holds the header, the texels and then one done byte per bitmap.
    const size_t ItemBytes = sizeof(FLightMapTexels) + TexelBytes + size_t(Bitmaps);
    const uint64_t Id = LightMapCacheId(Model, LightMapIndex, Map);

    FMemoryCacheItem* Item = nullptr;
    auto* Cached = reinterpret_cast<FLightMapTexels*>(GMemoryCache.Lookup(Id, Item, 8));
    // A different size or bitmap count means the item's layout no longer fits the map, so it is
    // dropped and created anew.
    if (Cached && (Cached->SizeX != Map.SizeX || Cached->SizeY != Map.SizeY || Cached->BitmapCount != Bitmaps))
    {
        Item->Unlock();
        GMemoryCache.DropItems(Id);
        Cached = nullptr;
    }
    bool New = false;
    if (!Cached && ItemBytes < size_t(INT32_MAX))
    {
        Cached = reinterpret_cast<FLightMapTexels*>(GMemoryCache.CreateItem(Id, Item, int32_t(ItemBytes), 8));
        if (Cached)
        {
            auto* Bytes = reinterpret_cast<uint8_t*>(Cached);
            Cached->Texels = reinterpret_cast<FColor*>(Bytes + sizeof(FLightMapTexels));
            Cached->Done = Bytes + sizeof(FLightMapTexels) + TexelBytes;
            Cached->SizeX = Map.SizeX;
            Cached->SizeY = Map.SizeY;
            Cached->BitmapCount = Bitmaps;
            New = true;
        }
    }
    if (!Cached)
    {
        // No room in the cache: computed for this request only.
        FMemoryStackMark Mark(GRenderFrameStack);
        FColor* Texels = AllocateOnStack<FColor>(GRenderFrameStack, size_t(Map.SizeX) * size_t(Map.SizeY));
        // At least one byte is requested, because a map may have no bitmaps.
        uint8_t* Done = AllocateOnStack<uint8_t>(GRenderFrameStack, size_t(std::max(Bitmaps, 1)));
        ComputeTexels(Model, Map, Texels, Done);
        CopyRows(Texels, Map, Destination, Pitch);
        Mark.Pop();
        return true;
    }
    // A new item's done flags have not been written yet, so New has to short-circuit the loop that
    // reads them.
    bool Stale = New;
    for (int32_t B = 0; B < Bitmaps && !Stale; ++B)
        Stale = Cached->Done[B] == 0;
    if (Stale)
        ComputeTexels(Model, Map, Cached->Texels, Cached->Done);
    CopyRows(Cached->Texels, Map, Destination, Pitch);
    // Unlocked only after the copy, which still reads the item's memory.
    Item->Unlock();
    return true;
}
