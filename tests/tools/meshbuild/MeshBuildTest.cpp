// The mesh compiler: its source's statements and errors, and a figure written
// to a package and read back (skeleton, capsule, sequences and their root
// motion).

#include "mesh_anim/skeletal/anim/AnimNotify.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/MotionTrack.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"
#include "object/objects/Object.h"
#include "pawn/core/PawnClasses.h"
#include "tools/mapbuild/MapWrite.h"
#include "tools/mapbuild/ToolText.h"
#include "tools/meshbuild/MeshWrite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Parses small figure sources and checks what the parser keeps or refuses, then writes figures to
// a package in a temporary folder and loads them back through the object system. The first four
// tests build on the same base text and add statements to its end, so an added line can refer to
// the bones and sequences already declared. A write and the load after it run in separate sessions
// of the map object system. The last two tests read demo sources from the data tree and hold them
// against the names the pawn classes and the rifle code use.
const char* const Figure = "# a small figure\n"
                           "mesh Figure\n"
                           "capsule 16 44\n"
                           "bone S1_Pelvis - 0 0 0\n"
                           "bone Spine S1_Pelvis 0 0 10   # the spine\n"
                           "bone Head Spine 0 0 20\n"
                           "bone L_Thigh S1_Pelvis 0 5 -2\n"
                           "sequence Idle 20 30 0 0 0\n"
                           "sequence WalkF 30 30 150 0 0\n"
                           "notify WalkF 0.5 NotifyStep\n";

TEST(MeshBuildTest, TheSourceNamesBonesSequencesAndTheCapsule)
{
    FMeshSource Source;
    std::string Error;
    ASSERT_TRUE(ParseMeshSource(Figure, Source, Error)) << Error;
    EXPECT_EQ(Source.Name, "Figure");
    EXPECT_EQ(Source.CapsuleRadius, 16.0f);
    EXPECT_EQ(Source.CapsuleHalfHeight, 44.0f);
    ASSERT_EQ(Source.Bones.size(), 4u);
    // The dash in the root's bone line stands for no parent and is kept as an empty name. Other
    // bones keep the parent's name as written; the index appears only in the written skeleton.
    EXPECT_EQ(Source.Bones[0].Parent, "");
    EXPECT_EQ(Source.Bones[2].Parent, "Spine");
    EXPECT_EQ(Source.Bones[2].Offset[2], 20.0f);
    ASSERT_EQ(Source.Sequences.size(), 2u);
    EXPECT_EQ(Source.Sequences[1].Frames, 30);
    EXPECT_EQ(Source.Sequences[1].RootMotion[0], 150.0f);
    ASSERT_EQ(Source.Sequences[1].Notifies.size(), 1u);
    EXPECT_EQ(Source.Sequences[1].Notifies[0].Function, "NotifyStep");
    EXPECT_EQ(Source.Sequences[1].Notifies[0].Time, 0.5f);

    // Each entry is added to the good figure, so the added text is the only cause of the refusal.
    // Some break a rule between values: "capsule 20 10" has a half height below its radius. Others
    // break the order of declaration: a parent, an alias's bone and a notify's sequence must come
    // earlier in the text.
    struct
    {
        const char* Extra;
        const char* Why;
    } Bad[] = {
        {"bone Arm Shoulder 0 0 1\n", "line 11: bone 'Arm': its parent 'Shoulder' is not declared before it"},
        {"bone Root2 - 0 0 0\n", "only the first bone is the root"},
        {"bone Head S1_Pelvis 0 0 1\n", "declared twice"},
        {"sequence Short 1 30 0 0 0\n", "needs 2 to 1000 frames"},
        {"sequence Far 30 30 5000 0 0\n", "moves its root too far"},
        {"sequence Still 30 0 0 0 0\n", "rate above 0"},
        {"sequence Odd 30 30 0 0\n", "needs a name, a frame count"},
        {"bone Tail S1_Pelvis 0 0 1 extra\n", "unexpected 'extra'"},
        {"texture Skin\n", "unknown statement 'texture'"},
        {"capsule 20 10\n", "half height of at least the radius"},
        {"notify Jump 0.5 NotifyStep\n", "sequence 'Jump' is not declared before it"},
        {"notify Idle 1.5 NotifyStep\n", "needs a time from 0 to 1"},
        {"notify Idle 0.5\n", "needs a sequence, a time and a function"},
        {"alias Grip Hand 0 0 0\n", "alias 'Grip': its bone 'Hand' is not declared before it"},
        {"alias Grip Head 0 0\n", "alias needs a name, a bone and a turn"},
        {"alias Grip Head 0 0 0\nalias Grip Spine 0 0 0\n", "alias 'Grip' is declared twice"},
        {"alias Grip Head 70000 0 0\n", "a turn lies outside -65535..65535"},
    };
    for (const auto& Case : Bad)
    {
        EXPECT_FALSE(ParseMeshSource(std::string(Figure) + Case.Extra, Source, Error)) << Case.Extra;
        // The expected text may stand anywhere in the message, so most entries leave out the line
        // number. The first entry pins it.
        EXPECT_NE(Error.find(Case.Why), std::string::npos) << Error;
    }
    // A name and a capsule do not make a figure: a source that declares no bone and no sequence is
    // refused.
    EXPECT_FALSE(ParseMeshSource("mesh Empty\ncapsule 16 44\n", Source, Error));
}

