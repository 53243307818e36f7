// Writes the seed inputs of fuzz/fuzz_sound_data.cpp with the tests' own
// writers. Disabled in normal runs; to refresh the seeds:
//   MG_SEED_DIR=fuzz/seeds/fuzz_sound_data build/test/tests/sound_engine_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*FuzzSeeds*'

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/objects/SndObjectFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{

// Writes one seed file: the mode byte first, then the body. Mode 1 goes with the table of
// contents, mode 0 with object files. The check for the variable must come before the path is
// built, since a string cannot be made from null; it leaves this helper only, not the calling
// test.
void WriteSeed(const std::string& Name, uint8_t Mode, const std::vector<uint8_t>& Body)
{
    const char* Folder = std::getenv("MG_SEED_DIR");
    ASSERT_NE(Folder, nullptr);
    std::ofstream Out(std::string(Folder) + "/" + Name, std::ios::binary);
    Out.put(char(Mode));
    Out.write(reinterpret_cast<const char*>(Body.data()), std::streamsize(Body.size()));
}

} // namespace

TEST(SoundFuzzSeeds, DISABLED_Write)
{
    WriteSeed("toc", 1,
              SndTest::BuildSndToc({{"Mgx_online_SoundProject.SP0", false}, {"Voice.SB0", true}, {"ba", true}}));
    WriteSeed("sound_data", 0, SndTest::BuildObjectFile(0x30000000u, SndTest::VariedBytes(64, 1)));
    WriteSeed("event", 0, SndTest::BuildObjectFile(0x10000000u, SndTest::VariedBytes(SndStoredEventBytes + 16, 2)));
    // The header is zero except for the data position, which is set to the header's own length, so
    // the 48 data bytes appended below start exactly where it points.
    std::vector<uint8_t> Project(SndStoredProjectHeaderBytes, 0);
    SndTest::PutLittle32(Project, SndProjectDataPositionOffset, SndStoredProjectHeaderBytes);
    const std::vector<uint8_t> Data = SndTest::VariedBytes(48, 3);
    Project.insert(Project.end(), Data.begin(), Data.end());
    WriteSeed("project", 0, SndTest::BuildObjectFile(0x40000000u, Project));
}
