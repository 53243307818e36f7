// The map source's projectors.

#include "tools/mapbuild/MapProjectors.h"

#include "core/Names.h"
#include "engine/Projector.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Package.h"
#include "render_base/materials/Texture.h"
#include "tools/mapbuild/ToolText.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
// Reads a number within Low .. High and refuses one with a fraction: 90.5 fails because its floor
// is 90. Out is written only on success. The widest range asked for here ends at 1000000, where a
// float still holds each whole number exactly.
bool ReadWhole(const std::string& Text, float Low, float High, int& Out)
{
    float Number = 0.0f;
    if (!tooltext::ReadNumberIn(Text, Low, High, Number) || Number != std::floor(Number))
        return false;
    Out = int(Number);
    return true;
}

// A power of two has a single bit set, so 64 & 63 is 0 while 96 & 95 is 64. Zero would pass the
// bit test, hence the check above 0.
bool IsPowerOfTwo(int Value)
{
    return Value > 0 && (Value & (Value - 1)) == 0;
}

// MakeImage names the texture with this and ApplyMapProjectors tests the same name against the
// placed actors, so both must go through here.
std::string ImageName(const FMapProjector& Projector)
{
    return Projector.Actor + "Image";
}

UTexture* MakeImage(const FMapProjector& Projector, UPackage* Package)
{
    auto* Texture = static_cast<UTexture*>(UObject::CreateAndConstruct(
        UTexture::StaticClass(), Package, FName(*FString(tooltext::Wide(ImageName(Projector)).c_str())), OF_Public));
    if (!Texture)
        return nullptr;
    // Bits ends as the exponent of the size, 6 for 64 texels. ParseProjectorStatement lets in only
    // powers of two; another size would be rounded up.
    uint8_t Bits = 0;
    while ((1 << Bits) < Projector.ImageSize)
        ++Bits;
    Texture->Format = TextureFormat_RGBA8;
    Texture->USize = Texture->VSize = Projector.ImageSize;
    Texture->UBits = Texture->VBits = Bits;
    FMipRecord Mip;
    Mip.USize = Mip.VSize = Projector.ImageSize;
    Mip.UBits = Mip.VBits = Bits;
    for (uint8_t Byte : BuildProjectorImage(Projector.ImageSize, Projector.Color))
        Mip.Data.AddItem(Byte);
    Texture->Mips.AddItem(Mip);
    return Texture;
}
} // namespace

// Settings gather in a local record that joins Out.Projectors only once the whole line has passed.
// ParseMapSource ignores the returned bool, so each failure has to fill Why.
bool ParseProjectorStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    std::istringstream Line(Rest);
    FMapProjector Projector;
    if (!ReadPlacedActorWord(Line, Out, "projector", Projector.Actor, Why))
        return false;
    if (std::any_of(Out.Projectors.begin(), Out.Projectors.end(),
                    [&](const FMapProjector& P) { return P.Actor == Projector.Actor; }))
    {
        Why = "projector '" + Projector.Actor + "' is given twice";
        return false;
    }
    std::string Word;
    while (Line >> Word)
    {
        std::string Key;
        std::string Value;
        tooltext::SplitSetting(Word, Key, Value);
        int Number = 0;
        // A known key with a bad value falls through to the last branch: image=48 is in range but
        // no power of two, so it ends in the error. The branches that only continue have already
        // stored their value.
        if (Key == "flags" && ReadWhole(Value, 0, 16383, Number))
            Projector.Flags = uint32_t(Number);
        else if (Key == "fov" && ReadWhole(Value, 0, 179, Projector.Fov))
            continue;
        else if (Key == "trace" && ReadWhole(Value, 1, 1e6f, Projector.TraceDistance))
            continue;
        else if (Key == "blend" && ReadWhole(Value, 0, 255, Projector.BlendKind))
            continue;
        else if (Key == "tag" && !Value.empty())
            Projector.Tag = Value;
        else if (Key == "image" && ReadWhole(Value, 8, 256, Number) && IsPowerOfTwo(Number))
            Projector.ImageSize = Number;
        else if (Key == "color" && tooltext::ReadByteColor(Value, Projector.Color))
            continue;
        else
        {
            Why = "projector: '" + Word +
                  "' is no flags (0 .. 16383), fov (0 .. 179), trace (a whole number from 1), blend (0 .. 255), tag, "
                  "image (a power of two 8 .. 256) or color (r,g,b)";
            return false;
        }
    }
    Out.Projectors.push_back(Projector);
    return true;
}

