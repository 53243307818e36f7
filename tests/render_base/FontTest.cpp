// The stored form of fonts: every layout version, and fonts refused for
// counts and indices the data cannot back.

#include "RenderBaseTestSupport.h"

#include "core/CompactIndex.h"
#include "core/MemoryStream.h"
#include "core/SerializeTypes.h"
#include "object/config/SystemObject.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"
#include "render_base/canvas/Font.h"
#include "render_base/materials/Texture.h"

namespace
{
// The field order is the order in which FontBytes writes a glyph: four 32-bit cell values, then a
// single byte for the page.
struct FGlyphData
{
    int32_t StartU, StartV, USize, VSize;
    uint8_t Page;
};

// The bytes of a font's own data in the current layout. Page references are
// not written by a plain memory stream: the count alone stands for them.
TArray<uint8_t> FontBytes(int32_t GlyphCount, const std::vector<FGlyphData>& Glyphs, int32_t PageCount,
                          int32_t RemapCount, const std::vector<std::pair<uint16_t, uint16_t>>& Remap)
{
    // Counts and contents come in separately so that a caller can write a count its records do not
    // back, such as 100000 glyphs followed by one record.
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    SerializeCompactIndex(Writer, GlyphCount);
    // Each record is copied because the vector is const, which gives the stream operators a
    // modifiable value to work on.
    for (FGlyphData Glyph : Glyphs)
        Writer << Glyph.StartU << Glyph.StartV << Glyph.USize << Glyph.VSize << Glyph.Page;
    SerializeCompactIndex(Writer, PageCount);
    int32_t Kerning = 1;
    Writer << Kerning;
    SerializeCompactIndex(Writer, RemapCount);
    for (auto Pair : Remap)
        Writer << Pair.first << Pair.second;
    int32_t Enabled = 1;
    Writer << Enabled;
    return Bytes;
}

// Returns the font even when its data was refused, so that callers can check what was left in it.
// The reader's error state comes back through Error, which is overwritten on each call.
UFont* LoadFont(const TArray<uint8_t>& Bytes, int32_t Version, int32_t& Error)
{
    auto* Font = static_cast<UFont*>(UObject::MakeObject(UFont::StaticClass(), GetTransientPackage(), FName(), 0));
    Font->Glyphs.AddZeroed(1); // loading replaces or refuses what is there
    FMemoryReader Reader(Bytes);
    // The version selects the layout that is parsed, so it has to be set before the contents are
    // read.
    Reader.Version = Version;
    // The object part reads nothing from a plain stream.
    Font->SerializeContents(Reader);
    Error = Reader.Error;
    return Font;
}
} // namespace

TEST_F(RenderBaseTest, FontsLoadTheCurrentLayout)
{
    int32_t Error = 0;
    // Two glyphs on pages 0 and 1, and one remap pair that sends 'x' to glyph 1. Counts and page
    // indices agree, so nothing here gives a reason to refuse.
    UFont* Font = LoadFont(FontBytes(2, {{0, 0, 8, 9, 0}, {8, 0, 6, 9, 1}}, 2, 1, {{u'x', 1}}), 275, Error);
    EXPECT_EQ(Error, 0);
    ASSERT_EQ(Font->Glyphs.Num(), 2);
    EXPECT_EQ(Font->Glyphs[1].USize, 6);
    EXPECT_EQ(Font->Glyphs[1].PageIndex, 1);
    EXPECT_EQ(Font->Pages.Num(), 2);
    EXPECT_EQ(Font->Kerning, 1);
    EXPECT_EQ(UFont::GlyphIndexForChar(u'x', Font), 1);
    // A character without a remap pair gives 32 even though this font has two glyphs. The lookup
    // result is therefore not bounded by the glyph table, and code that indexes with it needs a
    // bounded access such as GlyphOrFirst.
    EXPECT_EQ(UFont::GlyphIndexForChar(u'y', Font), 32);
    // Glyphs on pages without a texture are skipped when drawn.
    EXPECT_EQ(Font->FindDrawableGlyph(1), nullptr);
    // A trusted index beyond the table gives glyph 0.
    EXPECT_EQ(&Font->GlyphOrFirst(500), &Font->Glyphs[0]);
}

