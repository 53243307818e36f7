// The stored form of textures and palettes.
//
// A texture's mips follow the bitmap's values: a compact count, then per mip
// its texels as a byte array preceded by the absolute stream position just
// past it, its width and height (32-bit) and its bit counts (bytes). The
// texels are read at once. A loaded mip list is checked before anything
// uses it; a damaged one is refused whole (the stream's error set, a warning
// naming the fault, no mips kept).

#include "render_base/materials/Texture.h"

#include "core/CompactIndex.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "core/StringFormat.h"
#include "object/objects/ObjectLog.h"
#include "platform/win32/Clock.h"

#include <cstring>

namespace
{
// Bytes a stored mip takes at the least: end position, count, sizes, bits.
constexpr int64_t SmallestStoredMip = 4 + 1 + 4 + 4 + 1 + 1;

// Transfers the texels behind the position just past them; false when a
// loaded position does not match where the texels end.
bool TransferMipData(FSerializer& Ar, TArray<uint8_t>& Data)
{
    if (Ar.IsLoading())
    {
        int32_t End = 0;
        Ar << End << Data;
        return Ar.Error || Ar.GetPosition() < 0 || End == Ar.GetPosition();
    }
    const int32_t Start = Ar.GetPosition();
    int32_t End = 0;
    Ar << End << Data;
    End = Ar.GetPosition();
    if (Start >= 0 && End >= 0)
    {
        Ar.SetPosition(Start);
        Ar << End;
        Ar.SetPosition(End);
    }
    return true;
}

// The first fault of a loaded mip, or null.
const char16_t* MipFault(const FMipRecord& Mip)
{
    if (Mip.USize < 0 || Mip.VSize < 0 || Mip.USize > (1 << TextureMaxMipBits) || Mip.VSize > (1 << TextureMaxMipBits))
        return u"a mip's size is out of range";
    if (Mip.UBits > TextureMaxMipBits || Mip.VBits > TextureMaxMipBits)
        return u"a mip's bit count is out of range";
    return nullptr;
}
} // namespace

UTexture::UTexture()
{
    DefaultColors[0] = FColor(0x40, 0x80, 0x40, 0);
    DefaultColors[1] = FColor(255, 255, 255, 255);
    CreationTime = float(double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency));
}

void UTexture::SerializeContents(FSerializer& Ar)
{
    UBitmapMaterial::SerializeContents(Ar);
    const bool Stored = Ar.IsLoading() || Ar.IsSaving();
    const bool MadeInMemory = (TextureFlags & TextureFlag_MadeInMemory) != 0;
    if (Stored && MadeInMemory)
        for (FMipRecord& Mip : Mips)
            Mip.Data.Empty();

    int32_t Count = Mips.Num();
    SerializeCompactIndex(Ar, Count);
    FString Fault;
    if (Ar.IsLoading())
    {
        Mips.Empty();
        const int64_t Left = StreamBytesLeft(Ar);
        if (Ar.Error)
            Fault = u"the stream is damaged or ends early";
        else if (Count < 0 || Count > TextureMaxStoredMips)
            Fault = FString::FromFormat(u"it lists %i mips (at most %i)", Count, TextureMaxStoredMips);
        else if (Left >= 0 && Count * SmallestStoredMip > Left)
            Fault = u"the stream ends before its mips";
        else if (Count > 0)
            Mips.AddZeroed(Count);
    }
    for (int32_t I = 0; I < Mips.Num() && !Fault.Num(); ++I)
    {
        FMipRecord& Mip = Mips[I];
        if (!TransferMipData(Ar, Mip.Data))
            Fault = u"a mip's end position does not match its texels";
        Ar << Mip.USize << Mip.VSize << Mip.UBits << Mip.VBits;
        if (!Ar.IsLoading() || Fault.Num())
            continue;
        if (Ar.Error)
            Fault = u"the stream is damaged or ends early";
        else if (const char16_t* Bad = MipFault(Mip))
            Fault = Bad;
    }
    if (Fault.Num())
    {
        char16_t Path[512];
        ObjectWarning(NAME_Warning, u"Texture %s refused: %s", WritePathName(nullptr, Path, 512), *Fault);
        Ar.Error = 1;
        Mips.Empty();
        return;
    }

    if (Stored && MadeInMemory)
        for (FMipRecord& Mip : Mips)
        {
            Mip.Data.Empty();
            const int64_t Bytes = int64_t(Mip.USize) * Mip.VSize;
            if (Bytes > 0)
                Mip.Data.AddZeroed(int32_t(Bytes));
        }
}

void UPalette::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    Ar << Colors;
    if (Ar.IsLoading() && Ar.Version <= 65)
        for (FColor& Color : Colors)
            Color.A = 255;
    if (Ar.Version >= 163)
        Ar << PaletteWord;
}
