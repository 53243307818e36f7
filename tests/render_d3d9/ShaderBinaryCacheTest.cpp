// The shader cache files: names, checksum, reading and writing through the
// file service, and the compile that runs only on a miss.

#include "ShaderCacheFolder.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "platform/d3dx9/D3DX9.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>

namespace
{
using d3d9test::FShaderCacheFolder;

// Each test gets its own empty cache folder. The cache root and file service are globals, so they
// are swapped in SetUp and put back in TearDown, and no test sees another's files.
class ShaderBinaryCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Cache.emplace("mg_shader_cache_");
    }
    void TearDown() override
    {
        Cache.reset();
    }
    // Gives the real path on disk of a cache file, for checks that go around the file service.
    std::filesystem::path On(const char* Relative) const { return Cache->Root() / Relative; }
    // Plants a file with exactly these bytes, making its folder and replacing earlier contents.
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the caller reads them.
    void WriteRaw(const char* Relative, const std::vector<uint8_t>& Bytes)
    {
        std::filesystem::create_directories(On(Relative).parent_path());
        std::ofstream(On(Relative), std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                            std::streamsize(Bytes.size()));
    }
    // Optional so that the folder is created and removed at set times, not with the fixture
    // object.
    std::optional<FShaderCacheFolder> Cache;
};

// The smallest vertex shader that serves the tests; the entry name must match the vs_main passed
// to the compile calls.
const char VertexText[] = R"(
row_major float4x4 matWorldViewProjection : register(c4);
float4 vs_main(float4 position : POSITION) : POSITION
{
  return mul(position, matWorldViewProjection);
}
)";
} // namespace

TEST(ShaderBinaryNames, NamesAndChecksum)
{
    // These fixed values pin the checksum itself. It is part of the file names, so a changed
    // result would turn existing cache files into misses.
    EXPECT_EQ(ShaderTextChecksum(std::string("abc")), 0x648CBB73u);
    EXPECT_EQ(ShaderTextChecksum(std::string("123456789")), 0xFC891918u);
    EXPECT_EQ(ShaderTextChecksum(std::string()), 0u);
    // Eight bytes a step and the bytes left over agree with one byte a step
    // at every length and alignment.
    std::string Text;
    // The step of 37 wraps through the byte range, so the text also holds bytes above 0x7F, where
    // a signed char would go wrong.
    for (int32_t I = 0; I < 70; ++I)
        Text += char(I * 37 + 11);
    for (size_t Start : {size_t(0), size_t(3)})
        for (size_t Length = 0; Start + Length <= Text.size(); ++Length)
        {
            // A plain bit-by-bit CRC-32 as reference: start from all ones, shift the highest bit
            // out first, fold in the polynomial whenever that bit was set, and complement at the
            // end. At length 0 this gives ~0xFFFFFFFF = 0, the empty result checked above.
            uint32_t Crc = 0xFFFFFFFFu;
            for (size_t I = Start; I < Start + Length; ++I)
            {
                // The cast through uint8_t keeps a negative char from spreading its sign into the
                // upper bits.
                Crc ^= uint32_t(uint8_t(Text[I])) << 24;
                for (int32_t Bit = 0; Bit < 8; ++Bit)
                    Crc = (Crc & 0x80000000u) ? (Crc << 1) ^ 0x04C11DB7u : Crc << 1;
            }
            EXPECT_EQ(ShaderTextChecksum(Text.data() + Start, Length), ~Crc) << Start << " " << Length;
        }
    // The name carries the second argument before the first: 8 leads and 0x800 follows, each
    // padded to eight hex digits.
    EXPECT_EQ(VertexShaderFileName(0x800, 8, 0), FString(u"vsb\\00000008_00000800_00000000.vsb"));
    EXPECT_EQ(PixelShaderFileName(0, 1, 0x648CBB73u), FString(u"psb\\00_1_648CBB73.psb"));
    // Ten is written as 0A, so the first field is hexadecimal with two digits.
    EXPECT_EQ(PixelShaderFileName(10, 0, 0xAu), FString(u"psb\\0A_0_0000000A.psb"));
}

