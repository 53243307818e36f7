#pragma once
// The screens' own text: a bitmap font made of a glyph file (".abc",
// big-endian, version 5) and a glyph texture (".tga" of the same name), two
// shaders that draw glyph quads, a text drawer with alignment and ellipsis,
// and text rendered once into a texture that a screen then draws as a
// picture. Screen threads cannot use the engine's canvas: they draw straight
// into the device beside the game thread.
//
// The glyph file is outside input: counts, the character table and the
// glyph records are checked against its size, a wrong version is refused,
// and a character whose table entry names no glyph draws glyph 0.

#include "core/Array.h"
#include "core/String.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <string>
#include <vector>

// Text flags of DrawText.
inline constexpr uint32_t TF_AlignRight = 1;
inline constexpr uint32_t TF_Center = 2;
inline constexpr uint32_t TF_CenterVertically = 4;
inline constexpr uint32_t TF_Ellipsis = 8;

inline constexpr plat::d3d9::HRESULT FontLoadFailure = plat::d3d9::HRESULT(0x80004005u);

struct FGlyph
{
    uint16_t U0 = 0, V0 = 0, U1 = 0, V1 = 0;
    int16_t Offset = 0;
    uint16_t GlyphWidth = 0;
    int16_t Advance = 0;
    uint16_t ChannelMask = 0; // bits 8-11 red, 4-7 green, 0-3 blue, 12-15 alpha; 0 = the texel unchanged
};

// A glyph as the drawer lays it out: its measures at the font's horizontal
// scale and its texel corners, as floats.
struct FPreparedGlyph
{
    float Offset, Width, Advance;
    float U0, V0, U1, V1;
    uint16_t ChannelMask;
};

// A glyph quad's corner: screen position and texel coordinates.
struct FGlyphVertex
{
    float X, Y, U, V;
};

// Glyph quads laid out and waiting to be drawn, with their channel masks.
struct FGlyphRun
{
    static constexpr uint32_t Capacity = 128;
    uint32_t Count = 0;
    FGlyphVertex Quads[Capacity][4];
    uint16_t Masks[Capacity];
};

class FBitmapFont
{
public:
    FBitmapFont() = default;
    ~FBitmapFont();
    FBitmapFont(const FBitmapFont&) = delete;
    FBitmapFont& operator=(const FBitmapFont&) = delete;

    // The glyph of a character: the table's entry up to MaxChar, else glyph 0.
    const FGlyph& GlyphOf(char16_t Character) const;
    void MeasureText(const char16_t* Text, bool bSingleLine, float& OutWidth, float& OutHeight) const;
    void BeginText();
    void EndText();
    void DrawText(float X, float Y, uint32_t Colour, const char16_t* Text, uint32_t Flags, float MaxWidth);

    TArray<uint8_t> FileData;
    int32_t FontHeight = 0;
    int32_t StoredA = 0;
    int32_t StoredB = 0;
    int32_t LineSpacing = 0;
    float XScale = 1.0f;
    float YScale = 1.0f;
    float Slant = 0.0f;
    int32_t ViewLeft = 0, ViewTop = 0, ViewRight = 0, ViewBottom = 0;
    float CursorX = 0.0f, CursorY = 0.0f;
    uint16_t MaxChar = 0;
    std::vector<uint16_t> CharTable;
    int32_t GlyphCount = 0;
    std::vector<FGlyph> Glyphs;
    int32_t bSaveState = 0;
    uint32_t SavedRenderStates[10] = {};
    uint32_t SavedSamplerStates[4] = {};
    int32_t BeginCount = 0;
    plat::d3d9::IDirect3DTexture9* Texture = nullptr; // one reference held
    plat::d3d9::IDirect3DDevice9* Device = nullptr;   // not referenced
    bool bHoldsSharedObjects = false;

private:
    friend bool ReadGlyphFile(const uint8_t* Data, size_t Size, FBitmapFont& Font, std::string& Error);
    friend void ReleaseFont(FBitmapFont& Font);

    // The glyphs made ready for the layout at the current XScale (again
    // when the scale or the glyphs changed).
    void PrepareGlyphs();
    // Draws the run's quads, one strip each, setting the channel constants
    // where the mask changes; empties the run.
    void SendGlyphs(FGlyphRun& Run, int32_t& SetMask);

    // Glyphs read from Glyphs at PreparedScale; emptied whenever a glyph
    // file is read or the font is released.
    std::vector<FPreparedGlyph> Prepared;
    float PreparedScale = 0.0f;
};

// Checks and reads a glyph file into the font (no device work); false with
// the reason when the bytes are not a usable glyph file.
bool ReadGlyphFile(const uint8_t* Data, size_t Size, FBitmapFont& Font, std::string& Error);

// The glyph file and texture of Path (its extension replaced by "abc" and
// "tga"); FontLoadFailure when either is missing or unusable.
plat::d3d9::HRESULT LoadFont(const char16_t* Path, FBitmapFont& Font, plat::d3d9::IDirect3DDevice9* Device);
// Takes the texture (one reference), reads the glyph file, makes or shares
// the shaders and reads the display size into the view.
plat::d3d9::HRESULT ParseGlyphFile(plat::d3d9::IDirect3DTexture9* Texture, FBitmapFont& Font,
                                   const uint8_t* Data, size_t Size);
void ReleaseFont(FBitmapFont& Font);

// The text drawn into a new render-target texture (null on failure): of the
// font's view size with bUseViewArea, else of the measured size.
plat::d3d9::IDirect3DTexture9* CreateTextTexture(FBitmapFont& Font, const char16_t* Text, uint32_t ClearColour,
                                                 uint32_t TextColour, bool bUseViewArea,
                                                 plat::d3d9::D3DFORMAT Format);

// Loading texts with markup: "|" a line break, "\Z" and a character a button
// picture, two backslashes and an action character the key bound to it.
FString ExpandLoadingText(const char16_t* Text);
// The display text of the key bound to an action, through the input object
// of the client's current viewport; false (the markup copied unchanged)
// without one. Tests may put their own in its place.
bool BoundKeyTextOfCurrentInput(char16_t Action, FString& Out);
extern bool (*GBoundKeyText)(char16_t Action, FString& Out);
