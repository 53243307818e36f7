/*
 * Builds rain as textured quads placed around the camera inside a box. The volume creates a
 * transient primitive that points back to it for bounds and holds the vertices. BuildSheets drives
 * the work: it takes the camera into local space, scales the box, walks two perpendicular families
 * of sheets outward from the camera and raises the vertex revision. The volumes share one random
 * table, which must be drawn before the walk. Recomputing the box drops the built sheets, so they
 * must be built again before they can be drawn.
 */
#include "engine/render/RainVolume.h"

#include "core/EngineError.h"
#include "core/Random.h"
#include "core/SerializeTypes.h"
#include "core/math/Matrix.h"
#include "engine/maps/StoredProperties.h"
#include "engine/render/RenderResource.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(UERainPrimitive)
MG_IMPLEMENT_CLASS(AERainVolume)

namespace
{
// The initializer sets just the first entry to -1 and the rest to 0. The draws lie in [0, 1), so
// -1 cannot come up as a drawn value and is a usable mark for an unset table.
float GRainRandom[16] = {-1.0f};

// Bytes a stored vertex takes (three floats, four colour bytes, two floats),
// and a stored index.
constexpr int64_t StoredRainVertexBytes = 24;
constexpr int64_t StoredRainIndexBytes = 2;

float Axis(const FVector& V, int32_t A)
{
    return A == 0 ? V.X : (A == 1 ? V.Y : V.Z);
}

// A point with the given coordinates on the sheet axis A and the span axis B.
FVector Point(int32_t A, float OnA, float OnB, float Z)
{
    // For A = 1 the two coordinates swap places, which lets one walk serve both families.
    return A == 0 ? FVector(OnA, OnB, Z) : FVector(OnB, OnA, Z);
}

// One family of sheets: perpendicular to local axis A (0: x, 1: y), spanning
// the box along the other axis. Mirror picks the random entries from the
// end of the table (the second family).
void BuildFamily(const FRainSheetInput& In, const float Random[16], int32_t A, bool Mirror, float Spacing,
                 TArray<FRainVertex>& Out)
{
    // The other horizontal axis: 1 for A = 0, and 0 for A = 1.
    const int32_t B = 1 - A;
    const FBox& Box = In.Box;
    const float W = In.SheetWidth;
    // Up and Down are at most 0.5 for a unit view direction, and at most one of them is above 0,
    // so a sheet leans at its top or at its bottom but never at both.
    const float Up = std::max(In.ViewDir.Z, 0.0f) * 0.5f;
    const float Down = std::max(-In.ViewDir.Z, 0.0f) * 0.5f;
    // Texture repeats across the sheet: a span of 512 with a texture scale of 256 gives 2.
    const float UScale = (Axis(Box.Max, B) - Axis(Box.Min, B)) / In.TextureScale;
    const float VScale = (Box.Max.Z - Box.Min.Z) / In.TextureScale;
    const float MinA = Axis(Box.Min, A);
    const float MaxA = Axis(Box.Max, A);
    const float CameraA = Axis(In.Camera, A);
    // Half a sheet width of slack lets the first sheet land on the near wall when the camera is
    // outside. With a box from 0 to 1000, a width of 100 and the camera at -500, Start is -50 and
    // the first front sheet stands at 0.
    const float Start = std::clamp(CameraA, MinA - W * 0.5f, MaxA + W * 0.5f);

    for (int32_t K = 0; K < MaxRainSheetSteps; ++K)
    {
        const float Offset = W * 0.5f + float(K) * Spacing;
        // Opacity falls linearly with the distance from Start. With a fade distance of 1000,
        // opacity 0.5, width 100 and spacing 80, step 0 has offset 50 and alpha 0.475, so Level is
        // 121; step 12 has offset 1010 and clamps to 0.
        const float Alpha = std::clamp((In.FadeDistance - Offset) / In.FadeDistance * In.RainOpacity, 0.0f, 1.0f);
        const auto Level = uint8_t(Alpha * 255.0f);
        const FColor Color(Level, Level, Level, 255);
        // Steps take the table in pairs and repeat after 8 steps. Step 0 reads entries 0 and 1, or
        // 15 and 0 when mirrored; step 1 reads 2 and 3, or 13 and 14. The modulo on the mirrored
        // index keeps slot 0 from reading entry 16.
        const int32_t Slot = (2 * K) % 16;
        const float R0 = Mirror ? Random[15 - Slot] : Random[Slot];
        const float R1 = Mirror ? Random[(16 - Slot) % 16] : Random[Slot + 1];
        bool Emitted = false;
        for (int32_t Side = 0; Side < 2; ++Side)
        {
            const bool Front = Side == 0;
            const float X = Front ? Start + Offset : Start - Offset;
            // The view range is measured from the real camera, not from the clamped Start, so a
            // camera far outside the box may get no sheets.
            if (X < MinA || X > MaxA || Level == 0 || std::fabs(X - CameraA) > In.RainViewRange)
                continue;
            // The edge leans towards the camera and stops at the box wall. With Up at 0.4 and a
            // width of 100, a front sheet at 300 has its top at 260, and a back sheet at 100 has
            // its top at 140.
            const float Top = Front ? std::max(X - Up * W, MinA) : std::min(X + Up * W, MaxA);
            const float Bottom = Front ? std::max(X - Down * W, MinA) : std::min(X + Down * W, MaxA);
            const FRainVertex V0{Point(A, Top, Axis(Box.Min, B), Box.Max.Z), Color, R0, R1};
            const FRainVertex V1{Point(A, Top, Axis(Box.Max, B), Box.Max.Z), Color, R0 + UScale, R1};
            const FRainVertex V2{Point(A, Bottom, Axis(Box.Min, B), Box.Min.Z), Color, R0, R1 + VScale};
            const FRainVertex V3{Point(A, Bottom, Axis(Box.Max, B), Box.Min.Z), Color, R0 + UScale, R1 + VScale};
            // Two triangles that share the V1 to V2 diagonal, written out in full because the
            // sheets use no index list.
            for (const FRainVertex* V : {&V0, &V1, &V2, &V3, &V2, &V1})
                Out.AddItem(*V);
            Emitted = true;
        }
        // Later steps lie farther out and are fainter, so once neither side gives a sheet no later
        // step can.
        if (!Emitted)
            break;
    }
}

// A loaded list count must fit the bytes left (each entry takes at least
// EntryBytes): else the loader's error, before anything is replaced.
void CheckStoredCount(FSerializer& Ar, int32_t Count, int64_t EntryBytes, const char16_t* What, UObject* Owner)
{
    if (!Ar.IsLoading())
        return;
    // A negative result skips the size test, leaving just the error and sign checks. With 100
    // bytes left, 4 vertices (96 bytes) pass and 5 (120 bytes) throw.
    const int64_t Left = ObjStream::BytesLeft(Ar);
    if (Ar.Error || Count < 0 || (Left >= 0 && int64_t(Count) * EntryBytes > Left))
        ThrowFormattedError(u"Rain primitive %s: %i %s cannot fit the %i bytes left", Owner->GetName(), Count, What,
                            int32_t(Left));
}

template <class TMember>
void DeclareFloat(UClass* Class, UObject* Defaults, const char16_t* Name, TMember AERainVolume::*Member)
{
    // The offset is measured on the defaults object, so the script property and the native member
    // share the same storage.
    DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member));
}

} // namespace

