// Retuning joints by console text ("NX_JOINT") and the joint dump file:
// which lines are the command, which joint a text reaches, which texts
// reach the live joint, and the dump's exact bytes.

#include "physics/joints/JointTuning.h"

#include "core/FileService.h"
#include "core/PosixTestFileService.h"
#include "physics/PhysicsManager.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{

// Sends console lines to ExecJointTuning and joints to WriteJointDump, then checks the live
// joints, their setups and the bytes on disk. The fixture builds a knee between two bodies and a
// hip from the thigh to the world, and keeps them in Target, where a joint and its setup share an
// index. A command edits the setup in engine units and the joint takes the converted values, so
// the tests look at both sides. The global file service is replaced before anything else is set up
// and put back last.
class JointTuningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Previous = GFileService;
        // The global now points into this fixture, so TearDown has to restore the previous service
        // before Files is destroyed.
        GFileService = &Files;
        ASSERT_TRUE(GPhysicsManager.Init(FPhysicsManagerParams()));
        Scene = std::make_unique<FPhysicsScene>(nullptr);
        Sdk = Scene->GetWrapper()->GetScene();
        ASSERT_NE(Sdk, nullptr);
        Thigh = Box(physdk::Vec3(0, 0, 2));
        Shin = Box(physdk::Vec3(0, 0, 1));
        FConstraintSetup Knee;
        // Thigh is centred at z = 2 and Shin at z = 1, so anchors 0.5 m below and above them meet
        // at z = 1.5.
        Knee.Position1 = FVector(0, 0, -50);
        Knee.Position2 = FVector(0, 0, 50);
        Knee.Motions[0] = Knee.Motions[1] = Knee.Motions[2] = 2; // locked
        // Index 4 is the first swing axis. Locking it gives the swing1Motion of 0 looked for in
        // the dump, and makes the knee refuse a slerp drive later.
        Knee.Motions[4] = 2;
        Knee.SecondBone = FName(u"Shin", FNAME_Add);
        FConstraintSetup Hip = Knee;
        Hip.SecondBone = FName(u"Thigh", FNAME_Add);
        Setups = {Knee, Hip};
        // Target only points at the vector, so commands change the fixture's own Setups and the
        // tests can read the result there.
        Target.Setups = &Setups;
        Target.Joints = {CreateD6JointFromSetup(Knee, Thigh, Shin, false), CreateD6JointFromSetup(Hip, Thigh, nullptr, false)};
        ASSERT_NE(Target.Joints[0], nullptr);
        ASSERT_NE(Target.Joints[1], nullptr);
        // The hip's SecondBone is also Thigh, so a command that falls back to the first bone
        // reaches index 1 and not the knee.
        Target.FirstBone = FName(u"Thigh", FNAME_Add);
        Target.Bodies = {{Thigh, FName(u"Thigh", FNAME_Add)}, {Shin, FName(u"Shin", FNAME_Add)}};
    }
    void TearDown() override
    {
        Scene.reset();
        GPhysicsManager.Release();
        GFileService = Previous;
    }

    physdk::Actor* Box(const physdk::Vec3& At)
    {
        physdk::ShapeDesc Shape;
        Shape.Type = physdk::ShapeBox;
        Shape.Dimensions = physdk::Vec3(0.1f, 0.1f, 0.4f);
        physdk::BodyDesc Body;
        physdk::ActorDesc Desc;
        Desc.Shapes = {&Shape};
        Desc.Body = &Body;
        Desc.Density = 1000.0f;
        Desc.GlobalPose.t = At;
        return Sdk->CreateActor(Desc);
    }

    // Reads the live joint and not the setup, so a change that reached only the setup shows up as
    // a difference between the two.
    physdk::D6JointDesc Saved(int32_t Index)
    {
        physdk::D6JointDesc Desc;
        Target.Joints[size_t(Index)]->SaveToDesc(Desc);
        return Desc;
    }

    // Binary mode keeps the carriage returns and zero bytes that the dump comparison needs. A file
    // that cannot be opened reads as an empty string.
    static std::string ReadFile(const char* Path)
    {
        std::ifstream In(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }
    // The UTF-16LE bytes of ASCII text.
    static std::string Wide(const std::string& Text)
    {
        std::string Out;
        for (char C : Text)
        {
            // The low byte comes first and a zero high byte follows, which is right only for
            // characters below 128.
            Out.push_back(C);
            Out.push_back('\0');
        }
        return Out;
    }

    FScopedTempFolder Folder{"mg_joints_"};
    FPosixTestFileService Files;
    FFileService* Previous = nullptr;
    std::unique_ptr<FPhysicsScene> Scene;
    physdk::Scene* Sdk = nullptr;
    physdk::Actor* Thigh = nullptr;
    physdk::Actor* Shin = nullptr;
    std::vector<FConstraintSetup> Setups;
    FJointTuningTarget Target;
};

