// Joint limit and drive settings retuned from text: only the keys present
// change a record, vectors and rotations are built afresh, the drive type
// words, the multi-drive groups winning over single drives, keys found only
// at their own level, and bad numbers reading as 0.

#include "physics/joints/JointSettings.h"

#include <gtest/gtest.h>

namespace
{

FJointLimits SomeLimits()
{
    FJointLimits L;
    L.Linear = {1, 2, 3, 4};
    L.TwistLow = {5, 6, 7, 8};
    L.TwistHigh = {9, 10, 11, 12};
    L.Swing1 = {13, 14, 15, 16};
    L.Swing2 = {17, 18, 19, 20};
    return L;
}

FJointDrives SomeDrives()
{
    FJointDrives D;
    D.LinearVelocity = FVector(1, 2, 3);
    D.Rotation = FRotator(10, 20, 30);
    D.XDrive = {JDT_Velocity, 1.0f, 2.0f, 3.0f};
    D.TwistDrive = {JDT_Both, 4.0f, 5.0f, 6.0f};
    D.Flags = JDF_Slerp | 0x10;
    return D;
}

TEST(JointSettings, LimitTextsChangeOnlyTheLimitsTheyName)
{
    FJointLimits Limits = SomeLimits();
    ParseJointLimitSettings(u"", Limits);
    EXPECT_EQ(Limits, SomeLimits());

    ParseJointLimitSettings(u"TWISTLIMITLOW=(VALUE=0.5 DAMPING=2) SWING2LIMIT=(SPRING=abc, RESTITUTION=0.25)", Limits);
    FJointLimits Expected = SomeLimits();
    Expected.TwistLow.Value = 0.5f;
    Expected.TwistLow.Damping = 2.0f;
    Expected.Swing2.Spring = 0.0f; // no number: 0
    Expected.Swing2.Restitution = 0.25f;
    EXPECT_EQ(Limits, Expected);

    // A key inside another key's group, or inside a longer word, is not that key.
    Limits = SomeLimits();
    ParseJointLimitSettings(u"MYLINEARLIMIT=(VALUE=9) SWING1LIMIT=(VALUE=3) VALUE=7", Limits);
    Expected = SomeLimits();
    Expected.Swing1.Value = 3.0f;
    EXPECT_EQ(Limits, Expected);
}

TEST(JointSettings, DriveTextsSetDrivesVectorsRotationsAndTheSlerpBit)
{
    struct FTypeCase
    {
        const char16_t* Text;
        uint32_t Type;
    };
    const FTypeCase Types[] = {
        {u"TYPE=velocity", JDT_Velocity}, {u"TYPE=Positional", JDT_Position}, {u"TYPE=BOTHWAYS", JDT_Both},
        {u"TYPE=none", JDT_None},         {u"TYPE=NONEX", JDT_None},          {u"TYPE=Spring", JDT_None},
        {u"TYPE=VE", JDT_None},
    };
    for (const FTypeCase& Case : Types)
    {
        FJointDrive Drive{JDT_Both, 1, 1, 1};
        ParseJointDrive(Case.Text, Drive);
        EXPECT_EQ(Drive.DriveType, Case.Type);
        EXPECT_EQ(Drive.Spring, 1.0f);
    }

    FJointDrives Drives = SomeDrives();
    ParseJointDriveSettings(u"", Drives);
    EXPECT_EQ(Drives, SomeDrives());

    // A spring at the top level is no drive key; inside XDRIVE= it is.
    ParseJointDriveSettings(u"SPRING=9 XDRIVE=(SPRING=7.5) LINVEL=(Z=3) ROT=(Y=16384)", Drives);
    FJointDrives Expected = SomeDrives();
    Expected.XDrive.Spring = 7.5f; // its type and the rest stay
    Expected.LinearVelocity = FVector(0, 0, 3);
    Expected.Rotation = FRotator(0, 16384, 0);
    EXPECT_EQ(Drives, Expected);

    // The groups of several drives win over single drives in the same text.
    Drives = SomeDrives();
    ParseJointDriveSettings(
        u"XDRIVE=(SPRING=1 TYPE=POS) LINDRIVES=(SPRING=2) ANGDRIVES=(TYPE=VEL FORCELIMIT=8) SLERPDRIVE=(DAMPING=4) "
        u"POS=(X=1 Y=2) ANGVEL=(Y=-1.5) SLERP=0",
        Drives);
    Expected = SomeDrives();
    Expected.XDrive = {JDT_Position, 2.0f, 2.0f, 3.0f};
    Expected.YDrive.Spring = 2.0f;
    Expected.ZDrive.Spring = 2.0f;
    Expected.TwistDrive = {JDT_Velocity, 4.0f, 5.0f, 8.0f};
    Expected.SwingDrive = {JDT_Velocity, 0.0f, 0.0f, 8.0f};
    Expected.SlerpDrive.Damping = 4.0f;
    Expected.Position = FVector(1, 2, 0);
    Expected.AngularVelocity = FVector(0, -1.5f, 0);
    Expected.Flags = 0x10; // only the slerp bit is the text's
    EXPECT_EQ(Drives, Expected);

    ParseJointDriveSettings(u"SLERP=True", Drives);
    EXPECT_EQ(Drives.Flags, 0x10u | JDF_Slerp);
    ParseJointDriveSettings(u"SLERP=maybe", Drives);
    EXPECT_EQ(Drives.Flags, 0x10u);
}

} // namespace
