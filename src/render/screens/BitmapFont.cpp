/*
 * Loads a bitmap font from a big-endian glyph file and a texture, and draws text with it as
 * textured quads in Direct3D 9. Loading fills the font's character table and glyphs and takes a
 * count on shaders that all fonts share; releasing gives both back. Drawing sets the device state,
 * places the glyphs with a pen in batches, sends one strip per glyph, then restores the saved
 * state. Measuring uses the same offsets and advances, so alignment and ellipsis can be decided
 * before a line is placed. Further functions render text into a new texture and expand markup in
 * loading texts.
 */
#include "render/screens/BitmapFont.h"

#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/TextUtil.h"
#include "engine/input/Input.h"
#include "engine/input/PlayerProfile.h"
#include "platform/d3d9/DeviceCallBatch.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/TextConvert.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace plat::d3d9;

// True only says that an input object was found. The key text itself may still be empty, and
// ExpandLoadingText then writes nothing in place of the markup.
bool BoundKeyTextOfCurrentInput(char16_t Action, FString& Out)
{
    UInput* Input = GetCurrentViewportInput();
    if (!Input)
        return false;
    Input->GetBoundKeyText(Out, Action, Action, true);
    return true;
}

// May be null: ExpandLoadingText tests the pointer before the call and copies the escapes
// unchanged without it.
bool (*GBoundKeyText)(char16_t Action, FString& Out) = &BoundKeyTextOfCurrentInput;

namespace
{
constexpr uint32_t GlyphFileVersion = 5;
// Five 32-bit fields at 0, 4, 8, 12 and 16, then the 16-bit highest character at 20, make 22
// bytes; the character table follows directly.
constexpr size_t HeaderBytes = 22;
constexpr size_t GlyphRecordBytes = 16;

uint32_t ReadBig32(const uint8_t* P) { return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3]; }
uint16_t ReadBig16(const uint8_t* P) { return uint16_t((P[0] << 8) | P[1]); }

// The font shaders, from one text with two entry points.
const char* const FontShaderText = R"(
float4 Color : register(c1);
float4 TexScale : register(c2);
float4 View2 : register(c3);
struct FontVertex
{
    float4 Position : POSITION;
    float4 Diffuse : COLOR0;
    float2 Tex : TEXCOORD0;
};
FontVertex FontVertexShader(float2 Position : POSITION, float2 Tex : TEXCOORD0)
{
    FontVertex Out;
    Out.Position = float4(2.0 * (Position.x - 0.5) / View2.x - 1.0, -(2.0 * (Position.y - 0.5) / View2.y) + 1.0, 0.0, 1.0);
    Out.Diffuse = Color;
    Out.Tex = Tex * TexScale.xy;
    return Out;
}
sampler2D Glyphs : register(s0);
float4 ChannelSelector : register(c0);
float4 Mask : register(c1);
float4 FontPixelShader(float4 Diffuse : COLOR0, float2 Tex : TEXCOORD0) : COLOR
{
    float4 Texel = tex2D(Glyphs, Tex);
    float Value = dot(Texel, ChannelSelector);
    float4 Colour;
    Colour.rgb = Value > 0.5 ? (2.0 * Value - 1.0).xxx : float3(0.0, 0.0, 0.0);
    Colour.a = Value > 0.5 ? 2.0 : 2.0 * Value;
    Colour = lerp(Colour, Texel, Mask);
    return Colour * Diffuse;
}
)";

// One declaration and one shader pair for every font, counted by the fonts
// that hold them.
struct FSharedFontObjects
{
    // Guards the count together with the creation and release of the three objects, so a font
    // released on one thread cannot take them away while another thread is acquiring them.
    std::mutex Lock;
    int32_t Users = 0;
    IDirect3DVertexDeclaration9* Declaration = nullptr;
    IDirect3DVertexShader9* VertexShader = nullptr;
    IDirect3DPixelShader9* PixelShader = nullptr;
};

FSharedFontObjects& Shared()
{
    // Built at the first call, and by the language's rules only once even when several threads
    // arrive together.
    static FSharedFontObjects Objects;
    return Objects;
}

// Takes the pointer by reference and clears it, so a second release of the same holder does
// nothing.
template <class T>
void ReleaseHeld(T*& Object)
{
    if (Object)
        Object->Release();
    Object = nullptr;
}