TEST_F(RenderBaseTest, OlderFontLayoutsAreConverted)
{
    // Version 121: pages that carry their own glyphs.
    TArray<uint8_t> Bytes;
    {
        // The writer has a scope of its own, so it is gone before the bytes are read back.
        FMemoryWriter Writer(Bytes);
        int32_t Pages = 2;
        SerializeCompactIndex(Writer, Pages);
        for (int32_t Count : {3, 5})
        {
            SerializeCompactIndex(Writer, Count);
            for (int32_t I = 0; I < Count; ++I)
            {
                // These records carry no page byte. The page follows from the nesting: the outer
                // loop's position is the page a glyph belongs to.
                int32_t Cell[4] = {I, 0, 4, 4};
                for (int32_t& Value : Cell)
                    Writer << Value;
            }
        }
        int32_t Kerning = 0, RemapCount = 0, Enabled = 0;
        Writer << Kerning;
        SerializeCompactIndex(Writer, RemapCount);
        Writer << Enabled;
    }
    int32_t Error = 0;
    UFont* Font = LoadFont(Bytes, 121, Error);
    EXPECT_EQ(Error, 0);
    ASSERT_EQ(Font->Glyphs.Num(), 8);
    // The nested glyphs are flattened in page order: three from page 0, then five from page 1,
    // which makes the eight entries counted above.
    const uint8_t Pages[8] = {0, 0, 0, 1, 1, 1, 1, 1};
    for (int32_t I = 0; I < 8; ++I)
        EXPECT_EQ(Font->Glyphs[I].PageIndex, Pages[I]);
    EXPECT_EQ(Font->Pages.Num(), 2);

    // Version 68: no kerning, no remap table.
    TArray<uint8_t> Old;
    {
        FMemoryWriter Writer(Old);
        int32_t Pages = 1, Count = 1;
        SerializeCompactIndex(Writer, Pages);
        SerializeCompactIndex(Writer, Count);
        int32_t Cell[4] = {0, 0, 4, 4};
        for (int32_t& Value : Cell)
            Writer << Value;
    }
    // The stream ends right after the glyph cells, so reading any later field here would run past
    // the data and set the error.
    UFont* Oldest = LoadFont(Old, 68, Error);
    EXPECT_EQ(Error, 0);
    EXPECT_EQ(Oldest->Glyphs.Num(), 1);
    EXPECT_EQ(Oldest->RemapEnabled, 0);
    EXPECT_EQ(Oldest->CharacterRemap.Num(), 0);
}

TEST_F(RenderBaseTest, FontsThatTheirDataCannotBackAreRefused)
{
    struct FCase
    {
        const char* What;
        TArray<uint8_t> Bytes;
    };
    // Each row breaks one thing and keeps the rest plausible. In the third, for example, the glyph
    // count is right but the glyph names page 3 of a font with one page.
    const FCase Cases[] = {
        {"glyph count beyond the file", FontBytes(100000, {{0, 0, 8, 8, 0}}, 1, 0, {})},
        {"negative glyph count", FontBytes(-2, {}, 1, 0, {})},
        {"glyph on a missing page", FontBytes(1, {{0, 0, 8, 8, 3}}, 1, 0, {})},
        {"remap count beyond the file", FontBytes(1, {{0, 0, 8, 8, 0}}, 1, 90000, {})},
        {"page count beyond the file", FontBytes(1, {{0, 0, 8, 8, 0}}, 5000, 0, {})},
    };
    for (const FCase& Case : Cases)
    {
        // The log is emptied for each case, otherwise the "refused" line of an earlier case would
        // satisfy the check for a later one.
        Log.Lines.clear();
        int32_t Error = 0;
        UFont* Font = LoadFont(Case.Bytes, 275, Error);
        EXPECT_NE(Error, 0) << Case.What;
        // LoadFont put one glyph in before reading, so zero glyphs shows that a refusal clears the
        // table and does not merely leave it alone.
        EXPECT_EQ(Font->Glyphs.Num(), 0) << Case.What;
        EXPECT_EQ(Font->Pages.Num(), 0) << Case.What;
        EXPECT_TRUE(Log.Contains(u"refused")) << Case.What;
    }
}

TEST_F(RenderBaseTest, FontsWithCellsNoTextureCanHoldAreRefused)
{
    // Counts and page index are valid in all four glyphs, so the cell itself must cause the
    // refusal: a negative width, an enormous height, a negative start and a start far outside.
    for (const FGlyphData Glyph : {FGlyphData{0, 0, -4, 8, 0}, FGlyphData{0, 0, 8, 1644691456, 0},
                                   FGlyphData{-1, 0, 8, 8, 0}, FGlyphData{0, 40000, 8, 8, 0}})
    {
        int32_t Error = 0;
        UFont* Font = LoadFont(FontBytes(1, {Glyph}, 1, 0, {}), 275, Error);
        EXPECT_NE(Error, 0) << Glyph.USize << " " << Glyph.VSize;
        EXPECT_EQ(Font->Glyphs.Num(), 0);
    }
}

