// The script natives of the canvas, bound by their fixed native indices.

#include "render_base/canvas/CanvasNatives.h"

#include "object/script/NativeParams.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/materials/Material.h"

#include <cstring>
#include <type_traits>

namespace
{
// Reads a parameter block; texts as 16-bit strings.
class FCanvasParams : public FNativeParams
{
public:
    using FNativeParams::FNativeParams;
    const char16_t* String() { return GetString().CharsOrEmpty(); }
};

// The natives read their parameters first and test this result afterwards, so a call on an object
// that yields no canvas still walks its block but touches no canvas.
UCanvas* CanvasOf(UObject* Object)
{
    return Cast<UCanvas>(Object);
}

// Takes the next object reference from the block. Because the read moves the reader on, this has
// to be called at the material's own place in the parameter order.
UMaterial* MaterialParam(FCanvasParams& P)
{
    return Cast<UMaterial>(P.Get<UObject*>());
}

// An out parameter can come back null from the block; its value is then dropped. StrLen and
// TextSize write through this helper, so either output may be missing without affecting the other.
void WriteFloat(float* Out, float Value)
{
    if (Out)
        *Out = Value;
}
} // namespace

void UCanvasNatives::execStrLen(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // The reader walks the block from front to back, so the order of the reads below is the
    // parameter layout. Swapping two reads, or leaving one out, would shift every later value; the
    // same holds for the other natives.
    FCanvasParams P(Params, Bits);
    const char16_t* Text = P.String();
    float* XL = P.Out<float>();
    float* YL = P.Out<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
    {
        float W = 0.0f, H = 0.0f;
        // The sizes come back through W and H and are copied out afterwards, so a null XL or YL
        // never reaches the canvas. Without a canvas both outputs keep what they held.
        Canvas->MeasureWrappedText(Text, W, H);
        WriteFloat(XL, W);
        WriteFloat(YL, H);
    }
}

void UCanvasNatives::execDrawText(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const char16_t* Text = P.String();
    // An omitted flag counts as 1 and so reads as true; only an explicit 0 turns it off.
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
    // The two scales follow the text in the block, X before Y, and are passed on without any range
    // check.
    const float ScaleX = P.Get<float>();
    const float ScaleY = P.Get<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawTextStretched(Text, ScaleX, ScaleY);
}

namespace
{
// A material and six floats, handed to one of the canvas's tile operations.
void TileNative(UObject* Object, void* Params, uint32_t* Bits,
                void (UCanvas::*Draw)(UMaterial*, float, float, float, float, float, float))
{
    FCanvasParams P(Params, Bits);
    UMaterial* Material = MaterialParam(P);
    float F[6];
    // Fills F in block order, so F[0] is the first float after the material and F[5] the last.
    // Both tile operations receive them in that same order.
    for (float& Value : F)
        Value = P.Get<float>();
    // The member pointer chooses the operation, which lets natives with the same parameter layout
    // share one body. A new one needs the material and six floats in exactly this order.
    if (UCanvas* Canvas = CanvasOf(Object))
        (Canvas->*Draw)(Material, F[0], F[1], F[2], F[3], F[4], F[5]);
}
} // namespace

void UCanvasNatives::execDrawTile(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    TileNative(Object, Params, Bits, &UCanvas::DrawTile);
}

void UCanvasNatives::execDrawTileClipped(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    TileNative(Object, Params, Bits, &UCanvas::DrawTileClipped);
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
    // Outputs are written only when the measurement reports success; otherwise XL and YL keep
    // their former contents. StrLen differs: it writes whenever there is a canvas.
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
    // The skipped words still occupy the block. Without both skips the field of view would be read
    // from inside the first of them.
    P.Skip(12, 4); // two parameters of three words the native does not read
    P.Skip(12, 4);
    // A call that leaves the field of view out gets 90.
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
    const bool Omitted = P.NextOmitted();
    if (Bits)
        *Bits &= ~((1u << 3) | (0x10000u << 3));
    // Read even when omitted, as the reader has to pass its place; the text is then ignored in
    // favour of the default.
    const char16_t* BreakText = P.String();
    // Only the first character of a given text counts: "ab" breaks at 'a'. A text that is given
    // but empty yields its terminator, 0, and not the default '|'.
    const char16_t BreakChar = Omitted ? u'|' : BreakText[0];
    // The array is passed by reference, so a null one must stop the call just as a missing canvas
    // does. The font is the one the canvas holds at the time of the call.
    if (UCanvas* Canvas = CanvasOf(Object); Canvas && Lines)
        Canvas->WrapTextToLines(Text, *Lines, Width, Canvas->Font, BreakChar);
}