TEST(MeshBuildTest, AWrittenFigureLoadsWithItsSkeletonCapsuleAndRootMotion)
{
    FMeshSource Source;
    std::string Error;
    ASSERT_TRUE(ParseMeshSource(std::string(Figure) + "alias Hold Head 0 1420 -16384\n", Source, Error)) << Error;
    std::string Folder = (std::filesystem::temp_directory_path() / "meshbuild_XXXXXX").string();
    // mkdtemp replaces the six X's in place, which is why Folder is a writable string and not
    // const. It returns null when it cannot make the folder.
    ASSERT_NE(mkdtemp(Folder.data()), nullptr);
    const std::string File = Folder + "/Figures.ukx";
    // Each char becomes one UTF-16 unit, which keeps the path exact as long as it is plain ASCII.
    const std::u16string WideFile(File.begin(), File.end());

    StartMapObjectSystem();
    // The result is kept and checked only after the stop. A failed ASSERT returns from the test at
    // once and would otherwise leave the object system running.
    const bool Written = WriteMeshPackage(Source, WideFile, Error);
    StopMapObjectSystem();
    ASSERT_TRUE(Written) << Error;

    StartMapObjectSystem();
    // The path joins the package, named like the file Figures.ukx, and the object, named by the
    // source's mesh statement. The cast relies on the class passed to the load.
    auto* Mesh = static_cast<USkeletalMesh*>(
        UObject::LoadObjectByPath(USkeletalMesh::StaticClass(), nullptr, u"Figures.Figure", WideFile.c_str()));
    ASSERT_NE(Mesh, nullptr);
    const FSkeleton& Skeleton = Mesh->Skeleton;
    // Bones keep the order of their lines: pelvis 0, spine 1, head 2, thigh 3. The head's parent
    // is therefore index 1, and the pelvis counts the spine and the thigh as its two children. The
    // alias adds no fifth bone.
    ASSERT_EQ(Skeleton.SkeletonBones.Num(), 4);
    EXPECT_EQ(Skeleton.SkeletonBones[2].Name, FName(u"Head"));
    EXPECT_EQ(Skeleton.SkeletonBones[2].ParentIndex, 1);
    EXPECT_EQ(Skeleton.SkeletonBones[0].ChildCount, 2);
    // The alias: a second name of the head, turned.
    ASSERT_EQ(Skeleton.AliasNames.Num(), 1);
    EXPECT_EQ(Skeleton.AliasNames[0], FName(u"Hold"));
    EXPECT_EQ(Skeleton.AliasBones[0], FName(u"Head"));
    // The expected axes come from turning the unit axes by the three numbers of the alias line, in
    // the same order. The comparison allows a small rounding error.
    const FCoords Turn = UnitCoords.RotatedBy(FRotator(0, 1420, -16384));
    EXPECT_NEAR(Skeleton.AliasCoords[0].XAxis.Y, Turn.XAxis.Y, 1e-6f);
    EXPECT_NEAR(Skeleton.AliasCoords[0].YAxis.Z, Turn.YAxis.Z, 1e-6f);
    // A lookup by the alias gives the index of the bone it stands for, here the head's.
    EXPECT_EQ(Skeleton.FindBone(FName(u"Hold")), 2);
    ASSERT_EQ(Mesh->BoneShapeSets.Num(), 1);
    ASSERT_EQ(Mesh->BoneShapeSets[0].Shapes.Capsules.Num(), 1);
    EXPECT_EQ(Mesh->BoneShapeSets[0].Bone, FName(u"S1_Pelvis"));
    EXPECT_EQ(Mesh->BoneShapeSets[0].Shapes.Capsules[0].Radius, 16.0f);
    // The source gives the half height with the round ends included, while the package stores the
    // straight part between them: 2 * (44 - 16) = 56.
    EXPECT_EQ(Mesh->BoneShapeSets[0].Shapes.Capsules[0].Length, 56.0f);
    // The source has no statement for a skin, so these faces are made by the writer.
    EXPECT_GT(Mesh->SkinFaces.Num(), 0);

    UMeshAnimation* Animation = Mesh->DefaultAnimation;
    ASSERT_NE(Animation, nullptr);
    FSequenceRecord* Walk = Animation->FindSequence(FName(u"WalkF"));
    ASSERT_NE(Walk, nullptr);
    EXPECT_EQ(Walk->NumFrames, 30);
    // The sequences' frames lie one after another in the order of the source. Idle takes frames 0
    // to 19, so WalkF starts at 20.
    EXPECT_EQ(Walk->StartFrame, 20);
    // The notify comes back by its function name (or as the notify object
    // that calls it, once the notify classes make one at load).
    ASSERT_EQ(Walk->Notifies.Num(), 1);
    EXPECT_EQ(Walk->Notifies[0].Time, 0.5f);
    const FName Notified = Walk->Notifies[0].Notify ? ScriptNotifyName(Walk->Notifies[0].Notify)
                                                    : Walk->Notifies[0].LegacyFunction;
    EXPECT_EQ(Notified, FName(u"NotifyStep"));
    // A notify belongs to the sequence its line names, so Idle must not pick up WalkF's.
    EXPECT_EQ(Animation->FindSequence(FName(u"Idle"))->Notifies.Num(), 0);
    FCompressedMotionChunk* Chunk = Animation->FindMotionChunk(FName(u"WalkF"));
    ASSERT_NE(Chunk, nullptr);
    FVector Motion;
    TrackTotalMotion(*Chunk, nullptr, Motion);
    // The walk's whole root motion comes back from its compressed chunk, so it is compared within
    // 1/32 of a unit and not for equality.
    EXPECT_NEAR(Motion.X, 150.0f, 1.0f / 32.0f);
    EXPECT_NEAR(Motion.Y, 0.0f, 1.0f / 32.0f);
    StopMapObjectSystem();
    std::filesystem::remove_all(Folder);
}