// On success the caller owns the code buffer and has to release it once the shader is made.
// Compile messages are not asked for, so a failure shows only as false.
bool CompileFontShader(const char* Entry, const char* Profile, ID3DXBuffer** Code)
{
    return D3DXCompileShader(FontShaderText, 0, nullptr, nullptr, Entry, Profile, 0, Code, nullptr, nullptr) == D3D_OK &&
           *Code;
}

// Makes whichever of the three objects is still missing, so one that failed for an earlier font is
// tried again for the next. The user count rises even when the answer is false, so the caller owes
// one ReleaseSharedObjects in either case.
bool AcquireSharedObjects(IDirect3DDevice9* Device)
{
    FSharedFontObjects& S = Shared();
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (!S.Declaration)
    {
        // Must match FGlyphVertex: two floats of position at byte 0 and two of texel coordinates
        // at byte 8, 16 bytes a corner.
        const D3DVERTEXELEMENT9 Elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                              {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END};
        Device->CreateVertexDeclaration(Elements, &S.Declaration);
    }
    if (!S.VertexShader)
    {
        ID3DXBuffer* Code = nullptr;
        if (CompileFontShader("FontVertexShader", "vs.2.0", &Code))
            Device->CreateVertexShader(static_cast<const DWORD*>(Code->GetBufferPointer()), &S.VertexShader);
        ReleaseHeld(Code);
    }
    if (!S.PixelShader)
    {
        ID3DXBuffer* Code = nullptr;
        if (CompileFontShader("FontPixelShader", "ps.2.0", &Code))
            Device->CreatePixelShader(static_cast<const DWORD*>(Code->GetBufferPointer()), &S.PixelShader);
        ReleaseHeld(Code);
    }
    ++S.Users;
    return S.Declaration && S.VertexShader && S.PixelShader;
}

void ReleaseSharedObjects()
{
    FSharedFontObjects& S = Shared();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // The objects go when the last user leaves: with two fonts the first call only lowers the
    // count to 1, the second reaches 0 and releases.
    if (S.Users > 0 && --S.Users == 0)
    {
        ReleaseHeld(S.Declaration);
        ReleaseHeld(S.VertexShader);
        ReleaseHeld(S.PixelShader);
    }
}

// Paired by index with TextRenderValues and with the font's SavedRenderStates. A state added here
// needs a value there, a larger saved array and new loop bounds in BeginText and EndText.
constexpr D3DRENDERSTATETYPE TextRenderStates[10] = {
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC,        D3DRS_FILLMODE, D3DRS_CULLMODE,  D3DRS_ZENABLE,         D3DRS_STENCILENABLE};
// In order: blend source alpha over inverse source alpha, keep only pixels whose alpha is at least
// 8, fill solid, cull nothing, and no depth or stencil test.
constexpr DWORD TextRenderValues[10] = {1, 5, 6, 1, 8, 7, 3, 1, 0, 0};
constexpr D3DSAMPLERSTATETYPE TextSamplerStates[4] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_ADDRESSU,
                                                      D3DSAMP_ADDRESSV};
constexpr DWORD TextSamplerValues[4] = {2, 2, 3, 3}; // linear, linear, clamp, clamp

// What the layout of one text needs, fixed while it runs.
struct FGlyphLayout
{
    float LineStart, LineLimit, ScaleX, GlyphHeight, LineStep, Slant, EllipsisWidth;
    // Table and Glyphs point into the font's own vectors, so they hold only while neither vector
    // is resized.
    const uint16_t* Table;
    uint32_t TableSize;
    const FPreparedGlyph* Glyphs;
    size_t GlyphCount;
    bool bAligned, bEllipsis;
};

