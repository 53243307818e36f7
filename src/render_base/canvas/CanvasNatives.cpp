// The script natives of the canvas, bound by their fixed native indices.

#include "render_base/canvas/CanvasNatives.h"

#include "render_base/canvas/Canvas.h"
#include "render_base/materials/Material.h"

#include <cstring>
#include <type_traits>

namespace
{
// The parameter block of a native, read in declaration order: each
// parameter at the next offset aligned for its kind (out parameters as
// pointers); a missing block reads as zero values. An omitted optional
// parameter (its bit in the optional bits) takes its default, which is also
// stored in the block.
class FCanvasParams
{
public:
    FCanvasParams(void* InBlock, uint32_t* InBits) : Block(static_cast<uint8_t*>(InBlock)), Bits(InBits) {}

    template <class T>
    T Get(int32_t Alignment = int32_t(alignof(T)))
    {
        T Value{};
        if (uint8_t* At = Next(int32_t(sizeof(T)), Alignment))
            std::memcpy(&Value, At, sizeof(T));
        return Value;
    }
    const char16_t* String()
    {
        uint8_t* At = Next(int32_t(sizeof(FString)), int32_t(alignof(FString)));
        return At ? reinterpret_cast<const FString*>(At)->CharsOrEmpty() : u"";
    }
    template <class T>
    T* Out()
    {
        uint8_t* At = Next(int32_t(sizeof(void*)), int32_t(alignof(void*)));
        T* Pointer = nullptr;
        if (At)
            std::memcpy(&Pointer, At, sizeof(Pointer));
        return Pointer;
    }
    template <class T>
    T Optional(T Default, int32_t Alignment = int32_t(alignof(T)))
    {
        const int32_t Index = ParameterIndex;
        uint8_t* At = Next(int32_t(sizeof(T)), Alignment);
        if (Bits && Index < 16 && (*Bits & (1u << Index)))
        {
            *Bits &= ~((1u << Index) | (0x10000u << Index));
            if (At)
                std::memcpy(At, &Default, sizeof(T));
            return Default;
        }
        if (Bits && Index < 16)
            *Bits &= ~(0x10000u << Index);
        T Value = Default;
        if (At)
            std::memcpy(&Value, At, sizeof(T));
        return Value;
    }
    void Skip(int32_t Size, int32_t Alignment) { Next(Size, Alignment); }

private:
    uint8_t* Next(int32_t Size, int32_t Alignment)
    {
        Offset = (Offset + Alignment - 1) / Alignment * Alignment;
        uint8_t* At = Block ? Block + Offset : nullptr;
        Offset += Size;
        ++ParameterIndex;
        return At;
    }

    uint8_t* Block;
    uint32_t* Bits;
    int32_t Offset = 0;
    int32_t ParameterIndex = 0;
};

UCanvas* CanvasOf(UObject* Object)
{
    return Cast<UCanvas>(Object);
}

UMaterial* MaterialParam(FCanvasParams& P)
{
    return Cast<UMaterial>(P.Get<UObject*>());
}

void WriteFloat(float* Out, float Value)
{
    if (Out)
        *Out = Value;
}
} // namespace

void UCanvasNatives::execStrLen(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const char16_t* Text = P.String();
    float* XL = P.Out<float>();
    float* YL = P.Out<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
    {
        float W = 0.0f, H = 0.0f;
        Canvas->MeasureWrappedText(Text, W, H);
        WriteFloat(XL, W);
        WriteFloat(YL, H);
    }
}

void UCanvasNatives::execDrawText(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const char16_t* Text = P.String();
    const bool CR = P.Optional<int32_t>(1) != 0;
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawTextChecked(Text, CR);
}

void UCanvasNatives::execDrawTextTRC(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const char16_t* Text = P.String();
    const bool CR = P.Optional<int32_t>(1) != 0;
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawTextTRC(Text, CR);
}

void UCanvasNatives::execDrawTextStretched(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const char16_t* Text = P.String();
    const float ScaleX = P.Get<float>();
    const float ScaleY = P.Get<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawTextStretched(Text, ScaleX, ScaleY);
}

void UCanvasNatives::execDrawTile(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    UMaterial* Material = MaterialParam(P);
    float F[6];
    for (float& Value : F)
        Value = P.Get<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawTile(Material, F[0], F[1], F[2], F[3], F[4], F[5]);
}

void UCanvasNatives::execDrawTileClipped(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    UMaterial* Material = MaterialParam(P);
    float F[6];
    for (float& Value : F)
        Value = P.Get<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawTileClipped(Material, F[0], F[1], F[2], F[3], F[4], F[5]);
}

void UCanvasNatives::execDrawTextClipped(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const char16_t* Text = P.String();
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawTextClipped(Text);
}

void UCanvasNatives::execTextSize(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const char16_t* Text = P.String();
    float* XL = P.Out<float>();
    float* YL = P.Out<float>();
    float W = 0.0f, H = 0.0f;
    if (UCanvas* Canvas = CanvasOf(Object); Canvas && Canvas->TextSize(Text, W, H))
    {
        WriteFloat(XL, W);
        WriteFloat(YL, H);
    }
}

void UCanvasNatives::execDrawPortal(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const int32_t X = P.Get<int32_t>();
    const int32_t Y = P.Get<int32_t>();
    const int32_t XL = P.Get<int32_t>();
    const int32_t YL = P.Get<int32_t>();
    UObject* Camera = P.Get<UObject*>();
    P.Skip(12, 4); // two parameters of three words the native does not read
    P.Skip(12, 4);
    const int32_t FieldOfView = P.Optional<int32_t>(90);
    P.Optional<int32_t>(1);
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawPortal(X, Y, XL, YL, Camera, FieldOfView);
}

