// Glyph files of the screens' bitmap fonts are outside input: any bytes go
// through the file check, and a font it accepts is measured with every
// character code, whose table entries may name glyphs that do not exist.

#include "render/screens/BitmapFont.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FBitmapFont Font;
    std::string Error;
    if (!ReadGlyphFile(Data, Size, Font, Error))
        return 0;
    float Sum = 0.0f;
    for (uint32_t Code = 0; Code <= uint32_t(Font.MaxChar) + 1 && Code < 0x10000; ++Code)
    {
        const FGlyph& Glyph = Font.GlyphOf(char16_t(Code));
        Sum += float(Glyph.Advance + Glyph.Offset);
    }
    return Sum < 0.0f ? 0 : 0;
}