// The figure with rag-doll bodies on three bones and two joints.
const char* const BodyLines = "body S1_Pelvis box 6 8 5 0 0 3\n"
                              "body Spine sphere 7 0 0 5\n"
                              "body Spine box 2 2 2 0 0 9\n"
                              "body Head sphere 6 0 0 4\n"
                              "joint S1_Pelvis Spine 0.5 0.25\n"
                              "joint Spine Head 0.75 0.5\n"
                              "massratio 6\n";

// The body statements go after the whole figure because they name its bones. The refused lines
// then follow both texts, so they can also clash with bodies and joints that are already there.
TEST(MeshBuildTest, BodiesAndJointsAreCheckedAgainstTheSkeleton)
{
    FMeshSource Source;
    std::string Error;
    ASSERT_TRUE(ParseMeshSource(std::string(Figure) + BodyLines, Source, Error)) << Error;
    // A bone may carry several shapes: the spine's sphere and box are two entries, which makes
    // four shapes on three bones. A sphere keeps its radius in Size[0], a box its three half
    // sizes.
    ASSERT_EQ(Source.BodyShapes.size(), 4u);
    EXPECT_TRUE(Source.BodyShapes[0].bBox);
    EXPECT_EQ(Source.BodyShapes[0].Size[1], 8.0f);
    EXPECT_EQ(Source.BodyShapes[1].Size[0], 7.0f);
    EXPECT_EQ(Source.BodyShapes[3].Center[2], 4.0f);
    ASSERT_EQ(Source.Joints.size(), 2u);
    EXPECT_EQ(Source.Joints[1].Child, "Head");
    // The first number of a joint line is the swing; for the neck it is 0.75, and the 0.5 after it
    // is the second limit.
    EXPECT_EQ(Source.Joints[1].Swing, 0.75f);
    EXPECT_EQ(Source.MassRatio, 6.0f);

    // A joint counts as the same pair in either direction, so "Head Spine" repeats "Spine Head".
    // The line "joint Spine Head 0 0.5" repeats that pair too but must report its range, so the
    // parser has to test the limits before it looks for a repeat. L_Thigh is a declared bone
    // without a body and cannot be joined.
    struct
    {
        const char* Extra;
        const char* Why;
    } Bad[] = {
        {"body Tail sphere 4 0 0 0\n", "bone 'Tail' is not declared before it"},
        {"body Head cone 4 0 0 0\n", "unknown shape 'cone'"},
        {"body Head sphere 0 0 0 0\n", "radius above 0"},
        {"body Head sphere 4 0 0\n", "needs a radius and a centre"},
        {"body Head box 4 -1 4 0 0 0\n", "half sizes above 0"},
        {"joint Head L_Thigh 0.5 0.5\n", "both bones need a body"},
        {"joint Head Head 0.5 0.5\n", "cannot be joined to itself"},
        {"joint Head Spine 0.5 0.5\n", "declared twice"},
        {"joint Spine Head 0 0.5\n", "(0, pi]"},
        {"joint S1_Pelvis Head 0.5 4\n", "(0, pi]"},
        {"joint S1_Pelvis Head 0.5\n", "needs two bones"},
        {"massratio 0.5\n", "at least 1"},
    };
    for (const auto& Case : Bad)
    {
        EXPECT_FALSE(ParseMeshSource(std::string(Figure) + BodyLines + Case.Extra, Source, Error)) << Case.Extra;
        EXPECT_NE(Error.find(Case.Why), std::string::npos) << Case.Extra << ": " << Error;
    }
}