void UCanvasNatives::execWrapStringToArray(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const char16_t* Text = P.String();
    TArray<FString>* Lines = P.Out<TArray<FString>>();
    const float Width = P.Get<float>();
    // An omitted break text reads as "|".
    const bool Omitted = Bits && (*Bits & (1u << 3));
    if (Bits)
        *Bits &= ~((1u << 3) | (0x10000u << 3));
    const char16_t* BreakText = P.String();
    const char16_t BreakChar = Omitted ? u'|' : BreakText[0];
    if (UCanvas* Canvas = CanvasOf(Object); Canvas && Lines)
        Canvas->WrapTextToLines(Text, *Lines, Width, Canvas->Font, BreakChar);
}

void UCanvasNatives::execDrawTileStretchedScreenPercentUV(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    UMaterial* Material = MaterialParam(P);
    float F[8];
    for (float& Value : F)
        Value = P.Get<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawTileStretchedScreenPercentUV(Material, F[0], F[1], F[2], F[3], F[4], F[5], F[6], F[7]);
}

void UCanvasNatives::execDrawTextJustified(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const char16_t* Text = P.String();
    const uint8_t Justification = P.Get<uint8_t>();
    float F[4];
    for (float& Value : F)
        Value = P.Get<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawJustifiedText(Justification, F[0], F[1], F[2], F[3], Text);
}

void UCanvasNatives::execSetDrawColor(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const uint8_t R = P.Get<uint8_t>();
    const uint8_t G = P.Get<uint8_t>();
    const uint8_t B = P.Get<uint8_t>();
    const uint8_t A = P.Optional<uint8_t>(0);
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawColor = FColor(R, G, B, A == 0 ? 255 : A);
}

void UCanvasNatives::execMakeColor(UObject*, void* Params, void* Result, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const uint8_t R = P.Get<uint8_t>();
    const uint8_t G = P.Get<uint8_t>();
    const uint8_t B = P.Get<uint8_t>();
    // An omitted alpha stays 0 (unlike SetDrawColor).
    const uint8_t A = P.Optional<uint8_t>(0);
    const FColor Color(R, G, B, A);
    if (Result)
        std::memcpy(Result, &Color, sizeof(Color));
}

void UCanvasNatives::execReset(UObject* Object, void*, void*, uint32_t*)
{
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->Reset();
}

void UCanvasNatives::execSetPos(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const float X = P.Get<float>();
    const float Y = P.Get<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
    {
        Canvas->PenX = X;
        Canvas->PenY = Y;
    }
}

void UCanvasNatives::execSetOrigin(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const float X = P.Get<float>();
    const float Y = P.Get<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
    {
        Canvas->OriginX = X;
        Canvas->OriginY = Y;
    }
}

void UCanvasNatives::execSetClip(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const float X = P.Get<float>();
    const float Y = P.Get<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
    {
        Canvas->ClipWidth = X;
        Canvas->ClipHeight = Y;
    }
}

namespace
{
const FNativeFunctionRow CanvasNativeRows[] = {
    {1040, &UCanvasNatives::execDrawTextStretched, u"UCanvas", u"execDrawTextStretched"},
    {1230, &UCanvasNatives::execStrLen, u"UCanvas", u"execStrLen"},
    {1231, &UCanvasNatives::execDrawText, u"UCanvas", u"execDrawText"},
    {1232, &UCanvasNatives::execDrawTile, u"UCanvas", u"execDrawTile"},
    {1235, &UCanvasNatives::execDrawTileClipped, u"UCanvas", u"execDrawTileClipped"},
    {1236, &UCanvasNatives::execDrawTextClipped, u"UCanvas", u"execDrawTextClipped"},
    {1237, &UCanvasNatives::execTextSize, u"UCanvas", u"execTextSize"},
    {1238, &UCanvasNatives::execDrawPortal, u"UCanvas", u"execDrawPortal"},
    {1244, &UCanvasNatives::execWrapStringToArray, u"UCanvas", u"execWrapStringToArray"},
    {1245, &UCanvasNatives::execDrawTileStretchedScreenPercentUV, u"UCanvas",
     u"execDrawTileStretchedScreenPercentUV"},
    {1246, &UCanvasNatives::execDrawTextJustified, u"UCanvas", u"execDrawTextJustified"},
    {1247, &UCanvasNatives::execSetDrawColor, u"UCanvas", u"execSetDrawColor"},
    {1248, &UCanvasNatives::execMakeColor, u"UCanvas", u"execMakeColor"},
    {1678, &UCanvasNatives::execDrawTextTRC, u"UCanvas", u"execDrawTextTRC"},
    {3082, &UCanvasNatives::execReset, u"UCanvas", u"execReset"},
    {3083, &UCanvasNatives::execSetPos, u"UCanvas", u"execSetPos"},
    {3084, &UCanvasNatives::execSetOrigin, u"UCanvas", u"execSetOrigin"},
    {3085, &UCanvasNatives::execSetClip, u"UCanvas", u"execSetClip"},
};
} // namespace

const FNativeFunctionRow* GetCanvasNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(CanvasNativeRows) / sizeof(CanvasNativeRows[0]));
    return CanvasNativeRows;
}