float* RainRandomTable()
{
    return GRainRandom;
}

void EnsureRainRandomTable()
{
    // Drawn once, so the offsets stay the same from one build to the next and the sheets' texture
    // does not jump.
    if (GRainRandom[0] != -1.0f)
        return;
    for (float& Entry : GRainRandom)
        Entry = RandomUnitFloat();
}

// The comparisons are negated so that a NaN scale or fade distance is refused too. Out is appended
// to, so the caller empties it first.
void BuildRainSheets(const FRainSheetInput& In, const float Random[16], TArray<FRainVertex>& Out)
{
    // A fade distance at or below 0 would divide by it (or fade nothing in).
    if (!(In.TextureScale > 0.0f) || !(In.FadeDistance > 0.0f))
        return;
    const float Spacing = In.SheetSpacing > 0.0f ? In.SheetSpacing : DefaultRainSheetSpacing;
    BuildFamily(In, Random, 0, false, Spacing, Out);
    BuildFamily(In, Random, 1, true, Spacing, Out);
}

// ---------------------------------------------------------------------------
// The primitive.

UERainPrimitive::UERainPrimitive() : VertexCacheId(MakeRenderCacheId(RCT_VertexStream))
{
}

// The order of reads and writes here is the stored layout; changing it breaks existing data. A
// walk that neither loads nor saves stops after the owner reference.
void UERainPrimitive::SerializeContents(FSerializer& Ar)
{
    UPrimitive::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, RainVolume);
    if (!Ar.IsLoading() && !Ar.IsSaving())
        return;

    int32_t IndexCount = RainIndices.Num();
    Ar << IndexCount;
    CheckStoredCount(Ar, IndexCount, StoredRainIndexBytes, u"indices", this);
    if (Ar.IsLoading())
    {
        RainIndices.Empty();
        // The list gets its full size before the reads, since the loop assigns by index. If an
        // error stops the loop, the remaining entries stay zero.
        RainIndices.AddZeroed(IndexCount);
    }
    for (int32_t I = 0; I < IndexCount && !Ar.Error; ++I)
        Ar << RainIndices[I];
    Ar << StoredValueA;

    int32_t VertexCount = RainVertices.Num();
    Ar << VertexCount;
    CheckStoredCount(Ar, VertexCount, StoredRainVertexBytes, u"vertices", this);
    if (Ar.IsLoading())
    {
        RainVertices.Empty();
        RainVertices.AddZeroed(VertexCount);
    }
    for (int32_t I = 0; I < VertexCount && !Ar.Error; ++I)
    {
        FRainVertex& V = RainVertices[I];
        Ar << V.Position.X << V.Position.Y << V.Position.Z;
        // Stored as R, G, B, A while memory holds B, G, R, A, so the vertex cannot be copied as
        // one block.
        Ar << V.Color.R << V.Color.G << V.Color.B << V.Color.A;
        Ar << V.U << V.V;
    }
    Ar << StoredValueB;
}