// Follows the body and joint lines through the writer into the loaded mesh. The source still has
// its capsule statement, so this also shows which of the two shapes the root bone ends up with.
TEST(MeshBuildTest, AWrittenFigureKeepsItsBodiesAndJointRecords)
{
    FMeshSource Source;
    std::string Error;
    ASSERT_TRUE(ParseMeshSource(std::string(Figure) + BodyLines, Source, Error)) << Error;
    std::string Folder = (std::filesystem::temp_directory_path() / "meshbuild_XXXXXX").string();
    ASSERT_NE(mkdtemp(Folder.data()), nullptr);
    const std::string File = Folder + "/Bodies.ukx";
    const std::u16string WideFile(File.begin(), File.end());
    StartMapObjectSystem();
    const bool Written = WriteMeshPackage(Source, WideFile, Error);
    StopMapObjectSystem();
    ASSERT_TRUE(Written) << Error;

    StartMapObjectSystem();
    auto* Mesh = static_cast<USkeletalMesh*>(
        UObject::LoadObjectByPath(USkeletalMesh::StaticClass(), nullptr, u"Bodies.Figure", WideFile.c_str()));
    ASSERT_NE(Mesh, nullptr);
    // The root's body took the capsule's place: one set per bone.
    ASSERT_EQ(Mesh->BoneShapeSets.Num(), 3);
    const FBoneShapeSet& Pelvis = Mesh->BoneShapeSets[0];
    EXPECT_EQ(Pelvis.Bone, FName(u"S1_Pelvis"));
    EXPECT_EQ(Pelvis.Shapes.Capsules.Num(), 0);
    ASSERT_EQ(Pelvis.Shapes.Boxes.Num(), 1);
    EXPECT_EQ(Pelvis.Shapes.Boxes[0].Extent.Y, 8.0f);
    EXPECT_EQ(Pelvis.Shapes.Boxes[0].Center.Z, 3.0f);
    const FBoneShapeSet& Spine = Mesh->BoneShapeSets[1];
    EXPECT_EQ(Spine.Bone, FName(u"Spine"));
    // The two body lines of the spine are gathered into one set, so the four shapes of the source
    // fill three sets.
    EXPECT_EQ(Spine.Shapes.Spheres.Num(), 1);
    EXPECT_EQ(Spine.Shapes.Boxes.Num(), 1);
    EXPECT_EQ(Mesh->BoneShapeSets[2].Shapes.Spheres[0].Radius, 6.0f);

    // The joint records: bones, the child's place in the first body's
    // frame, locked positions, limited turns and their limits.
    ASSERT_EQ(Mesh->BoneBodies.Num(), 2);
    // Records follow the order of the joint lines. The record is kept under the joint's first
    // bone, and its body name is the second, so index 1 is the joint from Spine to Head.
    const FBoneBody& Neck = Mesh->BoneBodies[1];
    EXPECT_EQ(Neck.Bone, FName(u"Spine"));
    EXPECT_EQ(Neck.Body.BodyName, FName(u"Head"));
    // The place is the head's own offset from the spine in its bone line, 0 0 20. The pelvis joint
    // below gets the spine's 10 in the same way.
    EXPECT_EQ(Neck.Body.BodyVectors[0].Z, 20.0f);
    EXPECT_EQ(Neck.Body.BodyVectors[1].SizeSquared(), 0.0f);
    EXPECT_EQ(Neck.Body.BodyBytes[1], 1);
    // Bytes 2 to 4 hold the three positions, where 2 means locked. Bytes 5 to 7 hold the three
    // turns, where 1 means limited.
    for (int32_t K = 2; K < 5; ++K)
        EXPECT_EQ(Neck.Body.BodyBytes[K], 2) << K;
    for (int32_t K = 5; K < 8; ++K)
        EXPECT_EQ(Neck.Body.BodyBytes[K], 1) << K;
    // The joint line "Spine Head 0.75 0.5" fills four limits: its second number becomes the pair
    // -0.5 and 0.5, and its swing is stored twice, once for each of the other two turns.
    EXPECT_EQ(Neck.Body.LimitBlock.Limits[1].Values[0], -0.5f);
    EXPECT_EQ(Neck.Body.LimitBlock.Limits[2].Values[0], 0.5f);
    EXPECT_EQ(Neck.Body.LimitBlock.Limits[3].Values[0], 0.75f);
    EXPECT_EQ(Neck.Body.LimitBlock.Limits[4].Values[0], 0.75f);
    EXPECT_EQ(Mesh->BoneBodies[0].Body.BodyVectors[0].Z, 10.0f);
    // The mass ratio is compared by its float bits: exponent 129 - 127 = 2 and mantissa 1.5 give
    // 1.5 * 4 = 6.
    EXPECT_EQ(Mesh->PhysicsWord, 0x40C00000u); // 6.0f
    StopMapObjectSystem();
    std::filesystem::remove_all(Folder);
}

