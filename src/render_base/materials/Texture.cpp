// Texture loading steps and the bitmap animation.

#include "render_base/materials/Texture.h"

#include "object/objects/Class.h"
#include "platform/win32/Clock.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/SharedObjects.h"
#include "render_base/resources/RenderResource.h"

#include <algorithm>
#include <cmath>

// Prepares loaded textures for drawing and answers which material a bitmap shows at a given time.
// AfterLoad settles size and format first, because the palette, clamp and small-mip steps depend
// on them or on the mips. A bitmap animation picks a frame by its curve and passes the question on
// to that frame, so animations can nest. Render resources are found separately, through a maker
// function that can be installed at run time.
MG_IMPLEMENT_CLASS(UBitmapMaterial)
MG_IMPLEMENT_CLASS(UPalette)
MG_IMPLEMENT_CLASS(UTexture)
MG_IMPLEMENT_CLASS(UBitmapAnimation)

namespace
{
// The material base's placeholder, from the class defaults of Material.
UMaterial* DefaultPlaceholder()
{
    UObject* Defaults = UMaterial::StaticClass()->GetDefaultObject();
    return Defaults ? static_cast<UMaterial*>(Defaults)->PlaceholderMaterial : nullptr;
}

UMaterial* CurrentBitmapOf(UMaterial* Material, float Time, float Param)
{
    if (UBitmapMaterial* Bitmap = Cast<UBitmapMaterial>(Material))
        return Bitmap->GetCurrentBitmap(Time, Param);
    return Material;
}

// A grey ramp of Count entries with zero alpha.
UPalette* MakeGreyPalette(UObject* Outer, int32_t Count)
{
    auto* Palette = static_cast<UPalette*>(UObject::MakeObject(UPalette::StaticClass(), Outer, FName(), 0));
    if (!Palette)
        return nullptr;
    UObject::RunNativeConstructor(Palette);
    for (int32_t I = 0; I < Count; ++I)
        Palette->Colors.AddItem(FColor(uint8_t(I), uint8_t(I), uint8_t(I), 0));
    return Palette;
}
} // namespace

namespace
{
FBitmapResourceMaker GBitmapResourceMaker = nullptr;
}

void SetBitmapResourceMaker(FBitmapResourceMaker Maker)
{
    GBitmapResourceMaker = Maker;
}

FTextureResource* BitmapRenderResource(UBitmapMaterial* Bitmap)
{
    if (!Bitmap)
        return nullptr;
    // An installed maker answers for every bitmap, textures included. The fallback below creates
    // nothing and gives null for other kinds of bitmap.
    if (GBitmapResourceMaker)
        return GBitmapResourceMaker(Bitmap);
    UTexture* Texture = Cast<UTexture>(Bitmap);
    return Texture ? Texture->RenderInterface : nullptr;
}

UMaterial* UBitmapMaterial::GetCurrentBitmap(float, float)
{
    return this;
}

// ---------------------------------------------------------------------------
// Textures.

int32_t FindSmallMipIndex(const TArray<FMipRecord>& Mips)
{
    // Relies on the mips being ordered largest first. Square mips of 256, 128, 64 and 32 give
    // index 3; mips of 512x32, 256x16 and 128x8 give index 2, the first one narrower than 256.
    for (int32_t I = 0; I < Mips.Num(); ++I)
        if (Mips[I].USize < 64 || (Mips[I].VSize < 64 && Mips[I].USize < 256))
            return I;
    return Mips.Num() - 1;
}

UTexture::~UTexture()
{
    // The tear-down must run here, while this class's members still exist; a base destructor would
    // run after they are gone.
    TearDownOnceInDestructor();
    delete RenderInterface;
    RenderInterface = nullptr;
    Mips.Empty();
}