// The folding form (four lanes of 64 bytes, then 16-byte steps, then the
// bytes left over) agrees with the table form across every boundary of its
// steps, at every alignment of the text's start.
TEST(ShaderBinaryNames, FoldedChecksumAgreesWithTheTableForm)
{
    std::string Text(5000, '\0');
    // A fixed seed makes the same bytes on every run, so a failing start and length can be
    // repeated.
    uint32_t Seed = 0x9E3779B9u;
    for (char& C : Text)
    {
        Seed = Seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after very few
        // steps.
        C = char(Seed >> 24);
    }
    // Sixteen starts cover every position within one 16-byte step.
    for (size_t Start = 0; Start < 16; ++Start)
    {
        // Up to 300 bytes takes in the short texts below one wide step and several wide steps with
        // each kind of tail. ASSERT stops at the first mismatch instead of reporting thousands.
        for (size_t Length = 0; Length <= 300; ++Length)
            ASSERT_EQ(ShaderTextChecksum(Text.data() + Start, Length), ShaderTextChecksumPortable(Text.data() + Start, Length))
                << Start << " " << Length;
        // The last length runs exactly to the end of the buffer from each start.
        for (size_t Length : {size_t(1023), size_t(1024), size_t(4095), Text.size() - Start})
            ASSERT_EQ(ShaderTextChecksum(Text.data() + Start, Length), ShaderTextChecksumPortable(Text.data() + Start, Length))
                << Start << " " << Length;
    }
    // All ones and all zeros (the starting complement meets a zero text).
    for (char Fill : {'\0', '\xFF'})
    {
        // 777 is 12 x 64 + 9, so the odd bytes at the end are exercised too.
        const std::string Flat(777, Fill);
        EXPECT_EQ(ShaderTextChecksum(Flat), ShaderTextChecksumPortable(Flat.data(), Flat.size()));
    }
    const std::string Nines = std::string(64, 'x') + "123456789";
    EXPECT_EQ(ShaderTextChecksum(Nines), ShaderTextChecksumPortable(Nines.data(), Nines.size()));
}

// A cache file is one version byte followed by whole four-byte code words, so a valid size is 1 +
// 4n with n at least 1. Anything else is a miss and leaves no code behind.
TEST(ShaderBinaryNames, OnlyWholeFilesOfTheVersionAreRead)
{
    struct FCase
    {
        std::vector<uint8_t> Bytes;
        bool Hit;
    };
    const FCase Cases[] = {
        {{}, false},                          // empty
        {{3}, false},                         // the version alone
        {{3, 1}, false},                      // under one code word
        {{3, 1, 2, 3, 4}, true},              // one word
        {{8, 1, 2, 3, 4}, false},             // another version
        {{3, 1, 2, 3, 4, 5}, false},          // cut inside the second word
        {{3, 1, 0, 0, 0, 2, 0, 0, 0}, true},  // two words
    };
    for (const FCase& Case : Cases)
    {
        std::vector<plat::d3d9::DWORD> Code;
        EXPECT_EQ(ParseShaderBinary(Case.Bytes.data(), Case.Bytes.size(), 3, Code), Case.Hit) << Case.Bytes.size();
        // Five bytes give (5 - 1) / 4 = 1 word and nine give 2.
        EXPECT_EQ(Code.size(), Case.Hit ? (Case.Bytes.size() - 1) / 4 : 0u);
    }
}

TEST_F(ShaderBinaryCacheTest, AFirstRunCompilesAndWritesASecondReads)
{
    const FString Name = VertexShaderFileName(0x800, 8, 0);
    // Counts how often the shader text is asked for. The text is only needed to compile, so an
    // unchanged count proves a hit.
    int32_t Texts = 0;
    auto Make = [&] {
        ++Texts;
        return std::string(VertexText);
    };
    // The counters are global and may already hold figures from other tests, so the checks compare
    // against this copy.
    const FShaderCacheStats Before = GShaderCacheStats;
    const std::vector<plat::d3d9::DWORD> First =
        LoadOrCompileShader(Name, VertexShaderBinaryVersion, 0, "vs_3_0", "vs_main", Make);
    ASSERT_FALSE(First.empty()) << "the text compiles";
    EXPECT_EQ(Texts, 1);
    EXPECT_EQ(GShaderCacheStats.Compiled, Before.Compiled + 1);
    // The backslash in the cache name has become a folder separator on disk.
    ASSERT_TRUE(std::filesystem::exists(On("vsb/00000008_00000800_00000000.vsb")))
        << "the folder is made on first use";
    // One version byte, then four bytes for each code word.
    EXPECT_EQ(std::filesystem::file_size(On("vsb/00000008_00000800_00000000.vsb")), 1 + First.size() * 4);

    const std::vector<plat::d3d9::DWORD> Second =
        LoadOrCompileShader(Name, VertexShaderBinaryVersion, 0, "vs_3_0", "vs_main", Make);
    EXPECT_EQ(Second, First);
    EXPECT_EQ(Texts, 1) << "a hit makes no text and compiles nothing";
    EXPECT_EQ(GShaderCacheStats.Loaded, Before.Loaded + 1);

    // A file of another version is replaced by a fresh compile.
    WriteRaw("vsb/00000008_00000800_00000000.vsb", {2, 1, 2, 3, 4});
    const std::vector<plat::d3d9::DWORD> Third =
        LoadOrCompileShader(Name, VertexShaderBinaryVersion, 0, "vs_3_0", "vs_main", Make);
    EXPECT_EQ(Third, First);
    EXPECT_EQ(Texts, 2);
    // Read back from disk to show that the stale file was replaced, not just passed over in
    // memory.
    std::vector<plat::d3d9::DWORD> Read;
    EXPECT_TRUE(ReadShaderBinary(Name, VertexShaderBinaryVersion, Read));
    EXPECT_EQ(Read, First);

    // Code the device rejected is compiled again even though the file reads.
    LoadOrCompileShader(Name, VertexShaderBinaryVersion, 0, "vs_3_0", "vs_main", Make, true);
    // The last argument forces the compile although a valid file was just read.
    EXPECT_EQ(Texts, 3);
}