std::vector<uint8_t> BuildProjectorImage(int Size, const std::array<int, 3>& Color)
{
    std::vector<uint8_t> Texels(size_t(Size) * size_t(Size) * 4, 0);
    const float Half = 0.5f * float(Size);
    // In texels of a 64-texel image, scaled: a ring of radius 24 and width 4,
    // a cross of bars 3 wide reaching to the ring.
    const float Scale = float(Size) / 64.0f;
    // A small image keeps its lines at least a texel wide.
    const float HalfTexel = 0.5f / Scale;
    // At size 8 Scale is 0.125 and HalfTexel 4, and the texel centres nearest the middle lie 4
    // away from it; bars reaching only 1.5 would miss them and the cross would vanish.
    const float Bar = std::max(1.5f, HalfTexel);
    for (int Y = 1; Y < Size - 1; ++Y)
        for (int X = 1; X < Size - 1; ++X)
        {
            // Measured from the texel's centre and divided by Scale, so the same radii serve each
            // image size.
            const float DX = (float(X) + 0.5f - Half) / Scale;
            const float DY = (float(Y) + 0.5f - Half) / Scale;
            const float Radius = std::sqrt(DX * DX + DY * DY);
            const bool Ring = std::fabs(Radius - 24.0f) <= std::max(2.0f, HalfTexel);
            const bool Cross = Radius <= 22.0f && (std::fabs(DX) <= Bar || std::fabs(DY) <= Bar);
            if (!Ring && !Cross)
                continue;
            uint8_t* Texel = &Texels[(size_t(Y) * size_t(Size) + size_t(X)) * 4];
            Texel[0] = uint8_t(Color[0]);
            Texel[1] = uint8_t(Color[1]);
            Texel[2] = uint8_t(Color[2]);
            Texel[3] = 255;
        }
    return Texels;
}

// Works through the projectors in order and stops at the first failure; those before it keep their
// new settings and images.
bool ApplyMapProjectors(const FMapSource& Source, UPackage* Package, const std::map<std::string, AActor*>& Placements,
                        std::string& Error)
{
    for (const FMapProjector& Placed : Source.Projectors)
    {
        const auto Found = Placements.find(Placed.Actor);
        auto* Projector = Found != Placements.end() ? Cast<AProjector>(Found->second) : nullptr;
        if (!Projector)
        {
            Error = "projector: actor '" + Placed.Actor + "' is no placed projector";
            return false;
        }
        // Tested before MakeImage, so a clash is reported without a new texture being left in the
        // package.
        if (Placements.count(ImageName(Placed)))
        {
            Error = "projector: the image name '" + ImageName(Placed) + "' is taken by an actor";
            return false;
        }
        UTexture* Image = MakeImage(Placed, Package);
        if (!Image)
        {
            Error = "projector: the image of '" + Placed.Actor + "' could not be made";
            return false;
        }
        Projector->MaterialSet.ProjectedMaterial = Image;
        // The image is thrown at its own size: the frustum scales with it.
        Projector->msDisplay.DrawScale = 1.0f;
        Projector->ProjectorFlags = Placed.Flags;
        Projector->FOV = Placed.Fov;
        Projector->MaxTraceDistance = Placed.TraceDistance;
        Projector->BlendKind = uint8_t(Placed.BlendKind);
        // A statement without a tag leaves Tag empty, which becomes the default FName instead of a
        // name made from empty text.
        Projector->ProjectTag = Placed.Tag.empty() ? FName() : FName(tooltext::Wide(Placed.Tag).c_str(), FNAME_Add);
    }
    return true;
}