// Every dump opens with these seven lines and closes with the two of Tail, whatever joints it
// holds. Together they make the 9 in the line count below.
const char* const Head = "<?xml version=\"1.0\"?>\r\n"
                         "<novodex id=\"MGX_JointDump\" type=\"physics\">\r\n"
                         "\t<extra profile=\"novodex\">\r\n"
                         "\t\t<gravity>0.0 0.0 -10.0</gravity>\r\n"
                         "\t\t<up>0.0 0.0 1.0</up>\r\n"
                         "\t</extra>\r\n"
                         "\t<physicsmodel id=\"main\">\r\n";
const char* const Tail = "\t</physicsmodel>\r\n</novodex>\r\n";

TEST_F(JointTuningTest, TheDumpIsUtf16TextWithOneBlockPerJointNamedByItsBodies)
{
    // With no joints the file is still written: the byte order mark FF FE, then the head and the
    // tail with nothing between them.
    WriteJointDump({}, {}, u"Empty.pml");
    EXPECT_EQ(ReadFile("Empty.pml"), "\xFF\xFE" + Wide(std::string(Head) + Tail));

    // The knee between two named bodies, then the hip whose second side is
    // the world; a third joint of unknown bodies.
    physdk::D6JointDesc Slerped = Saved(1);
    Slerped.Flags = physdk::D6F_SlerpDrive;
    // The hip inherited the knee's locked swing. All three angular axes are freed here, since the
    // joint turns down a slerp drive over a locked one and LoadFromDesc would fail.
    Slerped.Swing1Motion = Slerped.Swing2Motion = Slerped.TwistMotion = physdk::D6Free;
    ASSERT_TRUE(Target.Joints[1]->LoadFromDesc(Slerped));
    WriteJointDump(Target.Joints, {{Thigh, FName(u"Thigh", FNAME_Add)}, {Shin, FName(u"Shin", FNAME_Add)}},
                   u"Two.pml");
    const std::string Bytes = ReadFile("Two.pml");
    ASSERT_GT(Bytes.size(), 2u);
    EXPECT_EQ(Bytes.substr(0, 2), "\xFF\xFE");
    std::string Text;
    // Starts after the two mark bytes and takes the low byte of each pair. The assert on the high
    // byte stops the test at the first character that is not plain ASCII.
    for (size_t I = 2; I + 1 < Bytes.size(); I += 2)
    {
        ASSERT_EQ(Bytes[I + 1], '\0');
        Text.push_back(Bytes[I]);
    }
    EXPECT_EQ(Text.substr(0, std::string(Head).size()), Head);
    EXPECT_EQ(Text.substr(Text.size() - std::string(Tail).size()), Tail);
    size_t Lines = 0;
    for (char C : Text)
        Lines += C == '\n';
    // Nine lines of frame plus 92 for each of the two joints. Adding or dropping a line in the
    // joint block changes this count.
    EXPECT_EQ(Lines, 9u + 2u * 92u);
    // The block takes its id from the second body, here Shin. The hip's second side is the world,
    // which is not in the list of bodies, so both its id and its actordesc1 read UNKNOWN.
    const std::string Knee = "\t\t<nxd6jointdesc id=\"Joint_Shin\">\r\n"
                             "\t\t\t<actordesc0>0 Thigh</actordesc0>\r\n"
                             "\t\t\t<actordesc1>1 Shin</actordesc1>\r\n"
                             "\t\t\t<localanchor0>0.000000 0.000000 -0.500000</localanchor0>\r\n";
    EXPECT_NE(Text.find(Knee), std::string::npos);
    EXPECT_NE(Text.find("\t\t<nxd6jointdesc id=\"Joint_UNKNOWN\">\r\n\t\t\t<actordesc0>0 Thigh</actordesc0>\r\n"
                        "\t\t\t<actordesc1>1 UNKNOWN</actordesc1>\r\n"),
              std::string::npos);
    const std::string Limits = "\t\t\t<swing1limit>\r\n\t\t\t\t<value>0.000000</value>\r\n"
                               "\t\t\t\t<spring>0.000000</spring>\r\n\t\t\t\t<damping>0.000000</damping>\r\n"
                               "\t\t\t\t<restitution>0.000000</restitution>\r\n\t\t\t</swing1limit>\r\n"
                               "\t\t\t<swing1Motion>0</swing1Motion>\r\n";
    EXPECT_NE(Text.find(Limits), std::string::npos);
    // The high twist limit is written before the low one.
    EXPECT_NE(Text.find("</twistlimit_high>\r\n\t\t\t<twistlimit_low>\r\n"), std::string::npos);
    EXPECT_NE(Text.find("\t\t\t<twistmotion>2</twistmotion>\r\n"), std::string::npos);
    // This is the largest float written out in full with six decimals, the value a drive gets when
    // its setup gives no force limit.
    EXPECT_NE(Text.find("\t\t\t\t<forcelimit>340282346638528859811704183484516925440.000000</forcelimit>\r\n"
                        "\t\t\t\t<drivetype>0</drivetype>\r\n\t\t\t</xDrive>\r\n"),
              std::string::npos);
    EXPECT_NE(Text.find("\t\t\t<driveOrientation>0.000000 0.000000 0.000000 1.000000</driveOrientation>\r\n"),
              std::string::npos);
    // The hip was given the slerp flag above and the knee was not, so both values have to turn up
    // in the one file.
    EXPECT_NE(Text.find("\t\t\t<slerp>1</slerp>\r\n\t\t\t<gear>0</gear>\r\n"), std::string::npos);
    EXPECT_NE(Text.find("\t\t\t<slerp>0</slerp>\r\n\t\t\t<gear>0</gear>\r\n"), std::string::npos);

    // No file service path to write to: nothing happens.
    Files.FailOpenForWriting = true;
    WriteJointDump(Target.Joints, {}, u"Refused.pml");
    EXPECT_FALSE(std::ifstream("Refused.pml").good());
}

