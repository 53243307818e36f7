/*
 * Checks bitmap fonts from the glyph file to the drawn text, on a recording device whose command
 * log shows what was drawn. A small glyph file is built in memory, parsed into a font during
 * set-up, and then measured, drawn and rendered into textures. The expected widths and cursor
 * positions all follow from the few glyphs of that file. Damaged copies of it must be refused with
 * an error. The last test is separate and needs no device: it expands the markup of loading texts
 * through a global key lookup, which it replaces and puts back.
 */
#include "../platform/d3d9/DeviceFixture.h"

#include "render/screens/BitmapFont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace plat::d3d9;

// Writes the highest byte first, as the glyph file stores its numbers: 18 becomes 0, 0, 0, 18.
void PutBig32(std::vector<uint8_t>& Out, uint32_t V)
{
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        Out.push_back(uint8_t(V >> Shift));
}
void PutBig16(std::vector<uint8_t>& Out, uint16_t V)
{
    Out.push_back(uint8_t(V >> 8));
    Out.push_back(uint8_t(V));
}

// A glyph file: height 16, line spacing 18, characters up to 'z'. Glyph 0
// is 4 wide (advance 5), 'A' is glyph 1 (10 wide, advance 11, offset 1),
// '.' glyph 2 (2 wide, advance 3), line break glyph 3 (advance 7); 'B'
// names glyph 9, which does not exist.
std::vector<uint8_t> GlyphFile(uint32_t Version = 5)
{
    // The tests patch this file by offset, so its layout matters: five 32-bit numbers (20 bytes),
    // the last character (2), a 16-bit glyph number for each character from 0 to 'z' (246), the
    // glyph count at offset 268, and from 272 on the records of 16 bytes.
    std::vector<uint8_t> Out;
    PutBig32(Out, Version);
    PutBig32(Out, 16);
    PutBig32(Out, 0);
    PutBig32(Out, 0);
    PutBig32(Out, 18);
    const uint16_t MaxChar = u'z';
    PutBig16(Out, MaxChar);
    for (uint16_t C = 0; C <= MaxChar; ++C)
        PutBig16(Out, C == u'A' ? 1 : C == u'.' ? 2 : C == 10 ? 3 : C == u'B' ? 9 : 0);
    PutBig32(Out, 4);
    // In each record the first four numbers are the glyph's rectangle in the texture, followed by
    // offset, width and advance. For 'A' the rectangle runs from 4 to 14, which is the width of
    // 10.
    const int16_t Records[4][8] = {{0, 0, 4, 16, 0, 4, 5, 0x0F00},
                                   {4, 0, 14, 16, 1, 10, 11, 0x0F00},
                                   {14, 0, 16, 16, 0, 2, 3, 0},
                                   {16, 0, 16, 16, 0, 0, 7, 0}};
    for (const auto& Record : Records)
        for (int16_t V : Record)
            PutBig16(Out, uint16_t(V));
    return Out;
}

class BitmapFontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Device);
        ASSERT_EQ(Device->CreateTexture(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Texture, nullptr), D3D_OK);
        Font.Device = Device.Device;
        Bytes = GlyphFile();
        Loaded = ParseGlyphFile(Texture, Font, Bytes.data(), Bytes.size());
    }
    // The font goes first, then the test's own reference to the texture, which is null if its
    // creation failed.
    void TearDown() override
    {
        ReleaseFont(Font);
        if (Texture)
            Texture->Release();
    }
    // Each visible glyph is drawn by one DrawPrimitiveUP, so the number of commands is the number
    // of glyphs on screen. Line breaks add none.
    std::vector<FCommand> Draws()
    {
        std::vector<FCommand> Out;
        for (const FCommand& Command : GetCommandLog(Device.Device))
            if (Command.Kind == ECommand::DrawPrimitiveUP)
                Out.push_back(Command);
        return Out;
    }

    d3dtest::FDeviceHandle Device = d3dtest::MakeDevice(EGraphicsBackend::Recording, 128, 64);
    IDirect3DTexture9* Texture = nullptr;
    FBitmapFont Font;
    std::vector<uint8_t> Bytes;
    HRESULT Loaded = FontLoadFailure;
};