void UTexture::AfterLoad()
{
    UBitmapMaterial::AfterLoad();
    // A package whose bitmap values were not stored (no script class gave
    // them) leaves the size unset: it comes from the first mip, and a first
    // mip of four bytes a texel is true colour.
    if (USize <= 0 && VSize <= 0 && Mips.Num() > 0 && Mips[0].USize > 0 && Mips[0].VSize > 0)
    {
        const FMipRecord& First = Mips[0];
        USize = First.USize;
        VSize = First.VSize;
        UBits = First.UBits;
        VBits = First.VBits;
        // A 64x64 first mip with 16384 bytes (64 * 64 * 4) becomes RGBA8, while one with 4096
        // bytes stays P8. The product is taken in 64 bits so that large sizes do not overflow.
        if (Format == TextureFormat_P8 && int64_t(First.Data.Num()) == int64_t(USize) * VSize * 4)
            Format = TextureFormat_RGBA8;
    }
    // Comes after the format correction, so a texture just recognised as true colour gets no grey
    // palette made for it.
    if (!Palette && (Format == TextureFormat_P4 || Format == TextureFormat_P8))
        Palette = MakeGreyPalette(GetOuter(), Format == TextureFormat_P4 ? 16 : 256);
    if (Format != TextureFormat_P4 && Format != TextureFormat_P8)
        Palette = nullptr;
    // The inner max keeps the upper bound at 0 or more, since std::clamp is undefined when its
    // bounds are reversed.
    ClampU = std::clamp(ClampU, 0, std::max(USize, 0));
    ClampV = std::clamp(ClampV, 0, std::max(VSize, 0));
    SmallMipIndex = FindSmallMipIndex(Mips);
    AnimationAccumulator = 0.0f;
    LoadTime = double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

UMaterial* UTexture::GetCurrentBitmap(float, float)
{
    // Frame-by-frame texture animation belongs to the texture formats; a
    // texture shows its current frame, or itself.
    return AnimationFrame ? AnimationFrame : this;
}

// ---------------------------------------------------------------------------
// Bitmap animation.

void UBitmapAnimation::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2,
                                             int32_t ElementIndex)
{
    UBitmapMaterial::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    // A self-reference is nulled rather than taken out, so the other frames keep the indices the
    // curve selects them by.
    for (UMaterial*& Frame : Frames)
        if (Frame == this)
            Frame = nullptr;
    AnimationClock = 0.0;
}

bool UBitmapAnimation::HasNoReferenceCycle(FMaterialHistory& History)
{
    return CheckReferenceCycles(this, History, Frames.GetData(), Frames.Num());
}

int32_t UBitmapAnimation::GetWidth()
{
    return Frames.Num() && Frames[0] ? Frames[0]->GetWidth() : 0;
}

int32_t UBitmapAnimation::GetHeight()
{
    return Frames.Num() && Frames[0] ? Frames[0]->GetHeight() : 0;
}

UMaterial* UBitmapAnimation::GetCurrentBitmap(float Time, float Param)
{
    // Animations whose frames lead back to themselves end here instead of
    // asking each other without end.
    static int32_t Nesting = 0;
    // The destructor lowers the count on every return path. The count is shared by all animations,
    // so a ring of several is also stopped, at the seventeenth nested call.
    struct FNesting
    {
        FNesting() { ++Nesting; }
        ~FNesting() { --Nesting; }
    } Guard;
    UMaterial* Placeholder = PlaceholderMaterial ? PlaceholderMaterial : DefaultPlaceholder();
    if (Nesting > 16)
        return Placeholder;
    // These checks guard the steps below: Last() needs a segment, and the modulo needs at least
    // one frame.
    if (!FrameCurve || Frames.Num() == 0 || FrameCurve->Segments.Num() == 0)
        return Placeholder;
    const float Length = FrameCurve->Segments.Last().End.X;
    // The subtraction is done in double before narrowing, which keeps precision at large times.
    // With a length of 4, a time of 10 and a start of 1 give T = 1. A time before the start gives
    // a negative T or zero.
    const float T = std::fmod(float(double(Time) - StartTime), Length);
    float GridX = 0.0f, GridY = 0.0f;
    FrameCurve->GetPrecision(GridX, GridY);
    const float Value = FrameCurve->Evaluate(T, GridX, GridY);
    // Converting a NaN or a value outside the int32_t range is undefined, so such curve results
    // become 0 first.
    const int32_t V = std::isfinite(Value) && std::fabs(Value) < 2.0e9f ? int32_t(Value) : 0;
    // With four frames, a curve value of 6.7 is cut to 6 and picks frame 2. Values below 1 pick
    // frame 0.
    const int32_t Index = V <= 0 ? 0 : V % Frames.Num();
    UMaterial* Frame = Frames[Index] ? Frames[Index] : Placeholder;
    if (!Frame)
        return Placeholder;
    return CurrentBitmapOf(Frame, Time, Param);
}