// Lays out glyph quads from C on: stops after the text, when the run is
// full, after a line break of aligned text (the caller measures the next
// line first), or (bCut) at the first glyph past the ellipsis limit.
// Answers where it stopped. No calls: the pen and the layout stay in
// registers. The ellipsis test is compiled only into the form that needs
// it, which leaves the common form registers enough for the rest.
template <bool bEllipsis>
const char16_t* LayOutGlyphRun(const FGlyphLayout& L, const char16_t* C, float& PenXRef, float& PenYRef,
                               bool& bLineStart, bool& bCut, FGlyphRun& Run)
{
    // The layout in locals: the quads written below are floats too, and the
    // compiler would otherwise read every value back after each store.
    const float LineStart = L.LineStart, LineStep = L.LineStep, GlyphHeight = L.GlyphHeight, Slant = L.Slant;
    // The run must have room for at least one quad on entry, because the capacity is tested only
    // after a quad has been written. DrawText keeps this by sending every full run before it lays
    // out more.
    const FPreparedGlyph* const Glyphs = L.Glyphs;
    const uint16_t* const Table = L.Table;
    const uint32_t TableSize = L.TableSize;
    const size_t GlyphCount = L.GlyphCount;
    const bool bAligned = L.bAligned;
    float PenX = PenXRef, PenY = PenYRef;
    uint32_t Count = Run.Count;
    // The flag in a local: a store through the reference could alias the
    // glyphs and the quads and make every value be read again.
    bool bNewLine = bLineStart;
    for (; *C; ++C)
    {
        // Cleared for each character, so the flag comes back true only if the last one handled was
        // a line break. A run that fills up in mid-line therefore does not make the caller align
        // that line again.
        bNewLine = false;
        const char16_t Character = *C;
        if (Character == 10)
        {
            PenX = LineStart;
            PenY += LineStep;
            bNewLine = true;
            if (bAligned)
            {
                // Leaving the loop skips its own increment, so the break is stepped over here;
                // otherwise the next call would meet it again and never get past it.
                ++C;
                break;
            }
            continue;
        }
        if (Character == 13)
            continue;
        // The glyph of the character: its table entry up to MaxChar, else
        // (and for an entry past the glyphs) glyph 0.
        const uint32_t Index = Character < TableSize ? Table[Character] : 0;
        const FPreparedGlyph& Glyph = Glyphs[Index < GlyphCount ? Index : 0];
        if constexpr (bEllipsis)
            if (Slant + Glyph.Width + Glyph.Offset + L.EllipsisWidth + PenX > L.LineLimit)
            {
                // The test keeps room for the dots as well as the glyph. With a limit of 100, dots
                // 12 wide, a glyph of width 8 and offset 1 and no slant, a pen at 79 still fits
                // (100) and a pen at 80 is cut (101). C stays on the glyph that was not placed.
                bCut = true;
                break;
            }
        // The pen moves by offset plus advance, while the width only sizes the quad. From pen 10
        // with offset 1, width 8 and advance 9, the quad spans 11 to 19 and the pen ends at 20.
        const float Left = PenX + Glyph.Offset;
        PenX = Left + Glyph.Advance;
        const float Right = Left + Glyph.Width;
        const float Bottom = PenY + GlyphHeight;
        FGlyphVertex* const Quad = Run.Quads[Count];
        // Top right, bottom right, top left, bottom left: the corner order that lets a strip of
        // two triangles cover the quad. Slant shifts only the top corners, which leans the glyph
        // without moving its foot.
        Quad[0] = {Right + Slant, PenY, Glyph.U1, Glyph.V0};
        Quad[1] = {Right, Bottom, Glyph.U1, Glyph.V1};
        Quad[2] = {Left + Slant, PenY, Glyph.U0, Glyph.V0};
        Quad[3] = {Left, Bottom, Glyph.U0, Glyph.V1};
        Run.Masks[Count] = Glyph.ChannelMask;
        if (++Count == FGlyphRun::Capacity)
        {
            // This glyph is already in the run, so the next call has to begin after it.
            ++C;
            break;
        }
    }
    Run.Count = Count;
    PenXRef = PenX;
    PenYRef = PenY;
    bLineStart = bNewLine;
    return C;
}

const char16_t* LayOutGlyphs(const FGlyphLayout& L, const char16_t* C, float& PenX, float& PenY, bool& bLineStart,
                             bool& bCut, FGlyphRun& Run)
{
    // The flag is turned into a template argument once per run instead of being tested for each
    // glyph.
    return L.bEllipsis ? LayOutGlyphRun<true>(L, C, PenX, PenY, bLineStart, bCut, Run)
                       : LayOutGlyphRun<false>(L, C, PenX, PenY, bLineStart, bCut, Run);
}
} // namespace

// ---------------------------------------------------------------------------
// The glyph file.