TEST_F(JointTuningTest, TheCommandRetunesTheNamedJointAndItsSetup)
{
    struct FCase
    {
        const char16_t* Line;
        bool bIsCommand;
    };
    // The command has to match as a whole word, so NX_JOINTS and NX_JOINT2 are left for others,
    // while letter case does not matter. A line counts as the command even when it changes
    // nothing, as a bare NX_JOINT does.
    const FCase Lines[] = {
        {u"NX_JOINTS CMD=PMLDUMP", false}, {u"NX_JOINT2", false}, {u"STAT FPS", false},
        {u"NX_JOINT", true},               {u"nx_joint CMD=DUMP", true},
        // A known bone without a joint setup.
        {u"NX_JOINT CMD=DRIVE AT=Elbow CFG=(XDRIVE=(SPRING=9))", true},
    };
    // Registering the name makes Elbow a known name without a joint, which leaves everything
    // alone. An unregistered name behaves differently and falls back to the first bone.
    FName(u"Elbow", FNAME_Add);
    for (const FCase& Case : Lines)
        EXPECT_EQ(ExecJointTuning(Case.Line, Target), Case.bIsCommand);
    // None of those changed a joint or a setup.
    for (int32_t I = 0; I < 2; ++I)
    {
        EXPECT_FLOAT_EQ(Saved(I).XDrive.Spring, 0.0f);
        EXPECT_FLOAT_EQ(Setups[size_t(I)].Drives.XDrive.Spring, 0.0f);
    }
    // A text that names no bone at all reaches the first bone's joint.
    ASSERT_TRUE(ExecJointTuning(u"NX_JOINT CMD=DRIVE AT=Nobody_At_All CFG=(XDRIVE=(SPRING=9))", Target));
    // The text's 9 is in engine units and the joint holds 9 * 100 = 900.
    EXPECT_FLOAT_EQ(Saved(1).XDrive.Spring, 900.0f);
    EXPECT_FLOAT_EQ(Saved(0).XDrive.Spring, 0.0f);

    // The knee by name: the setup in engine units, the joint in the layer's.
    ASSERT_TRUE(ExecJointTuning(u"NX_JOINT CMD=drive AT=Shin CFG=(XDRIVE=(SPRING=2,TYPE=POSITION))", Target));
    EXPECT_FLOAT_EQ(Setups[0].Drives.XDrive.Spring, 2.0f);
    EXPECT_FLOAT_EQ(Saved(0).XDrive.Spring, 200.0f);
    EXPECT_EQ(Saved(0).Actors[1], Shin); // the rest of the joint is kept
    // The hip still has the 900 from the earlier command, so naming Shin touched the knee alone.
    EXPECT_FLOAT_EQ(Saved(1).XDrive.Spring, 900.0f);

    // Without AT=: the joint of the mesh's first bone.
    ASSERT_TRUE(ExecJointTuning(u"NX_JOINT CMD=LIMIT CFG=(LINEARLIMIT=(VALUE=25,SPRING=1))", Target));
    EXPECT_FLOAT_EQ(Saved(1).LinearLimit.Value, 0.25f);
    EXPECT_FLOAT_EQ(Saved(1).LinearLimit.Spring, 100.0f);
    const physdk::D6JointDesc Once = Saved(1);
    // The same text a second time has to give the same joint. If values already converted were
    // scaled again, 0.25 would shrink to 0.0025.
    ExecJointTuning(u"NX_JOINT CMD=LIMIT CFG=(LINEARLIMIT=(VALUE=25,SPRING=1))", Target);
    EXPECT_EQ(Saved(1), Once);

    // A slerp drive over a locked swing is refused by the joint, kept by the setup.
    ASSERT_TRUE(ExecJointTuning(u"NX_JOINT CMD=DRIVE AT=Shin CFG=(SLERP=True,XDRIVE=(SPRING=5))", Target));
    EXPECT_EQ(Setups[0].Drives.Flags & JDF_Slerp, JDF_Slerp);
    EXPECT_FLOAT_EQ(Setups[0].Drives.XDrive.Spring, 5.0f);
    EXPECT_EQ(Saved(0).Flags & physdk::D6F_SlerpDrive, 0u);
    // Setup and joint now differ: the setup holds 5, but the joint keeps the 200 from the last
    // accepted command, not 500. A refused descriptor changes none of the joint, not even its
    // valid X drive.
    EXPECT_FLOAT_EQ(Saved(0).XDrive.Spring, 200.0f);

    // The dump command, in any case.
    ASSERT_TRUE(ExecJointTuning(u"NX_JOINT cmd=pmldump", Target));
    EXPECT_TRUE(std::ifstream("JointDump.pml").good());
}

} // namespace