// The source of a demo figure in the tree, and that source read and parsed.
std::string DemoFigurePath(const char* Name)
{
    return std::string(MG_DATA_SOURCE_DIR) + "/meshes/" + Name + ".txt";
}

// A file that cannot be opened leaves the text empty, and the parser then judges an empty source.
// The callers add the path to their failure message for this reason.
bool ReadDemoFigure(const std::string& Path, FMeshSource& Source, std::string& Error)
{
    std::ifstream File(Path);
    std::stringstream Text;
    Text << File.rdbuf();
    return ParseMeshSource(Text.str(), Source, Error);
}

// The names come from each pawn class's default object, so changing an animation name there
// without changing the figure's source fails here. No package is written; the parsed source is
// enough.
TEST(MeshBuildTest, TheDemoFiguresHoldEverySequenceTheirSidesMovementSetsName)
{
    StartMapObjectSystem();
    for (UClass* Side : {APawnSpy::StaticClass(), APawnMerc::StaticClass()})
    {
        const auto* Defaults = static_cast<APawn*>(Side->GetDefaultObject());
        ASSERT_NE(Defaults, nullptr);
        const std::string Path = DemoFigurePath(Defaults->bIsSpy ? "PawnSpy" : "PawnMerc");
        FMeshSource Source;
        std::string Error;
        ASSERT_TRUE(ReadDemoFigure(Path, Source, Error)) << Path << ": " << Error;
        // Widens the source's name to build an FName, so both sides are compared as the engine's
        // names and not as text.
        const auto Has = [&Source](FName Name)
        {
            for (const FMeshSequenceSource& Sequence : Source.Sequences)
                if (FName(std::u16string(Sequence.Name.begin(), Sequence.Name.end()).c_str()) == Name)
                    return true;
            return false;
        };
        // A mercenary has no weapon sets of its own: only the first two are its.
        const int32_t Sets = Defaults->bIsSpy ? 4 : 2;
        for (int32_t Set = 0; Set < Sets; ++Set)
        {
            const FMoveAnimSet& S = Defaults->MoveAnimSets[Set];
            // Both sides need five base sequences and five pairs of layers in each set. The upper
            // body differs: a mercenary has one for each of the five, a spy one for the whole set
            // in sets 0 and 1, and a pair of weapon channels in sets 2 and 3.
            for (int32_t I = 0; I < 5; ++I)
            {
                EXPECT_TRUE(Has(S.BaseAnims[I])) << Path << " " << Set << " base " << I;
                EXPECT_TRUE(Has(S.LayerAnims[I][0]) && Has(S.LayerAnims[I][1])) << Path << " " << Set << " layer " << I;
                if (!Defaults->bIsSpy)
                {
                    EXPECT_TRUE(Has(S.MercUpperAnims[I])) << Path;
                }
            }
            if (Defaults->bIsSpy && Set < 2)
            {
                EXPECT_TRUE(Has(S.SpyUpperAnim)) << Path << " " << Set;
            }
            if (Defaults->bIsSpy && Set >= 2)
            {
                EXPECT_TRUE(Has(S.WeaponChannelAnims[0]) && Has(S.WeaponChannelAnims[1])) << Path << " " << Set;
            }
        }
        if (Defaults->bIsSpy)
        {
            EXPECT_TRUE(Has(Defaults->MoveAnimSets[MAS_Stand].SpyStandLayerAnim));
        }
        // The first actions' sequences, the draw and holster with the
        // weapon notify that settles their end.
        for (FName Name : {Defaults->JumpAnims[0], Defaults->JumpAnims[1], Defaults->JumpAnims[2], Defaults->FallAnim,
                           Defaults->FallWeaponAnim, Defaults->LandAnims[0], Defaults->LandAnims[4]})
            EXPECT_TRUE(Has(Name)) << Path;
        // Gives the function only when the sequence has exactly one notify. A missing sequence,
        // none or two all give an empty string, which then fails against the expected name.
        const auto NotifiedBy = [&Source](FName Name) -> std::string
        {
            for (const FMeshSequenceSource& Sequence : Source.Sequences)
                if (FName(std::u16string(Sequence.Name.begin(), Sequence.Name.end()).c_str()) == Name &&
                    Sequence.Notifies.size() == 1)
                    return Sequence.Notifies[0].Function;
            return {};
        };
        EXPECT_EQ(NotifiedBy(Defaults->StandDrawAnim), "NotifyDrawWeapon") << Path;
        EXPECT_EQ(NotifiedBy(Defaults->CrouchDrawAnim), "NotifyDrawWeapon") << Path;
        EXPECT_EQ(NotifiedBy(Defaults->StandHolsterAnim), "NotifyUndrawWeapon") << Path;
        EXPECT_EQ(NotifiedBy(Defaults->CrouchHolsterAnim), "NotifyUndrawWeapon") << Path;

        // The ladder's sets and its climb out for both sides; the spy's
        // ledge, fence, obstacle and fall-catch sequences.
        std::vector<FName> Climbing = {Defaults->LadderGrabClimbAnim,    Defaults->LadderClimbAnim,
                                       Defaults->LadderGrabIdleAnims[0], Defaults->LadderGrabIdleAnims[1],
                                       Defaults->LadderLoopIdleAnims[0], Defaults->LadderLoopIdleAnims[1],
                                       Defaults->LadderAnims[10],        Defaults->LadderAnims[22]};
        if (Defaults->bIsSpy)
        {
            Climbing.insert(Climbing.end(), {Defaults->LedgeGrabHangAnim, Defaults->LedgeGrabShimmyAnimA,
                                             Defaults->LedgeGrabShimmyAnimB, Defaults->LedgeHangAnim,
                                             Defaults->LedgeShimmyAnimA, Defaults->LedgeShimmyAnimB,
                                             Defaults->FenceGrabIdleAnim, Defaults->FenceIdleAnim,
                                             Defaults->FallCatchAnims[0], Defaults->FallCatchAnims[2],
                                             Defaults->FallCatchAnims[3], Defaults->FallCatchAnims[5]});
            // Four of each kind add twelve names, so a spy is checked for 32 climbing sequences
            // and a mercenary for the first 8.
            for (int32_t I = 0; I < 4; ++I)
                Climbing.insert(Climbing.end(), {Defaults->FenceGrabClimbAnims[I], Defaults->FenceClimbAnims[I],
                                                 Defaults->ObstacleAnims[I]});
        }
        for (FName Name : Climbing)
        {
            // Tells a default that was never set from a name the figure's source lacks.
            EXPECT_FALSE(Name.IsNone()) << Path;
            EXPECT_TRUE(Has(Name)) << Path << " " << tooltext::Narrow(Name.GetText());
        }
    }
    StopMapObjectSystem();
}
} // namespace