void UCanvasNatives::execDrawTileStretchedScreenPercentUV(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    UMaterial* Material = MaterialParam(P);
    // Two floats more than TileNative reads, hence a body of its own; the order is again that of
    // the block.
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
    // The justification is a single byte between the text and the four floats. The canvas call
    // takes the same values in another order, with the justification first and the text last.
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
    // Alpha 0 becomes 255 whether it was omitted or given, so this native cannot set a fully
    // transparent colour. For example (10, 20, 30) is stored as (10, 20, 30, 255), while an alpha
    // of 64 stays 64.
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->DrawColor = FColor(R, G, B, A == 0 ? 255 : A);
}

// Needs no canvas: the object is ignored and the colour goes back through Result, the one use of
// that pointer among these natives.
void UCanvasNatives::execMakeColor(UObject*, void* Params, void* Result, uint32_t* Bits)
{
    FCanvasParams P(Params, Bits);
    const uint8_t R = P.Get<uint8_t>();
    const uint8_t G = P.Get<uint8_t>();
    const uint8_t B = P.Get<uint8_t>();
    // An omitted alpha stays 0 (unlike SetDrawColor).
    const uint8_t A = P.Optional<uint8_t>(0);
    const FColor Color(R, G, B, A);
    // Copies the colour's raw bytes, so Result must have room for a whole FColor. A null Result
    // drops the value.
    if (Result)
        std::memcpy(Result, &Color, sizeof(Color));
}

void UCanvasNatives::execReset(UObject* Object, void*, void*, uint32_t*)
{
    if (UCanvas* Canvas = CanvasOf(Object))
        Canvas->Reset();
}

namespace
{
// The two floats of the block into two fields of the canvas.
void SetPair(UObject* Object, void* Params, uint32_t* Bits, float UCanvas::*First, float UCanvas::*Second)
{
    // Both floats are read before the canvas is looked up, and the two fields are then set
    // together, so a call changes both or neither.
    FCanvasParams P(Params, Bits);
    const float X = P.Get<float>();
    const float Y = P.Get<float>();
    if (UCanvas* Canvas = CanvasOf(Object))
    {
        Canvas->*First = X;
        Canvas->*Second = Y;
    }
}
} // namespace

void UCanvasNatives::execSetPos(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // The member pointers name the fields to set; the first float of the block goes to the first
    // one. Origin and clip below differ only in the fields they pass.
    SetPair(Object, Params, Bits, &UCanvas::PenX, &UCanvas::PenY);
}

void UCanvasNatives::execSetOrigin(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    SetPair(Object, Params, Bits, &UCanvas::OriginX, &UCanvas::OriginY);
}

void UCanvasNatives::execSetClip(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    SetPair(Object, Params, Bits, &UCanvas::ClipWidth, &UCanvas::ClipHeight);
}

namespace
{
// Each row ties a native index to a body and its names. The index is what a compiled script call
// refers to, so it must stay as it is when rows are added or moved; the exec name repeats the
// function's name and changes with it.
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
    {1245, &UCanvasNatives::execDrawTileStretchedScreenPercentUV, u"UCanvas", u"execDrawTileStretchedScreenPercentUV"},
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
    // Derived from the array itself, so adding a row needs no change here.
    Count = int32_t(sizeof(CanvasNativeRows) / sizeof(CanvasNativeRows[0]));
    // The table has static storage, so the pointer stays valid and the caller must not free it.
    return CanvasNativeRows;
}