TEST_F(RenderBaseTest, ARemappedGlyphBeyondTheGlyphsDrawsGlyphZero)
{
    int32_t Error = 0;
    // With two glyphs the valid indices are 0 and 1. The pair for 'a' stays as it is, while 50 and
    // 65535 are both out of range and are redirected to 0. Unlike a bad page index this is
    // repaired, so Error stays 0.
    UFont* Font = LoadFont(
        FontBytes(2, {{0, 0, 8, 8, 0}, {8, 0, 6, 8, 0}}, 1, 3, {{u'a', 1}, {u'b', 50}, {u'c', 65535}}), 275, Error);
    EXPECT_EQ(Error, 0);
    ASSERT_EQ(Font->Glyphs.Num(), 2);
    EXPECT_EQ(UFont::GlyphIndexForChar(u'a', Font), 1);
    EXPECT_EQ(UFont::GlyphIndexForChar(u'b', Font), 0);
    EXPECT_EQ(UFont::GlyphIndexForChar(u'c', Font), 0);
    EXPECT_TRUE(Log.Contains(u"2 remapped glyph indices beyond its 2 glyphs draw glyph 0"));
    // Trusted indices beyond the table give glyph 0 as well.
    EXPECT_EQ(&Font->GlyphOrFirst(7), &Font->Glyphs[0]);
}

// A font package written by our code and loaded back: glyphs, page
// textures, remap pairs and flags survive.
TEST_F(RenderBaseTest, FontPackagesRoundTrip)
{
    GSystem = Cast<USystem>(UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(GSystem, nullptr);
    // The load further down passes an object path and no file name, so a search pattern for the
    // saved file's extension is set up first.
    GSystem->SystemPaths.AddItem(FString(u"*.utx"));

    UPackage* Package = FindOrMakePackage(nullptr, FName(u"TestFonts"));
    UFont* Font = MakeFont(u"ABC", 8, 12, 2, Package, u"Menu");
    Font->Pages.AddItem(MakeTexture(64, 64, Package, u"SecondPage"));
    // The third glyph is moved to the second page and given its own StartV, so that a page index
    // or cell lost on the way would show as a different value.
    Font->Glyphs[2].PageIndex = 1;
    Font->Glyphs[2].StartV = 20;
    ASSERT_EQ(SavePackageFile(Package, nullptr, OF_Public, u"TestFonts.utx", GWarningOutput), 1);

    // The originals have to leave memory before loading. Otherwise the lookup could return the
    // very font that was saved, and the checks would pass without reading the file.
    DetachLoaders(Package, 0, 1);
    // Marks the package itself and everything inside it, so the purge that follows takes the font
    // and both of its page textures together.
    for (FAllObjectsIterator It; It; ++It)
        if (*It == Package || UObject::IsInside(*It, Package))
            It->SetFlags(OF_Unreachable);
    PurgeUnreachableObjects();
    ASSERT_EQ(UObject::FindObjectByPath(UFont::StaticClass(), nullptr, u"TestFonts.Menu", false), nullptr);

    auto* Loaded = Cast<UFont>(UObject::LoadObjectByPath(UFont::StaticClass(), nullptr, u"TestFonts.Menu", nullptr, 0));
    ASSERT_NE(Loaded, nullptr);
    ASSERT_EQ(Loaded->Glyphs.Num(), 3);
    EXPECT_EQ(Loaded->Glyphs[1].StartU, 8);
    EXPECT_EQ(Loaded->Glyphs[1].USize, 8);
    EXPECT_EQ(Loaded->Glyphs[1].VSize, 12);
    EXPECT_EQ(Loaded->Glyphs[2].PageIndex, 1);
    EXPECT_EQ(Loaded->Glyphs[2].StartV, 20);
    ASSERT_EQ(Loaded->Pages.Num(), 2);
    ASSERT_NE(Loaded->Pages[1], nullptr);
    EXPECT_EQ(std::u16string(Loaded->Pages[1]->GetName()), u"SecondPage");
    EXPECT_EQ(Loaded->Kerning, 2);
    EXPECT_EQ(Loaded->RemapEnabled, 1);
    EXPECT_EQ(Loaded->CharacterRemap.Num(), 3);
    EXPECT_EQ(UFont::GlyphIndexForChar(u'C', Loaded), 2);
    // The page texture comes back through the optional second argument. It must be the one the
    // glyph's PageIndex names, here the second page.
    UTexture* Page = nullptr;
    EXPECT_EQ(Loaded->FindDrawableGlyph(UFont::GlyphIndexForChar(u'C', Loaded), &Page), &Loaded->Glyphs[2]);
    EXPECT_EQ(Page, Loaded->Pages[1]);
    // The system object is a global, so it is reset here and does not carry over into other tests.
    GSystem = nullptr;
}
