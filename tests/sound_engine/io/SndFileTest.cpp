/*
 * Exercises the sound engine's file layer on real files in a temporary folder. One test follows a
 * handle through writing, seeking, reading and closing, then tries bad origins and invalid
 * handles; the other covers existence tests with wildcards and deletion. Both rely on names being
 * matched without regard to letter case.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/io/SndFile.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SndFile, FilesOpenReadWriteSeekAndCloseThroughHandles)
{
    SndTest::FTempFolder Folder;
    const std::string Path = Folder.Join("Sub/Data.BIN");
    // Writing this file first makes the Sub folder exist before Data.BIN is opened for writing in
    // it.
    Folder.Write("Sub/keep.txt", std::string("x"));
    EXPECT_EQ(SND_fn_hOpenFileReadSnd(Path.c_str()), SndInvalidFile()); // not there yet

    SndFileHandle Written = SND_fn_hOpenFileWriteSnd(Path.c_str());
    ASSERT_NE(Written, SndInvalidFile());
    const std::vector<uint8_t> Bytes = SndTest::VariedBytes(5000, 2);
    EXPECT_EQ(SND_fn_ulWriteFileSnd(Written, 5000, Bytes.data()), 5000u);
    // Opened for reading too: back to the start and read what was written.
    EXPECT_EQ(SND_fn_ulSeekFileSnd(Written, 0, 0), 0u);
    uint8_t Head[16];
    EXPECT_EQ(SND_fn_ulReadFileSnd(Written, 16, Head), 16u);
    EXPECT_EQ(std::memcmp(Head, Bytes.data(), 16), 0);
    SND_fn_vCloseFileSnd(Written);

    // Backslashes and another letter case name the same file.
    const std::string Windows = Folder.Path().string() + "\\sub\\data.bin";
    SndFileHandle Read = SND_fn_hOpenFileReadSnd(Windows.c_str());
    ASSERT_NE(Read, SndInvalidFile());
    EXPECT_EQ(SND_fn_ulGetFileSize(Read), 5000u);
    // Origin 2 counts from the end and origin 1 from the current position: 5000 - 100 = 4900, then
    // 4900 - 50 = 4850. That leaves 150 bytes for the read of 200 below.
    EXPECT_EQ(SND_fn_ulSeekFileSnd(Read, -100, 2), 4900u);
    EXPECT_EQ(SND_fn_ulSeekFileSnd(Read, -50, 1), 4850u);
    uint8_t Tail[200];
    EXPECT_EQ(SND_fn_ulReadFileSnd(Read, 200, Tail), 150u); // fewer at the end
    EXPECT_EQ(std::memcmp(Tail, Bytes.data() + 4850, 150), 0);
    EXPECT_EQ(SND_fn_ulReadFileSnd(Read, 10, Tail), 0u);
    EXPECT_EQ(SndLastFileError(), 0); // the end, not a failure

    SndTest::FReportRecorder Reports;
    EXPECT_EQ(SND_fn_ulSeekFileSnd(Read, 12, 3), 12u); // a bad origin seeks from the start
    EXPECT_TRUE(Reports.Has(13, "Bad _eOrigin parameter for SND_fn_lSeekFileSnd."));
    // A seek before the start fails and answers all bits set, so callers must test for that value
    // before using the result as a position.
    EXPECT_EQ(SND_fn_ulSeekFileSnd(Read, -1, 0), 0xFFFFFFFFu);
    SND_fn_vCloseFileSnd(Read);

    // An invalid handle is accepted by these calls: reading and sizing answer 0, and closing it
    // does nothing the test would notice.
    EXPECT_EQ(SND_fn_ulReadFileSnd(SndInvalidFile(), 10, Tail), 0u);
    EXPECT_EQ(SND_fn_ulGetFileSize(SndInvalidFile()), 0u);
    SND_fn_vCloseFileSnd(SndInvalidFile());
    EXPECT_EQ(SND_fn_cGetDirectorySeparator(), '\\');
}

TEST(SndFile, ExistenceTestsSearchWithWildcardsAndDeletesRemove)
{
    SndTest::FTempFolder Folder;
    Folder.Write("Bank.SB0", std::string("bank"));
    EXPECT_TRUE(SND_fn_bTestFileExistSnd(Folder.Join("bank.sb0").c_str()));
    EXPECT_TRUE(SND_fn_bTestFileExistSnd(Folder.Join("*.SB0").c_str()));
    EXPECT_FALSE(SND_fn_bTestFileExistSnd(Folder.Join("*.SP0").c_str()));
    EXPECT_FALSE(SND_fn_bTestFileExistSnd(""));
    EXPECT_TRUE(SND_fn_bDeleteFile(Folder.Join("BANK.sb0").c_str()));
    EXPECT_FALSE(SND_fn_bTestFileExistSnd(Folder.Join("Bank.SB0").c_str()));
    // Deleting a file that is already gone answers false.
    EXPECT_FALSE(SND_fn_bDeleteFile(Folder.Join("Bank.SB0").c_str()));
}