bool ReadGlyphFile(const uint8_t* Data, size_t Size, FBitmapFont& Font, std::string& Error)
{
    // Every check comes before the first write to the font, so a refused file changes nothing but
    // Error. The comma in these returns stores the message and then yields false.
    if (!Data || Size < HeaderBytes)
        return Error = "glyph file shorter than its header", false;
    if (ReadBig32(Data) != GlyphFileVersion)
        return Error = "glyph file of another version", false;
    const uint16_t MaxChar = ReadBig16(Data + 20);
    // For a highest character of 255 the table has 256 entries and ends at 22 + 512 = 534; the
    // glyph count sits there and the records start at 538.
    const size_t TableEnd = HeaderBytes + 2 * (size_t(MaxChar) + 1);
    if (Size < TableEnd + 4)
        return Error = "glyph file shorter than its character table", false;
    const uint32_t GlyphCount = ReadBig32(Data + TableEnd);
    if (GlyphCount == 0)
        return Error = "glyph file without glyphs", false;
    // Dividing the bytes that remain avoids multiplying a count from the file by 16, which could
    // wrap where size_t has 32 bits. Bytes left over after the last record are accepted.
    if ((Size - TableEnd - 4) / GlyphRecordBytes < GlyphCount)
        return Error = "glyph file shorter than its glyphs", false;
    Font.FontHeight = int32_t(ReadBig32(Data + 4));
    Font.StoredA = int32_t(ReadBig32(Data + 8));
    Font.StoredB = int32_t(ReadBig32(Data + 12));
    Font.LineSpacing = int32_t(ReadBig32(Data + 16));
    Font.MaxChar = MaxChar;
    Font.CharTable.resize(size_t(MaxChar) + 1);
    // The counter is wider than 16 bits, so the loop also ends when MaxChar is 65535.
    for (size_t I = 0; I <= MaxChar; ++I)
        Font.CharTable[I] = ReadBig16(Data + HeaderBytes + 2 * I);
    Font.GlyphCount = int32_t(GlyphCount);
    Font.Glyphs.resize(GlyphCount);
    // PrepareGlyphs compares only the glyph count and the scale. Without this, a new file with as
    // many glyphs as the old one would be drawn with the old measures.
    Font.Prepared.clear();
    const uint8_t* Record = Data + TableEnd + 4;
    for (FGlyph& Glyph : Font.Glyphs)
    {
        Glyph.U0 = ReadBig16(Record);
        Glyph.V0 = ReadBig16(Record + 2);
        Glyph.U1 = ReadBig16(Record + 4);
        Glyph.V1 = ReadBig16(Record + 6);
        // Offset and Advance are signed, so a glyph may start left of the pen or move it back;
        // 0xFFFF reads as -1.
        Glyph.Offset = int16_t(ReadBig16(Record + 8));
        Glyph.GlyphWidth = ReadBig16(Record + 10);
        Glyph.Advance = int16_t(ReadBig16(Record + 12));
        Glyph.ChannelMask = ReadBig16(Record + 14);
        Record += GlyphRecordBytes;
    }
    Error.clear();
    return true;
}

HRESULT ParseGlyphFile(IDirect3DTexture9* Texture, FBitmapFont& Font, const uint8_t* Data, size_t Size)
{
    // The new reference is taken before the old one is dropped, so passing the texture the font
    // already holds cannot destroy it in between.
    if (Texture)
        Texture->AddRef();
    ReleaseHeld(Font.Texture);
    Font.Texture = Texture;
    std::string Error;
    // The texture has already been replaced here, so after a failure the font still holds it until
    // ReleaseFont or the destructor.
    if (!ReadGlyphFile(Data, Size, Font, Error))
        return FontLoadFailure;
    if (!Font.Device)
        return FontLoadFailure;
    const bool bShared = AcquireSharedObjects(Font.Device);
    // Set before the result is looked at, because a failed acquire has raised the user count too
    // and ReleaseFont must give it back.
    Font.bHoldsSharedObjects = true;
    if (!bShared)
        return FontLoadFailure;
    D3DDISPLAYMODE Mode;
    Font.Device->GetDisplayMode(0, &Mode);
    Font.ViewLeft = Font.ViewTop = 0;
    Font.ViewRight = int32_t(Mode.Width);
    Font.ViewBottom = int32_t(Mode.Height);
    // Makes BeginText save the device states and EndText restore them.
    Font.bSaveState = 1;
    return D3D_OK;
}