// The mercenaries' rifle: the bones the rifle code looks up by name are
// there, and the muzzle sits ahead of the grip along the hand's forward
// axis, so that shots and the AI's aim leave from the barrel's end.
TEST(MeshBuildTest, TheDemoRifleHasItsMuzzleAheadOfTheGripAndTheBonesTheRifleReads)
{
    // The source alone is parsed, so this test needs no object system.
    const std::string Path = DemoFigurePath("MercRifle");
    FMeshSource Source;
    std::string Error;
    ASSERT_TRUE(ReadDemoFigure(Path, Source, Error)) << Path << ": " << Error;
    EXPECT_EQ(Source.Name, "MercRifle");
    // The pointer leads into Source.Bones and holds only while that list is unchanged. The name
    // must match exactly, upper and lower case included.
    const auto Find = [&Source](const std::string& Name) -> const FMeshBoneSource*
    {
        for (const FMeshBoneSource& Bone : Source.Bones)
            if (Bone.Name == Name)
                return &Bone;
        return nullptr;
    };
    for (const char* Name : {"FX", "Fx_douille", "culasse"})
    {
        const FMeshBoneSource* Bone = Find(Name);
        ASSERT_NE(Bone, nullptr) << Name;
        // The first bone is the grip. Hanging directly on it means that a bone's offset is already
        // measured from the grip, which the muzzle checks below rely on.
        EXPECT_EQ(Bone->Parent, Source.Bones.front().Name) << Name << " hangs on the grip";
    }
    // Cannot be null here, as the loop above has already asserted that "FX" exists.
    const FMeshBoneSource* Muzzle = Find("FX");
    EXPECT_GT(Muzzle->Offset[0], 30.0f) << "the barrel points forward";
    EXPECT_LT(std::abs(Muzzle->Offset[1]), 1.0f) << "along the hand's line";
}
