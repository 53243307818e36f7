// The screens' demo content: every file the source in data-src/screens/
// names is made and reads back through the readers the program uses (the
// movie container, the picture decoder, the glyph file reader); lines the
// tool cannot read are refused with their line number.

#include "platform/bink/BinkContainer.h"
#include "platform/d3dx9/ImageFiles.h"
#include "render/screens/BitmapFont.h"
#include "tools/moviebuild/ScreenContent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
// Turns the demo screen source into files in memory and reads each one back with the reader for
// its kind, chosen by the end of its name. The second test feeds the parser single faulty sources
// and checks the start of each message. Nothing is written to disk.
bool EndsWith(const std::string& Text, const std::string& End)
{
    return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

TEST(ScreenContent, TheDemoSourceMakesFilesTheProgramReads)
{
    std::ifstream File(std::string(MG_DATA_SOURCE_DIR) + "/screens/ScreenContent.txt", std::ios::binary);
    ASSERT_TRUE(File);
    std::stringstream Text;
    Text << File.rdbuf();
    std::vector<FContentItem> Items;
    std::string Error;
    ASSERT_TRUE(ParseScreenContent(Text.str(), Items, Error)) << Error;
    int Movies = 0, Pictures = 0, Glyphs = 0;
    // One item may give several files, so the inner loop checks each of them against the item it
    // came from.
    for (const FContentItem& Item : Items)
        for (const FContentFile& Made : MakeContentFiles(Item))
        {
            if (EndsWith(Made.File, ".bik"))
            {
                bink::FMovieLayout Layout;
                ASSERT_TRUE(bink::ParseMovie(Made.Bytes.data(), Made.Bytes.size(), Layout, Error)) << Made.File << Error;
                EXPECT_EQ(Layout.Header.FrameCount, uint32_t(Item.Frames)) << Made.File;
                ++Movies;
            }
            else if (EndsWith(Made.File, ".abc"))
            {
                FBitmapFont Font;
                ASSERT_TRUE(ReadGlyphFile(Made.Bytes.data(), Made.Bytes.size(), Font, Error)) << Made.File << Error;
                EXPECT_EQ(Font.FontHeight, Item.Height);
                // The glyph files are expected to reach up to character 127, whatever their
                // height.
                EXPECT_EQ(Font.MaxChar, 127);
                ++Glyphs;
            }
            else
            {
                plat::d3d9::FImage Image;
                ASSERT_TRUE(plat::d3d9::DecodeImage(Made.Bytes.data(), Made.Bytes.size(), Image, Error))
                    << Made.File << Error;
                EXPECT_GT(Image.Width, 0u);
                // Other pictures must decode too, but only the .dds files count towards the
                // minimum below.
                Pictures += EndsWith(Made.File, ".dds") ? 1 : 0;
            }
        }
    // The minimum counts keep the test from passing when the source gives too few files for the
    // loop to check.
    EXPECT_GE(Movies, 2) << "both intros";
    EXPECT_GE(Pictures, 5);
    EXPECT_GE(Glyphs, 1);
}

TEST(ScreenContent, LinesItCannotReadAreRefusedWithTheirNumber)
{
    const std::pair<const char*, const char*> Cases[] = {
        {"movie a.bik size=0,10", "line 1: size out of range"},
        {"# fine\nmovie a.bik size=10,10 rate=0,1", "line 2: bad value"},
        {"picture ../escape.dds size=4,4", "line 1: the file must stay inside"},
        {"font f cell=300,10", "line 1: size out of range"},
        {"sound x.wav", "line 1: unknown line"},
        {"movie a.bik size=4,4 colour=1,2,3", "line 1: unknown key"},
        {"picture p.dds size=4,4 from=1,2", "line 1: bad value"},
    };
    for (const auto& [Source, Want] : Cases)
    {
        std::vector<FContentItem> Items;
        std::string Error;
        EXPECT_FALSE(ParseScreenContent(Source, Items, Error)) << Source;
        // A search from the end limited to position 0 succeeds only if the message starts with the
        // expected text.
        EXPECT_EQ(Error.rfind(Want, 0), 0u) << Source << ": " << Error;
    }
}
} // namespace