HRESULT LoadFont(const char16_t* Path, FBitmapFont& Font, IDirect3DDevice9* Device)
{
    // Stored before anything can fail, as ParseGlyphFile reads the device from the font. The font
    // takes no reference, so the device has to outlive its use.
    Font.Device = Device;
    FString GlyphPath;
    FString TexturePath;
    ChangeFileExtension(Path, u"abc", GlyphPath);
    ChangeFileExtension(Path, u"tga", TexturePath);
    TArray<uint8_t> Bytes;
    if (!Device || !GlyphPath.Num() || !ReadFileToByteArray(Bytes, GFileService, GlyphPath.GetData()) ||
        Bytes.Num() == 0)
        return FontLoadFailure;
    IDirect3DTexture9* Texture = nullptr;
    const std::string TextureFile = plat::ToUtf8(TexturePath.GetData());
    // One mip level, the image's own size and no filtering keep texels where the glyph records
    // expect them. A texture in the default pool has to be released before the device can be
    // reset.
    if (D3DXCreateTextureFromFileExA(Device, TextureFile.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                     D3DFMT_FROM_FILE, D3DPOOL_DEFAULT, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr,
                                     nullptr, &Texture) != D3D_OK || !Texture)
        return FontLoadFailure;
    Font.FileData = Bytes;
    const HRESULT Result = ParseGlyphFile(Texture, Font, Font.FileData.GetData(), size_t(Font.FileData.Num()));
    // ParseGlyphFile took its own reference, so the one from creation is dropped whether or not
    // parsing succeeded.
    Texture->Release();
    return Result;
}

// Can be called repeatedly: the texture pointer and the shared-objects flag are cleared once given
// back, so the user count is lowered only once. Device, scales and view keep their values.
void ReleaseFont(FBitmapFont& Font)
{
    ReleaseHeld(Font.Texture);
    Font.CharTable.clear();
    Font.Glyphs.clear();
    Font.Prepared.clear();
    Font.GlyphCount = 0;
    Font.MaxChar = 0;
    Font.BeginCount = 0;
    Font.FileData.Empty();
    if (Font.bHoldsSharedObjects)
        ReleaseSharedObjects();
    Font.bHoldsSharedObjects = false;
}

FBitmapFont::~FBitmapFont() { ReleaseFont(*this); }

// ---------------------------------------------------------------------------
// Measuring and drawing.

const FGlyph& FBitmapFont::GlyphOf(char16_t Character) const
{
    // A static all-zero glyph lets the function return a reference that stays valid even when the
    // font has no glyphs.
    static const FGlyph None;
    if (Glyphs.empty())
        return None;
    const uint16_t Index = Character <= MaxChar ? CharTable[Character] : 0;
    return Index < Glyphs.size() ? Glyphs[Index] : Glyphs[0];
}

void FBitmapFont::MeasureText(const char16_t* Text, bool bSingleLine, float& OutWidth, float& OutHeight) const
{
    // The outputs stay untouched here, which is why the callers in this code set them to zero
    // first.
    if (!Texture || !Text)
        return;
    float Height = float(FontHeight);
    float Width = 0.0f;
    float Line = 0.0f;
    for (const char16_t* C = Text; *C; ++C)
    {
        if (*C == 13)
            continue;
        if (*C == 10)
        {
            // Single-line mode measures up to the first break, which is how DrawText gets the
            // width of just the line it is about to align.
            if (bSingleLine)
                break;
            Height += float(LineSpacing);
        }
        // In multi-line mode a break character gets here too, so the glyph its table entry names
        // counts toward the line it ends before the line width is reset.
        const FGlyph& Glyph = GlyphOf(*C);
        Line += float(Glyph.Offset + Glyph.Advance);
        Width = std::max(Width, Line);
        if (*C == 10)
            Line = 0.0f;
    }
    // The height is the font height plus one line spacing per break: height 20, spacing 24 and two
    // lines give 44 before scaling.
    OutWidth = Width * XScale;
    OutHeight = Height * YScale;
}

void FBitmapFont::BeginText()
{
    // Only the outermost call touches the device. The count rises even without a device, so each
    // BeginText needs its EndText.
    if (BeginCount++ > 0 || !Device)
        return;
    if (bSaveState)
    {
        for (int32_t I = 0; I < 10; ++I)
        {
            DWORD Value = 0;
            Device->GetRenderState(TextRenderStates[I], &Value);
            SavedRenderStates[I] = Value;
        }
        for (int32_t I = 0; I < 4; ++I)
        {
            DWORD Value = 0;
            Device->GetSamplerState(0, TextSamplerStates[I], &Value);
            SavedSamplerStates[I] = Value;
        }
    }
    Device->SetTexture(0, Texture);
    for (int32_t I = 0; I < 10; ++I)
        Device->SetRenderState(TextRenderStates[I], TextRenderValues[I]);
    for (int32_t I = 0; I < 4; ++I)
        Device->SetSamplerState(0, TextSamplerStates[I], TextSamplerValues[I]);
    // Read without the lock: the user count a loaded font holds keeps these objects from being
    // released while it draws.
    FSharedFontObjects& S = Shared();
    Device->SetVertexDeclaration(S.Declaration);
    Device->SetVertexShader(S.VertexShader);
    Device->SetPixelShader(S.PixelShader);
    D3DSURFACE_DESC Desc;
    if (Texture && Texture->GetLevelDesc(0, &Desc) == D3D_OK && Desc.Width && Desc.Height)
    {
        // Turns texel coordinates into the 0 to 1 range in the vertex shader: on a texture 256
        // wide, texel 64 becomes 0.25.
        const float Scale[4] = {1.0f / float(Desc.Width), 1.0f / float(Desc.Height), 0.0f, 0.0f};
        Device->SetVertexShaderConstantF(2, Scale, 1);
    }
}