FBox UERainPrimitive::GetRenderBoundingBox(const AActor*)
{
    if (!RainVolume)
        return FBox();
    // RecomputeBox also empties this primitive's vertices and indices.
    if (!RainVolume->HasValidBox())
        RainVolume->RecomputeBox();
    return RainVolume->CachedBox;
}

// ---------------------------------------------------------------------------
// The volume.

AERainVolume::AERainVolume()
{
    SetDrawType(RainVolumeDrawType);
}

void AERainVolume::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // This check must come before the static_cast below, which does not test the type itself.
    if (!Defaults->IsA(StaticClass()))
        return;
    static_cast<AERainVolume*>(Defaults)->SetDrawType(RainVolumeDrawType);
    // The X, Y and Z offsets of 0, 4 and 8 must match the layout of FVector.
    if (UStruct* Vector =
            MakeStoredStruct(Class, u"RainVector", int32_t(sizeof(FVector)), {{u"X", 0}, {u"Y", 4}, {u"Z", 8}}, true))
        DeclareStruct(Class, u"RainExtent", NativeMemberOffset(Defaults, &AERainVolume::RainExtent), Vector);
    DeclareFloat(Class, Defaults, u"FadeDistance", &AERainVolume::FadeDistance);
    DeclareFloat(Class, Defaults, u"RainOpacity", &AERainVolume::RainOpacity);
    DeclareFloat(Class, Defaults, u"SheetWidth", &AERainVolume::SheetWidth);
    DeclareFloat(Class, Defaults, u"RainViewRange", &AERainVolume::RainViewRange);
    DeclareFloat(Class, Defaults, u"SheetSpacing", &AERainVolume::SheetSpacing);
    DeclareProperty<UObjectProperty>(Class, u"RainTexture", NativeMemberOffset(Defaults, &AERainVolume::RainTexture));
    DeclareFloat(Class, Defaults, u"TextureScale", &AERainVolume::TextureScale);
    DeclareProperty<UByteProperty>(Class, u"RainFlags", NativeMemberOffset(Defaults, &AERainVolume::RainFlags));
    if (auto* Primitive = DeclareProperty<UObjectProperty>(
            Class, u"RainPrimitive", NativeMemberOffset(Defaults, &AERainVolume::RainPrimitive), PropTransient))
        Primitive->ObjectClass = UERainPrimitive::StaticClass();
}

void AERainVolume::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // The primitive is made again after every load and never stored: only
    // the collector's walk sees it.
    if (!Ar.IsLoading() && !Ar.IsSaving())
        ObjStream::TypedRef(Ar, RainPrimitive);
}

void AERainVolume::AfterLoad()
{
    AActor::AfterLoad();
    // The primitive is not stored, so a loaded volume has to make its own here.
    EnsurePrimitive();
}

