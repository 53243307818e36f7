/*
 * Converts text between 16-bit and Latin-1, formats integers and runs of spaces, and takes file
 * paths apart. Functions without a destination argument return static buffers that no lock guards,
 * so calls must not overlap between threads and a caller keeps a result by copying it. The path
 * functions return pointers into the caller's own string, except ChangeFileExtension, which builds
 * a new one.
 */
#include "core/TextUtil.h"

#include "platform/win32/Text.h"
#include "platform/win32/TextConvert.h"

namespace
{

// Shared by both directions; a 16-bit result takes a whole buffer.
alignas(char16_t) unsigned char ConversionBuffers[ConversionBufferCount][ConversionBufferBytes];
int32_t NextConversionBuffer = 0;

// Buffers are handed out in a ring, so a result is overwritten by the ConversionBufferCount-th
// conversion after it, counting both directions.
unsigned char* TakeConversionBuffer()
{
    unsigned char* Buffer = ConversionBuffers[NextConversionBuffer];
    NextConversionBuffer = (NextConversionBuffer + 1) % ConversionBufferCount;
    return Buffer;
}

char16_t NumberText[20];
char16_t SpacesText[256];
int32_t SpacesCount = 0;

// Index of the last '.' after the first character, or -1.
ptrdiff_t LastExtensionDot(const char16_t* Path)
{
    ptrdiff_t Dot = -1;
    // Testing Path[0] keeps an empty string from being read past its terminator. Starting at 1
    // means ".cfg" has no extension.
    for (ptrdiff_t I = 1; Path[0] && Path[I]; ++I)
        if (Path[I] == u'.')
            Dot = I;
    return Dot;
}

} // namespace

const char* ConvertWideToAnsi(const char16_t* Text)
{
    if (!Text)
        return nullptr;
    char* Buffer = reinterpret_cast<char*>(TakeConversionBuffer());
    return ConvertWideToAnsi(Buffer, ConversionMaxChars + 1, Text);
}

char* ConvertWideToAnsi(char* Dest, size_t DestCount, const char16_t* Text)
{
    if (!Text)
        return nullptr;
    if (Dest)
        plat::CopyToLatin1(Dest, DestCount, Text);
    return Dest;
}

const char16_t* ConvertAnsiToWide(const char* Text)
{
    if (!Text)
        return nullptr;
    char16_t* Buffer = reinterpret_cast<char16_t*>(TakeConversionBuffer());
    return ConvertAnsiToWide(Buffer, ConversionMaxChars + 1, Text);
}

char16_t* ConvertAnsiToWide(char16_t* Dest, size_t DestCount, const char* Text)
{
    if (!Text)
        return nullptr;
    if (Dest)
        plat::CopyFromLatin1(Dest, DestCount, Text);
    return Dest;
    size_t I = 0;
    for (; I + 1 < DestCount && Text[I]; ++I)
        Dest[I] = char16_t(static_cast<unsigned char>(Text[I]));
    Dest[I] = 0;
    return Dest;
}

const char16_t* IntToText(int32_t Value)
{
    for (char16_t& C : NumberText)
        C = 0;
    char16_t Digits[12];
    int32_t Count = 0;
    // Negating in unsigned arithmetic also handles -2147483648, whose magnitude 2147483648 does
    // not fit an int32_t.
    uint32_t Magnitude = Value < 0 ? 0u - uint32_t(Value) : uint32_t(Value);
    do
    {
        Digits[Count++] = char16_t(u'0' + Magnitude % 10);
        Magnitude /= 10;
    } while (Magnitude);
    int32_t Out = 0;
    if (Value < 0)
        NumberText[Out++] = u'-';
    // Digits were produced lowest first, so 305 is stored as 5, 0, 3 and copied backwards. The
    // buffer was zeroed above, which supplies the terminator.
    while (Count)
        NumberText[Out++] = Digits[--Count];
    return NumberText;
}

const char16_t* MakeSpaces(int32_t Count)
{
    // At most 255, leaving the last element for the terminator.
    Count = Count < 0 ? 0 : Count > 255 ? 255 : Count;
    // The text is rebuilt only for a new length, which also changes what earlier callers' pointers
    // show.
    if (Count != SpacesCount)
    {
        for (int32_t I = 0; I < Count; ++I)
            SpacesText[I] = u' ';
        SpacesText[Count] = 0;
        SpacesCount = Count;
    }
    return SpacesText;
}

// Skips past the first ':', then the last '/', then the last '.': "C:/Maps/Town.umap" gives
// "umap", and "v1.2/Town" gives "Town" because dots before the slash are already behind.
const char16_t* GetLastPathPart(const char16_t* Text)
{
    if (!Text)
        return nullptr;
    const char16_t* Part = Text;
    for (const char16_t* P = Part; *P; ++P)
        if (*P == u':')
        {
            Part = P + 1;
            break;
        }
    for (const char16_t* P = Part; *P; ++P)
        if (*P == u'/')
            Part = P + 1;
    for (const char16_t* P = Part; *P; ++P)
        if (*P == u'.')
            Part = P + 1;
    return Part;
}

const char16_t* StripFileExtension(char16_t* Dest, size_t DestCount, const char16_t* Path)
{
    if (!Path)
    {
        if (Dest && DestCount)
            Dest[0] = 0;
        return nullptr;
    }
    const ptrdiff_t Dot = LastExtensionDot(Path);
    if (Dest && DestCount)
    {
        size_t I = 0;
        const size_t Stop = Dot >= 0 ? size_t(Dot) : SIZE_MAX;
        for (; I + 1 < DestCount && Path[I] && I < Stop; ++I)
            Dest[I] = Path[I];
        Dest[I] = 0;
    }
    // For "Town.umap", Dest gets "Town" and the result points at ".umap"; without an extension the
    // result is the whole path. A short Dest truncates the copy, not the result.
    return Dot >= 0 ? Path + Dot : Path;
}

FString& ChangeFileExtension(const char16_t* Path, const char16_t* Extension, FString& Out)
{
    if (!Path)
        Path = u"";
    const ptrdiff_t Dot = LastExtensionDot(Path);
    const int32_t Keep = int32_t(Dot >= 0 ? Dot : ptrdiff_t(plat::TextLength(Path)));
    // Built apart from Out, so Path or Extension may point into Out's text. Extension comes
    // without its dot: "Town.umap" and "xml" give "Town.xml".
    FString Result(Keep, Path);
    Result += u".";
    Result += Extension;
    Out = std::move(Result);
    return Out;
}
