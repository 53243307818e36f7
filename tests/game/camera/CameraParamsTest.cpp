// The camera parameter file: sets with parents, cycles, names of modes.

#include "CameraTestSupport.h"

#include "game/camera/CameraParams.h"
#include "platform/win32/Dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// SetUp has already had one camera load PlainParameterFile, so a test with its own text calls
// UseParameterFile first and then makes a new camera with LoadedCamera.
class CameraParamsTest : public CameraTest
{
protected:
    // A fresh camera loads every set from the file now in the store.
    APlayerCam* LoadedCamera()
    {
        auto* Fresh = static_cast<APlayerCam*>(Spawn(APlayerCam::StaticClass()));
        // The sets are read inside this call, so text given to UseParameterFile afterwards would
        // not reach this camera.
        Fresh->PostBeginPlay();
        return Fresh;
    }
};
} // namespace

TEST_F(CameraParamsTest, ModeNamesAndTheirNumbersGoBothWays)
{
    EXPECT_EQ(std::u16string(CameraModeName(0)), u"ECM_Walking");
    EXPECT_EQ(std::u16string(CameraModeName(28)), u"ECM_Dead");
    // Modes run from 0 to 28. A number outside that range must still give a pointer to an empty
    // string, since building a std::u16string from null is undefined.
    EXPECT_EQ(std::u16string(CameraModeName(29)), u"");
    EXPECT_EQ(std::u16string(CameraModeName(-1)), u"");
    // Leading blanks are skipped, the first word is compared whole and without regard to case, and
    // 29 is the answer for no match. So "ECM_Dead2" and "ECM_Dea" both fail, although one extends
    // a real name and the other is cut short.
    const struct
    {
        const char16_t* Text;
        int32_t Mode;
    } Cases[] = {
        {u"ECM_OnLedge", 8},
        {u"  \tECM_OnLedge and more words", 8},
        {u"ecm_dead", 28},
        {u"ECM_Dead2", 29},
        {u"ECM_Dea", 29},
        {u"", 29},
        {u"   ", 29},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(CameraModeFromName(Case.Text), Case.Mode) << Case.Mode;
}

TEST_F(CameraParamsTest, ParentsLoadFirstAndTheSectionsOwnKeysOverrideThem)
{
    // Ladder (9) takes from PipeV (10), which takes from Fence (11). Both children stand before
    // their parents in the text, so the result must not depend on section order. The word after
    // ECM_OnFence must be ignored.
    UseParameterFile(u"[ECM_OnLadder]\r\nparent=ECM_OnPipeV\r\nDistance=(n=111)\r\n"
                     u"[ECM_OnPipeV]\r\nparent=  ECM_OnFence extra\r\ninterSpeed=(v=22.5)\r\n"
                     u"[ECM_OnFence]\r\noffset=(nx=1,ny=-2,nz=3,mz=4)\r\nDistance=(n=300,s=200,t=100,m=50)\r\n"
                     u"minYaw=(v=-16384)\r\nuseAutoAngleOffset=(v=1)\r\nMaxTimeNotSeen=(v=abc)\r\n"
                     u"[ECM_Grab]\r\nparent=ECM_OnFence\r\n"
                     u"[ECM_OnLedge]\r\nparent=NoSuchMode\r\ncloseUpHeight=(v=7)\r\n");
    APlayerCam* Fresh = LoadedCamera();
    const ECamParam& Fence = Fresh->CamParams[11];
    EXPECT_EQ(Fence.OffsetN, FVector(1.0f, -2.0f, 3.0f));
    // Only mz is given, so X and Y stay 0.
    EXPECT_EQ(Fence.OffsetM, FVector(0.0f, 0.0f, 4.0f));
    EXPECT_FLOAT_EQ(Fence.Distance[3], 50.0f);
    EXPECT_EQ(Fence.minYaw, -16384);
    EXPECT_EQ(Fence.useAutoAngleOffset, 1);
    EXPECT_FLOAT_EQ(Fence.MaxTimeNotSeen, 0.0f); // not a number reads as 0

    const ECamParam& PipeV = Fresh->CamParams[10];
    EXPECT_FLOAT_EQ(PipeV.Distance[0], 300.0f);
    EXPECT_FLOAT_EQ(PipeV.interSpeed, 22.5f);
    const ECamParam& Ladder = Fresh->CamParams[9];
    // Overriding goes by single value, not by whole key: "Distance=(n=111)" replaces index 0
    // alone, and index 1 keeps the 200 that Fence set with s.
    EXPECT_FLOAT_EQ(Ladder.Distance[0], 111.0f);
    EXPECT_FLOAT_EQ(Ladder.Distance[1], 200.0f); // from the grandparent
    EXPECT_FLOAT_EQ(Ladder.interSpeed, 22.5f);
    EXPECT_EQ(Ladder.OffsetN, FVector(1.0f, -2.0f, 3.0f));

    // An empty section equals its parent; an unknown parent copies nothing.
    const ECamParam& Grab = Fresh->CamParams[20];
    // This compares raw bytes, so Grab has to match in the whole struct and not just in the keys
    // the text names.
    EXPECT_EQ(std::memcmp(&Grab, &Fence, sizeof(ECamParam)), 0);
    EXPECT_FLOAT_EQ(Fresh->CamParams[8].closeUpHeight, 7.0f);
    EXPECT_FLOAT_EQ(Fresh->CamParams[8].Distance[0], 0.0f);
    EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());

    // The start values of the view step.
    EXPECT_FLOAT_EQ(Fresh->CurrentDistance, 200.0f);
    // The text has no ECM_Walking section, so these distances of 200 do not come from one.
    EXPECT_FLOAT_EQ(Fresh->StartDistance, 200.0f);
    EXPECT_TRUE(Fresh->CamFlags & CamFlag::Snap);
}