void AERainVolume::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex)
{
    AActor::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    EnsurePrimitive();
    // Rewrites exactly 0 and leaves a negative spacing as entered; BuildRainSheets then uses the
    // default for it.
    if (SheetSpacing == 0.0f)
        SheetSpacing = DefaultRainSheetSpacing;
}

UPrimitive* AERainVolume::GetPrimitive()
{
    return RainPrimitive;
}

void AERainVolume::EnsurePrimitive()
{
    // The class default object gets no primitive, though its box is still recomputed below.
    if (!RainPrimitive && GetClass() && GetClass()->GetDefaultObject() != this)
    {
        RainPrimitive =
            Cast<UERainPrimitive>(UObject::MakeObject(UERainPrimitive::StaticClass(), this, FName(), OF_Transient));
        // Without this back reference the primitive answers a default box.
        if (RainPrimitive)
            RainPrimitive->RainVolume = this;
    }
    RecomputeBox();
}

void AERainVolume::RecomputeBox()
{
    // The origin is at the centre of the floor: an extent of (500, 400, 300) spans -500 to 500,
    // -400 to 400 and 0 to 300, so Z is the full height and not half of it.
    CachedBox = FBox(FVector(-RainExtent.X, -RainExtent.Y, 0.0f), RainExtent);
    if (RainPrimitive)
    {
        RainPrimitive->RainVertices.Empty();
        RainPrimitive->RainIndices.Empty();
    }
}

bool AERainVolume::ContainsPointInLocalBox(const FVector& WorldPoint)
{
    if (!RainPrimitive)
        return false;
    // Goes through the primitive so that an unset box is computed first.
    const FBox Box = RainPrimitive->GetRenderBoundingBox(this);
    FMatrix WorldToLocal;
    BuildWorldToLocal(this, WorldToLocal);
    const FVector P = WorldToLocal.TransformPoint(WorldPoint);
    return P.X >= Box.Min.X && P.X <= Box.Max.X && P.Y >= Box.Min.Y && P.Y <= Box.Max.Y && P.Z >= Box.Min.Z &&
           P.Z <= Box.Max.Z;
}

FRainSheetInput AERainVolume::SheetInput(const FVector& CameraWorld, const FVector& ViewDirWorld)
{
    if (!HasValidBox())
        RecomputeBox();
    FMatrix WorldToLocal;
    BuildWorldToLocal(this, WorldToLocal);
    FRainSheetInput In;
    In.Camera = WorldToLocal.TransformPoint(CameraWorld);
    // Transforming two points and subtracting cancels the translation, leaving a pure direction.
    In.ViewDir = WorldToLocal.TransformPoint(CameraWorld + ViewDirWorld) - In.Camera;
    const FVector Scale = msDisplay.DrawScale3D * msDisplay.DrawScale;
    // The cached box stays unscaled, so the scale is applied to this copy: an X extent of 500 at a
    // scale of 2 gives -1000 to 1000.
    In.Box = FBox(FVector(CachedBox.Min.X * Scale.X, CachedBox.Min.Y * Scale.Y, CachedBox.Min.Z * Scale.Z),
                  FVector(CachedBox.Max.X * Scale.X, CachedBox.Max.Y * Scale.Y, CachedBox.Max.Z * Scale.Z));
    In.SheetWidth = SheetWidth;
    In.SheetSpacing = SheetSpacing;
    In.FadeDistance = FadeDistance;
    In.RainOpacity = RainOpacity;
    In.RainViewRange = RainViewRange;
    In.TextureScale = TextureScale;
    return In;
}

bool AERainVolume::BuildSheets(const FVector& CameraWorld, const FVector& ViewDirWorld)
{
    // On this early exit the earlier vertices and the revision stay as they were, so callers must
    // go by the result and not by the vertex count.
    if (!RainPrimitive || !RainTexture || !(TextureScale > 0.0f))
        return false;
    RainPrimitive->RainVertices.Empty();
    EnsureRainRandomTable();
    BuildRainSheets(SheetInput(CameraWorld, ViewDirWorld), RainRandomTable(), RainPrimitive->RainVertices);
    // Raised even when no sheet came out, because the old vertices are gone by then.
    ++RainPrimitive->VertexRevision;
    return RainPrimitive->RainVertices.Num() > 0;
}