void FBitmapFont::EndText()
{
    if (BeginCount == 0 || --BeginCount > 0 || !Device)
        return;
    // Without saved states there is nothing to put back, so the text states and shaders stay set
    // on the device.
    if (!bSaveState)
        return;
    // Texture, declaration and shaders are cleared, not restored, so whoever draws next has to
    // bind its own.
    Device->SetTexture(0, nullptr);
    Device->SetVertexDeclaration(nullptr);
    Device->SetVertexShader(nullptr);
    Device->SetPixelShader(nullptr);
    for (int32_t I = 0; I < 10; ++I)
        Device->SetRenderState(TextRenderStates[I], SavedRenderStates[I]);
    for (int32_t I = 0; I < 4; ++I)
        Device->SetSamplerState(0, TextSamplerStates[I], SavedSamplerStates[I]);
}

void FBitmapFont::DrawText(float X, float Y, uint32_t Colour, const char16_t* Text, uint32_t Flags, float MaxWidth)
{
    if (!Texture || !Device || !Text || Glyphs.empty())
        return;
    // Every glyph is a device call of its own: one hold of the device's call
    // lock serves the whole text instead of one per call.
    const FDeviceCallBatch Batch(Device);
    BeginText();
    const float ViewWidth = float(ViewRight - ViewLeft);
    const float ViewHeight = float(ViewBottom - ViewTop);
    const float View[4] = {ViewWidth, ViewHeight, 0.0f, 0.0f};
    Device->SetVertexShaderConstantF(3, View, 1);
    // The colour is packed as ARGB and the shader wants red, green, blue, alpha: 0x80FF0000
    // becomes 1, 0, 0 and about 0.5.
    const float Tint[4] = {float((Colour >> 16) & 0xFF) / 255.0f, float((Colour >> 8) & 0xFF) / 255.0f,
                           float(Colour & 0xFF) / 255.0f, float(Colour >> 24) / 255.0f};
    Device->SetVertexShaderConstantF(1, Tint, 1);
    // A negative X counts from the right edge: -20 in a view 1280 wide becomes 1260. With right
    // alignment, 0 means the right edge itself.
    if (X < 0.0f || (X <= 0.0f && (Flags & TF_AlignRight)))
        X += ViewWidth;
    if (Y < 0.0f)
        Y += ViewHeight;
    const FGlyph& Dot = GlyphOf(u'.');
    const float EllipsisWidth = 3.0f * float(Dot.Offset + Dot.Advance) * XScale;
    if (Flags & TF_Ellipsis)
    {
        float Width = 0.0f, Height = 0.0f;
        MeasureText(Text, true, Width, Height);
        // Only the first line is measured. If it fits, or if no width limit is given, the flag is
        // dropped for the whole text and later lines are not cut either.
        if (MaxWidth <= 0.0f || Width <= MaxWidth)
            Flags &= ~TF_Ellipsis;
    }
    // The pen lives in locals while the glyphs are laid out; the cursor
    // fields get its final place.
    float PenX = std::floor(X);
    float PenY = std::floor(Y);
    if (Flags & TF_CenterVertically)
    {
        float Width = 0.0f, Height = 0.0f;
        MeasureText(Text, false, Width, Height);
        // Moves the pen up by half the height of all lines, so Y names the middle of the text: Y
        // 300 and height 41 give 279.
        PenY = std::floor(PenY - 0.5f * Height);
    }
    PenX += float(ViewLeft);
    PenY += float(ViewTop);
    FGlyphLayout L;
    L.LineStart = float(ViewLeft) + X;
    L.LineLimit = L.LineStart + MaxWidth;
    L.ScaleX = XScale;
    L.GlyphHeight = YScale * float(FontHeight);
    L.LineStep = YScale * float(LineSpacing);
    L.Slant = Slant;
    L.EllipsisWidth = EllipsisWidth;
    L.Table = CharTable.data();
    L.TableSize = uint32_t(MaxChar) + 1;
    // Has to come before the pointer and count are taken from Prepared, since it may resize that
    // vector.
    PrepareGlyphs();
    L.Glyphs = Prepared.data();
    L.GlyphCount = Prepared.size();
    L.bAligned = (Flags & (TF_AlignRight | TF_Center)) != 0;
    L.bEllipsis = (Flags & TF_Ellipsis) != 0;
    // Glyphs are laid out a run at a time and then sent, one draw each: the
    // layout keeps its values in registers instead of saving them around
    // every device call.
    FGlyphRun Run;
    // No 16-bit channel mask equals -1, so the first glyph sent always sets the constants.
    int32_t SetMask = -1; // no channel constants set yet
    bool bLineStart = true;
    for (const char16_t* C = Text; *C;)
    {
        if (bLineStart && L.bAligned)
        {
            float Width = 0.0f, Height = 0.0f;
            MeasureText(C, true, Width, Height);
            // X is the right edge or the centre of each aligned line. Centred on 640 with a width
            // of 101, the line starts at floor(589.5) = 589.
            PenX = std::floor((Flags & TF_AlignRight) ? L.LineStart - Width : L.LineStart - Width / 2.0f);
        }
        bool bCut = false;
        C = LayOutGlyphs(L, C, PenX, PenY, bLineStart, bCut, Run);
        if (bCut)
        {
            // "..." where the text no longer fits, at the cursor; the nested
            // call leaves the cursor after it.
            SendGlyphs(Run, SetMask);
            // The pen is made relative to the view because the nested call adds the view's corner
            // again. Flags of 0 keep it from cutting in turn, and its BeginText and EndText only
            // move the count. The rest of the text, later lines included, is not drawn.
            DrawText(PenX - float(ViewLeft), PenY - float(ViewTop), Colour, u"...", 0, 0.0f);
            PenX = CursorX + float(ViewLeft);
            PenY = CursorY + float(ViewTop);
            break;
        }
        // A run that stopped at an aligned line break is not sent yet; the next line is added to
        // it until it is full.
        if (Run.Count == FGlyphRun::Capacity)
            SendGlyphs(Run, SetMask);
    }
    SendGlyphs(Run, SetMask);
    CursorX = PenX - float(ViewLeft);
    CursorY = PenY - float(ViewTop);
    EndText();
}