TEST_F(BitmapFontTest, GlyphFilesAreCheckedBeforeUse)
{
    EXPECT_EQ(Loaded, D3D_OK) << "the shared shaders compile";
    EXPECT_EQ(Font.FontHeight, 16);
    D3DDISPLAYMODE Mode;
    Device->GetDisplayMode(0, &Mode);
    EXPECT_EQ(Font.ViewRight, int32_t(Mode.Width)) << "the display size";
    struct FCase
    {
        const char* Why;
        std::vector<uint8_t> Bytes;
    };
    std::vector<FCase> Cases = {{"version", GlyphFile(4)}, {"empty", {}}};
    const std::vector<uint8_t> Good = GlyphFile();
    // The cuts fall in three different parts: 10 bytes end inside the header, 30 inside the
    // character table that starts at 22, and the last one leaves the final record a byte short.
    for (size_t Cut : {size_t(10), size_t(30), Good.size() - 1})
        Cases.push_back({"truncated", std::vector<uint8_t>(Good.begin(), Good.begin() + ptrdiff_t(Cut))});
    std::vector<uint8_t> Many = Good;
    // This is offset 268, the highest byte of the glyph count, so the count becomes 0x7F000004
    // while the file still holds four records.
    Many[22 + 2 * (u'z' + 1) + 0] = 0x7F; // a glyph count far beyond the file
    Cases.push_back({"glyph count", Many});
    for (const FCase& Case : Cases)
    {
        FBitmapFont Other;
        std::string Error;
        EXPECT_FALSE(ReadGlyphFile(Case.Bytes.data(), Case.Bytes.size(), Other, Error)) << Case.Why;
        EXPECT_FALSE(Error.empty()) << Case.Why;
    }
}

TEST_F(BitmapFontTest, MeasuringTextByLines)
{
    float Width = 0, Height = 0;
    // 'B' names a glyph past the table and 'z' (= MaxChar) glyph 0; '~' lies past MaxChar.
    Font.MeasureText(u"AB~z", true, Width, Height);
    // 'A' takes 12, its offset 1 plus its advance 11. The other three characters all end up at
    // glyph 0, with an advance of 5 each.
    EXPECT_FLOAT_EQ(Width, 12 + 5 + 5 + 5);
    EXPECT_FLOAT_EQ(Height, 16);
    Font.MeasureText(u"A\nA", true, Width, Height);
    EXPECT_FLOAT_EQ(Width, 12) << "single line: the first line only";
    Font.MeasureText(u"A\nA", false, Width, Height);
    // A further line adds the line spacing of 18, not the glyph height of 16.
    EXPECT_FLOAT_EQ(Height, 16 + 18);
    EXPECT_FLOAT_EQ(Width, 12 + 7) << "the first line counts the line break's glyph";
    Font.XScale = 2.0f;
    // The scale applies to offset and advance alike: 2 * (1 + 11) = 24.
    Font.MeasureText(u"A", true, Width, Height);
    EXPECT_FLOAT_EQ(Width, 24);
}

TEST_F(BitmapFontTest, EllipsisCutsTextAtTheMaximumWidth)
{
    ClearCommandLog(Device.Device);
    Font.DrawText(0, 0, 0xFFFFFFFFu, u"AAAAAAAA", TF_Ellipsis, 40.0f);
    // Ellipsis width 9: 'A' ends at 12, 24, 36; the third would pass 40 - 9.
    EXPECT_EQ(Draws().size(), 2u + 3u) << "two letters and three dots";
    ClearCommandLog(Device.Device);
    Font.DrawText(0, 0, 0xFFFFFFFFu, u"AA", TF_Ellipsis, 40.0f);
    EXPECT_EQ(Draws().size(), 2u) << "text that fits is not cut";
    // Starts at a value the device would not return, so the zero below must come from
    // GetRenderState.
    DWORD Blend = 9;
    Device->GetRenderState(D3DRS_ALPHATESTENABLE, &Blend);
    EXPECT_EQ(Blend, 0u) << "the states are given back after drawing";
}

TEST_F(BitmapFontTest, AlignedLinesAndLongTextsLeaveTheCursorAfterTheirLastGlyph)
{
    // 'A' takes 12 (offset 1, advance 11); a line break moves down by 18.
    struct FCase
    {
        const char16_t* Text;
        uint32_t Flags;
        float MaxWidth;
        size_t Draws;
        float CursorX, CursorY;
    };
    const std::u16string Long(300, u'A'); // more glyphs than one run holds
    // The cursor ends after the last line's last glyph. Centred, "AA" is 24 wide, starts at 100 -
    // 12 = 88 and ends at 112; aligned right, it ends at 100. In the fourth case the two line
    // breaks give 2 * 18 = 36, and the carriage return is not drawn.
    const FCase Cases[] = {
        {u"A\nAA", 0, 0, 3, 100 + 24, 18},
        {u"A\nAA", TF_AlignRight, 0, 3, 100, 18},      // each line ends at x
        {u"A\nAA", TF_Center, 0, 3, 100 - 12 + 24, 18}, // each line centred on x
        {u"AA\r\n\nA", TF_AlignRight, 0, 3, 100, 36},
        {Long.c_str(), 0, 0, 300, 100 + 300 * 12, 0},
        {u"AAAAAAAA", TF_Ellipsis, 40, 5, 100 + 24 + 9, 0}, // cut: "..." after two letters
    };
    for (const FCase& Case : Cases)
    {
        ClearCommandLog(Device.Device);
        Font.DrawText(100, 0, 0xFFFFFFFFu, Case.Text, Case.Flags, Case.MaxWidth);
        EXPECT_EQ(Draws().size(), Case.Draws) << "flags " << Case.Flags;
        EXPECT_FLOAT_EQ(Font.CursorX, Case.CursorX) << "flags " << Case.Flags;
        EXPECT_FLOAT_EQ(Font.CursorY, Case.CursorY) << "flags " << Case.Flags;
    }
}