TEST_F(CameraParamsTest, AParentCycleIsReportedOnceAndLoadingGoesOn)
{
    // Mode 8 starts first and asks for 9, which asks for 8 again while 8 is still loading. That
    // request is refused and reported under the name of 8. Mode 9 then finishes with 9 and 90, and
    // 8 copies it and puts its own interSpeed of 8 on top. ECM_Grab is the shortest cycle, a mode
    // naming itself.
    UseParameterFile(u"[ECM_OnLedge]\r\nparent=ECM_OnLadder\r\ninterSpeed=(v=8)\r\n"
                     u"[ECM_OnLadder]\r\nparent=ECM_OnLedge\r\ninterSpeed=(v=9)\r\nDistance=(n=90)\r\n"
                     u"[ECM_Grab]\r\nparent=ECM_Grab\r\nDistance=(n=77)\r\n");
    APlayerCam* Fresh = LoadedCamera();
    const auto Boxes = plat::TakeShownMessageBoxes();
    // An assertion that stops the test, because the lines below index both boxes.
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].Title, u"Message");
    EXPECT_EQ(Boxes[0].Text, u"WARNING!\nRecursive loading of camera parameters: ECM_OnLedge");
    EXPECT_EQ(Boxes[1].Text, u"WARNING!\nRecursive loading of camera parameters: ECM_Grab");
    // The mode that closed the cycle keeps its own keys; the one that asked
    // for it starts from it.
    EXPECT_FLOAT_EQ(Fresh->CamParams[9].interSpeed, 9.0f);
    EXPECT_FLOAT_EQ(Fresh->CamParams[8].interSpeed, 8.0f);
    EXPECT_FLOAT_EQ(Fresh->CamParams[8].Distance[0], 90.0f);
    EXPECT_FLOAT_EQ(Fresh->CamParams[20].Distance[0], 77.0f);

    // A second camera clears the shared flags and reads every set again.
    APlayerCam* Second = LoadedCamera();
    // Taking the boxes also empties the list, so 2 means two new reports. Had the flags stayed
    // set, nothing would be read and the count would be 0.
    EXPECT_EQ(plat::TakeShownMessageBoxes().size(), 2u);
    EXPECT_FLOAT_EQ(Second->CamParams[8].Distance[0], 90.0f);
}

TEST_F(CameraParamsTest, ALoadedModeIsNotReadAgainAndOutOfRangeModesFail)
{
    ECamParam Sets[CameraModeCount];
    // The camera made in SetUp has already marked the modes as loaded. Without this reset the call
    // below would return at once and leave the local array unfilled.
    ResetCameraParameterFlags();
    EXPECT_EQ(LoadCameraParameters(Sets, 0), 1);
    EXPECT_FLOAT_EQ(Sets[0].Distance[0], 200.0f);
    // A value the file does not hold: a second read would bring back 200, so a surviving 5 proves
    // that the set was left alone.
    Sets[0].Distance[0] = 5.0f;
    EXPECT_EQ(LoadCameraParameters(Sets, 0), 1);
    EXPECT_FLOAT_EQ(Sets[0].Distance[0], 5.0f);
    // 29 is also what CameraModeFromName gives for an unknown name, so it must be refused before
    // it is used as an index.
    EXPECT_EQ(LoadCameraParameters(Sets, 29), 0);
    EXPECT_EQ(LoadCameraParameters(Sets, -3), 0);
    // A mode without a section is loaded with its set as it was.
    Sets[12].interSpeed = 3.0f;
    EXPECT_EQ(LoadCameraParameters(Sets, 12), 1);
    EXPECT_FLOAT_EQ(Sets[12].interSpeed, 3.0f);
}

TEST_F(CameraParamsTest, TheShippedParameterFileGivesEveryModeADistance)
{
    // The file the program ships, read as the program reads it.
    FILE* Source = std::fopen(MG_SHIPPED_CAMERA_FILE, "rb");
    ASSERT_NE(Source, nullptr);
    std::string Bytes;
    char Buffer[4096];
    // The last block is usually shorter than the buffer, so only the count just read is appended.
    for (size_t Read; (Read = std::fread(Buffer, 1, sizeof(Buffer), Source)) > 0;)
        Bytes.append(Buffer, Read);
    std::fclose(Source);
    // Each byte becomes one UTF-16 unit, which leaves ASCII text unchanged. The temporary string
    // lives until the call returns, which is enough because the text is parsed inside it.
    UseParameterFile(FString(std::u16string(Bytes.begin(), Bytes.end()).c_str()).CharsOrEmpty());
    APlayerCam* Fresh = LoadedCamera();
    EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());
    for (int32_t Mode = 0; Mode < CameraModeCount; ++Mode)
    {
        // A mode with neither keys nor a parent would show up here as 0, with its number in the
        // failure message.
        EXPECT_GT(Fresh->CamParams[Mode].Distance[0], 0.0f) << Mode;
        EXPECT_GT(Fresh->CamParams[Mode].interSpeed, 0.0f) << Mode;
        EXPECT_GT(Fresh->CamParams[Mode].LimitRadialSpeed, 0.0f) << Mode;
    }
}
