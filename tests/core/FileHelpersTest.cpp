/*
 * Checks reading and writing whole files as text or bytes, the bitmap encoder and the numbering of
 * screenshots. The fixture writes and reads raw bytes with the standard library in a temporary
 * folder, while the helpers work on the same files through a file service, so the two sides check
 * each other. That service can be told to refuse opening or to fail after some bytes. The
 * screenshot counter is shared between calls and has to be reset where a test depends on its
 * start.
 */
#include "core/FileHelpers.h"

#include "core/PosixTestFileService.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// GoogleTest builds a new fixture for each test, so failure switches set in one test do not carry
// over to the next.
class FileHelpers : public ::testing::Test
{
protected:
    void WriteBytes(const char* Name, const std::vector<uint8_t>& Bytes)
    {
        // Binary mode keeps the bytes exactly as given, without any translation of line ends.
        std::ofstream Out(Folder.GetPath() / Name, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }
    std::vector<uint8_t> ReadBytes(const char* Name)
    {
        std::ifstream In(Folder.GetPath() / Name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
    }
    bool Exists(const char* Name) { return std::filesystem::exists(Folder.GetPath() / Name); }

    std::u16string ReadText(const char16_t* Path)
    {
        // Had a successful read failed to assign the string, this text would appear in the
        // comparison.
        FString Text(u"untouched");
        if (!ReadTextFileToString(&Files, Text, Path))
            return u"<failed>";
        return Text.CharsOrEmpty();
    }

    // Plain file names passed to Files refer to this folder. Being declared first, it is destroyed
    // after the service.
    FScopedTempFolder Folder;
    FPosixTestFileService Files;
};

} // namespace

TEST_F(FileHelpers, TextFileEncodingsOnRead)
{
    // 0xFF 0xFE marks 16-bit text with the low byte first, so 0xAC 0x20 reads as U+20AC.
    WriteBytes("le.txt", {0xFF, 0xFE, 'A', 0x00, 0xAC, 0x20});
    EXPECT_EQ(ReadText(u"le.txt"), u"A\u20AC");
    WriteBytes("odd.txt", {0xFF, 0xFE, 'A', 0x00, 'B'}); // odd size: one character per byte
    EXPECT_EQ(ReadText(u"odd.txt"), u"\u00FF\u00FEA");   // stops at the zero byte
    WriteBytes("odd2.txt", {0xFF, 0xFE, 'A', 'B', 'C'});
    EXPECT_EQ(ReadText(u"odd2.txt"), u"\u00FF\u00FE"
                                     u"ABC");
    // The opposite mark swaps the byte order: here 0x20 0xAC gives the same character.
    WriteBytes("be.txt", {0xFE, 0xFF, 0x00, 'A', 0x20, 0xAC});
    EXPECT_EQ(ReadText(u"be.txt"), u"A\u20AC");
    // Without a mark each byte becomes the character with the same number.
    WriteBytes("latin.txt", {'a', 0xE9, 0xFF});
    EXPECT_EQ(ReadText(u"latin.txt"), u"a\u00E9\u00FF");
    // One byte cannot be a complete mark, so it is read as a character.
    WriteBytes("one.txt", {0xFF});
    EXPECT_EQ(ReadText(u"one.txt"), u"\u00FF");
    WriteBytes("bom.txt", {0xFF, 0xFE}); // the mark alone: empty text
    EXPECT_EQ(ReadText(u"bom.txt"), u"");
    WriteBytes("empty.txt", {});
    EXPECT_EQ(ReadText(u"empty.txt"), u"");
    EXPECT_EQ(ReadText(u"missing.txt"), u"<failed>");

    FString Kept(u"kept");
    // A failed read must leave the caller's string as it was.
    EXPECT_FALSE(ReadTextFileToString(&Files, Kept, u"missing.txt"));
    EXPECT_EQ(Kept, u"kept");
}

TEST_F(FileHelpers, TextFileEncodingsOnWrite)
{
    // Characters up to U+00FF fit into one byte each, so the file gets no mark.
    EXPECT_TRUE(WriteStringToTextFile(&Files, FString(u"caf\u00E9"), u"latin.txt"));
    EXPECT_EQ(ReadBytes("latin.txt"), (std::vector<uint8_t>{'c', 'a', 'f', 0xE9}));

    // A single character above U+00FF switches the whole file to 16 bits with a leading mark.
    EXPECT_TRUE(WriteStringToTextFile(&Files, FString(u"a\u20AC"), u"wide.txt"));
    EXPECT_EQ(ReadBytes("wide.txt"), (std::vector<uint8_t>{0xFF, 0xFE, 'a', 0x00, 0xAC, 0x20}));
    EXPECT_EQ(ReadText(u"wide.txt"), u"a\u20AC");

    // An 8-bit text that starts like a byte order mark still reads back as written.
    EXPECT_TRUE(WriteStringToTextFile(&Files, FString(u"\u00FF\u00FEab"), u"mark.txt"));
    EXPECT_EQ(ReadText(u"mark.txt"), u"\u00FF\u00FEab");
    EXPECT_TRUE(WriteStringToTextFile(&Files, FString(u"\u00FF\u00FEa"), u"odd.txt")); // odd: stays 8-bit
    EXPECT_EQ(ReadBytes("odd.txt").size(), 3u);

    // An empty string is reported as false and creates no file.
    EXPECT_FALSE(WriteStringToTextFile(&Files, FString(), u"empty.txt"));
    EXPECT_FALSE(Exists("empty.txt"));

    // Failures are reported, not taken for success.
    Files.FailOpenForWriting = true;
    EXPECT_FALSE(WriteStringToTextFile(&Files, FString(u"x"), u"refused.txt"));
    Files.FailOpenForWriting = false;
    // Two bytes go through before writes fail, fewer than this text needs, so opening succeeds and
    // the error comes from writing.
    Files.FailWritesAfterBytes = 2;
    EXPECT_FALSE(WriteStringToTextFile(&Files, FString(u"disk full"), u"full.txt"));
    EXPECT_FALSE(WriteStringToTextFile(nullptr, FString(u"x"), u"x.txt"));
}

TEST_F(FileHelpers, ByteArrayHasTheExactSize)
{
    WriteBytes("data.bin", {1, 2, 3, 0, 5});
    TArray<uint8_t> Bytes;
    ASSERT_TRUE(ReadFileToByteArray(Bytes, &Files, u"data.bin"));
    ASSERT_EQ(Bytes.Num(), 5);
    // The capacity matches the file size, so no room is set aside for a terminator.
    EXPECT_EQ(Bytes.Capacity(), 5);
    EXPECT_EQ(Bytes[3], 0);
    EXPECT_EQ(Bytes[4], 5);

    WriteBytes("empty.bin", {});
    // The array still holds the five bytes from before; reading an empty file succeeds and clears
    // them together with the memory.
    ASSERT_TRUE(ReadFileToByteArray(Bytes, &Files, u"empty.bin"));
    EXPECT_EQ(Bytes.Num(), 0);
    EXPECT_EQ(Bytes.GetData(), nullptr);

    EXPECT_FALSE(ReadFileToByteArray(Bytes, &Files, u"missing.bin"));
}

TEST(Bitmap, ExactBytes)
{
    // 3 x 2 pixels: rows of 9 bytes padded to 12, stored bottom-up.
    const FColor Pixels[6] = {FColor(1, 2, 3, 4),     FColor(5, 6, 7, 8),     FColor(9, 10, 11, 12),
                              FColor(13, 14, 15, 16), FColor(17, 18, 19, 20), FColor(21, 22, 23, 24)};
    TArray<uint8_t> Bytes;
    ASSERT_TRUE(EncodeBitmap(3, 2, Pixels, Bytes));
    // 78 is the 54 header bytes plus two rows of 12.
    const std::vector<uint8_t> Expected = {
        'B', 'M', 78, 0,  0,  0,  0,  0,  0,  0, 54, 0, 0, 0, // file header
        40,  0,   0,  0,  3,  0,  0,  0,  2,  0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0,
        24,  0,   0,  0,  0,  0,  0,  0,  0,  0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, // info header
        15,  14,  13, 19, 18, 17, 23, 22, 21, 0, 0,  0,                          // row 1 (bottom) first: B, G, R
        3,   2,   1,  7,  6,  5,  11, 10, 9,  0, 0,  0,                          // row 0
    };
    EXPECT_EQ(std::vector<uint8_t>(Bytes.begin(), Bytes.end()), Expected);

    EXPECT_FALSE(EncodeBitmap(-1, 2, Pixels, Bytes));
    EXPECT_FALSE(EncodeBitmap(3, 2, nullptr, Bytes));
    // The array has six pixels, so the size must be refused before pixels are read.
    EXPECT_FALSE(EncodeBitmap(100000, 100000, Pixels, Bytes)); // too large for the format
    // With no pixels to read a null pointer is accepted, and the headers alone remain.
    ASSERT_TRUE(EncodeBitmap(0, 0, nullptr, Bytes));
    EXPECT_EQ(Bytes.Num(), 54);
}

TEST_F(FileHelpers, ScreenshotNumbering)
{
    const FColor Pixel(255, 0, 0);
    for (const char* Name : {"Shot00000.bmp", "Shot00001.bmp", "Shot00003.bmp", "Shot00004.bmp"})
        WriteBytes(Name, {1});
    WriteBytes("Shot00005.bmp", {}); // empty: taken over

    // The counter outlives single calls, so without the reset the first number would depend on
    // earlier screenshots.
    ResetScreenshotCounter();
    char16_t Name[64];
    ASSERT_TRUE(SaveBitmapScreenshot(Name, 64, &Files, u"Shot", 1, 1, &Pixel));
    EXPECT_EQ(std::u16string(Name), u"Shot00002.bmp"); // the first gap
    ASSERT_TRUE(SaveBitmapScreenshot(Name, 64, &Files, u"Shot", 1, 1, &Pixel));
    EXPECT_EQ(std::u16string(Name), u"Shot00005.bmp"); // 3 and 4 exist, 5 is empty
    // 54 header bytes plus one row of three bytes padded to four.
    EXPECT_EQ(ReadBytes("Shot00005.bmp").size(), 58u);
    // A caller that does not need the file name may pass null with capacity 0.
    ASSERT_TRUE(SaveBitmapScreenshot(nullptr, 0, &Files, u"Shot", 1, 1, &Pixel));
    EXPECT_TRUE(Exists("Shot00006.bmp"));

    // A long base name is neither cut nor written past the caller's buffer.
    ResetScreenshotCounter();
    const std::u16string LongBase(100, u'L');
    char16_t Small[8];
    ASSERT_TRUE(SaveBitmapScreenshot(Small, 8, &Files, LongBase.c_str(), 1, 1, &Pixel));
    // The returned name is cut to seven characters and a terminator, while the file on disk gets
    // its full name.
    EXPECT_EQ(std::u16string(Small), u"LLLLLLL");
    EXPECT_TRUE(Exists((std::string(100, 'L') + "00000.bmp").c_str()));

    Files.FailOpenForWriting = true;
    EXPECT_FALSE(SaveBitmapScreenshot(nullptr, 0, &Files, u"Shot", 1, 1, &Pixel));
    // Leaves the counter at its start for whatever runs next.
    ResetScreenshotCounter();
}