// The drawer's layout follows a change of scale and a glyph file read
// again over the same font (with as many glyphs as before).
TEST_F(BitmapFontTest, DrawingFollowsTheScaleAndAGlyphFileReadAgain)
{
    // The first draw gives the font a layout at scale 1, which the later draws would wrongly reuse
    // if it were not renewed.
    Font.DrawText(0, 0, 0xFFFFFFFFu, u"A", 0, 0.0f);
    EXPECT_FLOAT_EQ(Font.CursorX, 12);
    Font.XScale = 2.0f;
    Font.DrawText(0, 0, 0xFFFFFFFFu, u"A", 0, 0.0f);
    EXPECT_FLOAT_EQ(Font.CursorX, 24);
    // 'A' (glyph 1) advances 21 instead of 11.
    std::vector<uint8_t> Wider = GlyphFile();
    // Header and character table, 22 + 246, then 4 for the glyph count, 16 for the record of glyph
    // 0 and 12 for the six numbers before the advance: offset 300.
    const size_t AdvanceOfA = 22 + 2 * (size_t(u'z') + 1) + 4 + 16 + 12;
    Wider[AdvanceOfA] = 0;
    Wider[AdvanceOfA + 1] = 21;
    ASSERT_EQ(ParseGlyphFile(Texture, Font, Wider.data(), Wider.size()), D3D_OK);
    Font.DrawText(0, 0, 0xFFFFFFFFu, u"A", 0, 0.0f);
    // The result is 44 and not 22, so reading the file again keeps the font's XScale of 2.
    EXPECT_FLOAT_EQ(Font.CursorX, 2 * (1 + 21));
}

TEST_F(BitmapFontTest, TextTexturesTakeTheViewOrTheMeasuredSize)
{
    // Without the view flag the texture takes the measured size: two letters of 12 give 24, by the
    // font height of 16. The caller owns the texture and has to release it.
    IDirect3DTexture9* Measured = CreateTextTexture(Font, u"AA", 0, 0xFFFFFFFFu, false, D3DFMT_A8R8G8B8);
    ASSERT_NE(Measured, nullptr);
    D3DSURFACE_DESC Desc;
    Measured->GetLevelDesc(0, &Desc);
    EXPECT_EQ(Desc.Width, 24u);
    EXPECT_EQ(Desc.Height, 16u);
    Measured->Release();
    // Ten letters would measure 120, so a width of 20 can only come from the view.
    Font.ViewRight = 20;
    Font.ViewBottom = 10;
    IDirect3DTexture9* Area = CreateTextTexture(Font, u"AAAAAAAAAA", 0, 0xFFFFFFFFu, true, D3DFMT_A8R8G8B8);
    ASSERT_NE(Area, nullptr);
    Area->GetLevelDesc(0, &Desc);
    EXPECT_EQ(Desc.Width, 20u) << "a long text is cut at the area";
    Area->Release();
}

// Answers every key as bound: 'j' with plain text, any other with button markup, so that the test
// can see whether the answer itself is expanded.
bool KeyText(char16_t Action, FString& Out)
{
    Out = FString(Action == u'j' ? u"SPACE" : u"\\Z1");
    return true;
}

TEST(LoadingTextMarkup, ExpandsLineBreaksKeysAndButtons)
{
    // Copies the characters out while the returned FString still exists; its data pointer would
    // not outlive the call.
    auto Expand = [](const char16_t* Text) { return std::u16string(ExpandLoadingText(Text).GetData()); };
    EXPECT_EQ(Expand(u"a|b"), u"a\nb");
    EXPECT_EQ(Expand(u"\\\\j"), u"\\\\j") << "without an input object nothing is bound";
    // The lookup is a global, so the unbound case above has to run before this line, and the last
    // line of the test puts the usual function back for other tests.
    GBoundKeyText = &KeyText;
    EXPECT_EQ(Expand(u"Press \\\\j|go"), u"Press SPACE\ngo");
    // Known button names become one character each, while the unknown \Zq vanishes without a trace
    // and the full stop after it stays.
    EXPECT_EQ(Expand(u"\\Zx\\Z1\\Zq."), std::u16string({char16_t(280), char16_t(261), u'.'}));
    EXPECT_EQ(Expand(u"\\\\k"), std::u16string(1, char16_t(261))) << "a bound key may name a button";
    std::u16string Long(400, u'|');
    EXPECT_EQ(Expand(Long.c_str()).size(), 400u) << "no fixed-size buffer";
    GBoundKeyText = &BoundKeyTextOfCurrentInput;
}
} // namespace