void FBitmapFont::PrepareGlyphs()
{
    // Compares sizes and scale only, so a glyph changed in place under the same count and scale
    // would not be noticed.
    if (Prepared.size() == Glyphs.size() && PreparedScale == XScale)
        return;
    Prepared.resize(Glyphs.size());
    for (size_t I = 0; I < Glyphs.size(); ++I)
    {
        const FGlyph& G = Glyphs[I];
        // The values follow the field order of FPreparedGlyph, so reordering that struct means
        // reordering this list.
        Prepared[I] = {float(G.Offset) * XScale, float(G.GlyphWidth) * XScale, float(G.Advance) * XScale,
                       float(G.U0), float(G.V0), float(G.U1), float(G.V1), G.ChannelMask};
    }
    PreparedScale = XScale;
}

void FBitmapFont::SendGlyphs(FGlyphRun& Run, int32_t& SetMask)
{
    IDirect3DDevice9* const Target = Device;
    for (uint32_t I = 0; I < Run.Count; ++I)
    {
        // The channel constants change only with the glyph's channel mask.
        const uint16_t M = Run.Masks[I];
        if (int32_t(M) != SetMask)
        {
            // Red, green, blue, alpha, as the pixel shader's dot product expects: mask 0x0F00
            // gives 1, 0, 0, 0 and reads the glyph from the red channel. A mask of 0 selects none
            // and sets Mask to ones, so the shader uses the texel as it is.
            const float Selector[4] = {(M & 0x0F00) ? 1.0f : 0.0f, (M & 0x00F0) ? 1.0f : 0.0f,
                                       (M & 0x000F) ? 1.0f : 0.0f, (M & 0xF000) ? 1.0f : 0.0f};
            const float MaskValue = M == 0 ? 1.0f : 0.0f;
            const float Mask[4] = {MaskValue, MaskValue, MaskValue, MaskValue};
            Target->SetPixelShaderConstantF(0, Selector, 1);
            Target->SetPixelShaderConstantF(1, Mask, 1);
            SetMask = int32_t(M);
        }
        // Direct3D is done with the vertex memory when this call returns, so the run can be filled
        // again at once.
        Target->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, Run.Quads[I], sizeof(FGlyphVertex));
    }
    Run.Count = 0;
}