TEST_F(ShaderBinaryCacheTest, AFailedCompileWritesNothingAndShortFilesAreMisses)
{
    const FString Name = PixelShaderFileName(2, 0, ShaderTextChecksum(std::string("broken")));
    const std::vector<plat::d3d9::DWORD> Code = LoadOrCompileShader(
        Name, PixelShaderBinaryVersion, plat::d3d9::D3DXSHADER_PREFER_FLOW_CONTROL, "ps_3_0", "ps_main",
        [] { return std::string("float4 ps_main() : COLOR0 { return undefined_name; }"); });
    EXPECT_TRUE(Code.empty());
    // Either outcome is accepted: the folder may never be made, or be made and left empty.
    EXPECT_TRUE(!std::filesystem::exists(On("psb")) || std::filesystem::is_empty(On("psb"))) << "nothing written";

    for (const std::vector<uint8_t>& Bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{8}})
    {
        WriteRaw("psb/00_1_648CBB73.psb", Bytes);
        // Starts with two words in it, so an empty result shows that a miss clears the output.
        std::vector<plat::d3d9::DWORD> Read{1, 2};
        EXPECT_FALSE(ReadShaderBinary(PixelShaderFileName(0, 1, 0x648CBB73u), PixelShaderBinaryVersion, Read));
        EXPECT_TRUE(Read.empty());
    }
}

namespace
{
// Collects log text in the order it arrives, from both write calls into one list. A null text is
// stored as an empty string.
class FLines final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text ? Text : u""); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text ? Text : u""); }
    std::vector<std::u16string> Lines;
};
} // namespace

TEST_F(ShaderBinaryCacheTest, TheLogSaysWhatAFirstAndASecondRunCompiled)
{
    FLines Log;
    // The collector is a local, so the old log must be back before the function ends or the global
    // would point at a dead object.
    FLogOutput* SavedLog = GLogOutput;
    GLogOutput = &Log;
    const FString Name = VertexShaderFileName(0x801, 8, 0);
    auto Make = [] { return std::string(VertexText); };

    // First run: nothing in the folder, the shader is compiled and said so once.
    ResetShaderCacheStats();
    EXPECT_FALSE(ReportShaderCacheUse()) << "nothing built, nothing said";
    LoadOrCompileShader(Name, VertexShaderBinaryVersion, 0, "vs_3_0", "vs_main", Make);
    EXPECT_TRUE(ReportShaderCacheUse());
    EXPECT_FALSE(ReportShaderCacheUse()) << "the same figures are not repeated";

    // Second run (a new process: the counters start again): read, not compiled.
    ResetShaderCacheStats();
    LoadOrCompileShader(Name, VertexShaderBinaryVersion, 0, "vs_3_0", "vs_main", Make);
    EXPECT_TRUE(ReportShaderCacheUse());
    // Restored ahead of the ASSERT below, which returns from the test at once when it fails.
    GLogOutput = SavedLog;

    // Four reports were asked for, but only the two with new figures wrote a line.
    ASSERT_EQ(Log.Lines.size(), 2u);
    EXPECT_EQ(Log.Lines[0], u"D3D9: 1 shaders compiled, 0 read from cache files");
    EXPECT_EQ(Log.Lines[1], u"D3D9: 0 shaders compiled, 1 read from cache files");
    // Leaves the counters at zero for whichever test runs next.
    ResetShaderCacheStats();
}