// ---------------------------------------------------------------------------
// Text into textures, and the loading texts' markup.

IDirect3DTexture9* CreateTextTexture(FBitmapFont& Font, const char16_t* Text, uint32_t ClearColour,
                                     uint32_t TextColour, bool bUseViewArea, D3DFORMAT Format)
{
    if (!Font.Device || !Text)
        return nullptr;
    // Zeros remain if the font has no texture; without the view area the size is then 0 and the
    // function returns null.
    float MeasuredWidth = 0.0f, MeasuredHeight = 0.0f;
    Font.MeasureText(Text, false, MeasuredWidth, MeasuredHeight);
    // A view with its edges reversed is clamped to 0 before the unsigned conversion, where a
    // negative number would become a huge size.
    const UINT Width = bUseViewArea ? UINT(std::max(Font.ViewRight - Font.ViewLeft, 0)) : UINT(MeasuredWidth);
    const UINT Height = bUseViewArea ? UINT(std::max(Font.ViewBottom - Font.ViewTop, 0)) : UINT(MeasuredHeight);
    if (Width == 0 || Height == 0)
        return nullptr;
    IDirect3DDevice9* Device = Font.Device;
    IDirect3DTexture9* Made = nullptr;
    if (Device->CreateTexture(Width, Height, 1, D3DUSAGE_RENDERTARGET, Format, D3DPOOL_DEFAULT, &Made, nullptr) !=
            D3D_OK ||
        !Made)
        return nullptr;
    IDirect3DSurface9* Saved = nullptr;
    Device->GetRenderTarget(0, &Saved);
    IDirect3DSurface9* Level = nullptr;
    Made->GetSurfaceLevel(0, &Level);
    // Setting a render target also resets the viewport to its full size, so the clear and the text
    // cover the whole texture.
    Device->SetRenderTarget(0, Level);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, ClearColour, 1.0f, 0);
    // DrawText maps positions through the font's view, so it must match the texture. The old view
    // and cursor are not put back: afterwards the font keeps the texture's size as its view.
    Font.ViewLeft = Font.ViewTop = 0;
    Font.ViewRight = int32_t(Width);
    Font.ViewBottom = int32_t(Height);
    Font.CursorX = Font.CursorY = 0.0f;
    // Scenes cannot be nested, so the caller must not already be inside one.
    Device->BeginScene();
    Font.DrawText(0.0f, 0.0f, TextColour, Text, 0, 0.0f);
    Device->EndScene();
    Device->SetRenderTarget(0, Saved);
    // GetRenderTarget and GetSurfaceLevel each added a reference. The texture's own reference
    // passes to the caller.
    ReleaseHeld(Saved);
    ReleaseHeld(Level);
    return Made;
}

FString ExpandLoadingText(const char16_t* Text)
{
    std::u16string Out;
    const std::u16string In = Text ? Text : u"";
    const size_t Length = In.size();
    size_t I = 0;
    while (I < Length)
    {
        const char16_t C = In[I];
        FString Key;
        // An input object must exist for either escape; the key's text is
        // asked for the action form only.
        if (Length >= 2 && I < Length - 2 && C == u'\\' && (In[I + 1] == u'\\' || In[I + 1] == u'Z') &&
            GBoundKeyText && GBoundKeyText(In[I + 2], Key))
        {
            std::u16string Token;
            if (In[I + 1] == u'Z')
                Token = std::u16string(u"\\Z") + In[I + 2];
            else
                Token = Key.Num() ? Key.GetData() : u"";
            I += 3;
            // Key text that itself begins with "\Z" and a character also becomes a button picture.
            if (Token.size() >= 3 && Token[0] == u'\\' && Token[1] == u'Z')
            {
                static const char16_t Keys[] = u"123456lrmudxy";
                // Paired by index with Keys: "\Z3" gives 266 and "\Zl" gives 274. A character not
                // in Keys adds nothing to the output.
                static const char16_t Codes[] = {261, 262, 266, 264, 263, 265, 274, 275, 276, 277, 278, 280, 279};
                // 13 leaves out the terminating zero that the string literal adds to Keys and that
                // has no partner in Codes.
                for (size_t K = 0; K < 13; ++K)
                    if (Keys[K] == Token[2])
                        Out += Codes[K];
            }
            else
                Out += Token;
            continue;
        }
        Out += C == u'|' ? char16_t(10) : C;
        ++I;
    }
    return FString(Out.c_str());
}
