// The end of the sequences the actions play: a jump falls and lands back to
// the walking set by its sequence ends alone, the weapon change settles
// through its notifies, and channel 0's ordered table picks each group's
// outcome (the first group naming a sequence wins).

#include "MeshPawnFixture.h"

#include "core/Random.h"
#include "mesh_anim/skeletal/anim/AnimNotify.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/PawnNatives.h"
#include "pawn/actions/SequenceEnd.h"
#include "pawn/core/PawnLifeStates.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace
{
const FName Root(u"RootNode");

class SequenceEndTest : public ActionPawnTest
{
protected:
    // Ticks of a thirtieth of a second until Done (at most Limit); whether it came.
    bool RunUntil(const std::function<bool()>& Done, int32_t Limit = 90)
    {
        for (int32_t I = 0; I < Limit; ++I)
        {
            if (Done())
                return true;
            Run(1, 1.0f / 30.0f);
        }
        return Done();
    }
};

TEST_F(SequenceEndTest, AJumpFallsLandsAndWalksAgainByItsSequenceEndsAlone)
{
    APawn* Pawn = ActingSpy(0);
    FAnimChannels* Mesh = Channels(Pawn);
    ASSERT_EQ(Pawn->PawnState, PawnStates::Walking);
    const float FloorZ = Pawn->msPosition.Location.Z;

    DispatchAction(Pawn, 18);
    EXPECT_EQ(Playing(Mesh, 0), N(u"JumpStand")) << "standing still: the standing jump";
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Falling);
    EXPECT_EQ(Pawn->PawnState, PawnStates::InTheAir);

    // The jump's end hands channel 0 to the fall loop while the pawn is still in the air.
    ASSERT_TRUE(RunUntil([&] { return Playing(Mesh, 0) == N(u"Fall"); }));
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Falling);
    EXPECT_GT(Pawn->msPosition.Location.Z, FloorZ + 1.0f);

    // On the floor the controller decides the landing (its state plays action 19).
    ASSERT_TRUE(RunUntil([&] { return ControllerEvents(Pawn, u"NotifyLanded") > 0; }));
    DispatchAction(Pawn, 19);
    EXPECT_EQ(Playing(Mesh, 1), N(u"Land"));
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);

    // The landing's end fades channel 1 and the walking set is what plays.
    ASSERT_TRUE(RunUntil([&] { return !Mesh->GetChannel(1) || Mesh->GetChannel(1)->TargetWeight == 0.0f; }));
    EXPECT_EQ(Pawn->PawnState, PawnStates::Walking);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_TRUE(FAnimChannels::ChannelHolds(Mesh, 0, Pawn->BaseAnimNode));
    EXPECT_TRUE(FAnimChannels::ChannelHolds(Mesh, 4, Pawn->UpperAnimNode));
}

// A pawn whose mesh is rebuilt (a new instance, without the movement nodes
// made for the old one) and that then falls and lands, in short frames or
// in one long one, walks again with the walking set on channel 0, not the
// fall loop: the landing makes the nodes again when they are gone.
TEST_F(SequenceEndTest, ALandingOnARebuiltMeshLeavesTheFallLoop)
{
    struct FCase
    {
        const char* Name;
        bool bSpy;
        float Frame;
        bool bRebuild;
    };
    float Y = 0.0f;
    for (const FCase& C : {FCase{"a mercenary, short frames", false, 1.0f / 30.0f, true},
                           FCase{"a mercenary, one long frame", false, 1.0f, true},
                           FCase{"a spy, one long frame", true, 1.0f, true},
                           FCase{"a mercenary landing within the fall loop's fade-in", false, 1.0f / 30.0f, false}})
    {
        SCOPED_TRACE(C.Name);
        APawn* Pawn = ActingSpy(Y += 300.0f);
        if (!C.bSpy)
        {
            Pawn->bIsSpy = 0;
            DispatchAction(Pawn, 0);
        }
        ASSERT_NE(Pawn->BaseAnimNode, nullptr);
        if (C.bRebuild)
        {
            USkeletalMesh* Rebuilt = MakeTestSkeletalMesh();
            Rebuilt->DefaultAnimation = Animation;
            Pawn->SetMesh(Rebuilt);
        }
        FAnimChannels* Mesh = PawnChannels(Pawn);
        ASSERT_NE(Mesh, nullptr);
        if (C.bRebuild)
        {
            EXPECT_EQ(Pawn->BaseAnimNode, nullptr) << "the new instance has no movement nodes yet";
        }

        DispatchAction(Pawn, 20);
        EXPECT_EQ(Playing(Mesh, 0), N(u"Fall"));
        Run(1, C.Frame);
        DispatchAction(Pawn, 19);
        Run(2, C.Frame);
        EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
        EXPECT_NE(Playing(Mesh, 0), N(u"Fall"));
        EXPECT_TRUE(FAnimChannels::ChannelHolds(Mesh, 0, Pawn->BaseAnimNode));
        ASSERT_NE(Pawn->BaseAnimNode, nullptr);
        EXPECT_TRUE(Pawn->BaseAnimNode->IsPlaying()) << "the walking set plays, not frozen";
    }
}

// A pawn that lands, falls again before the walking set has faded in, lands
// once more and then takes one long frame (a loaded machine) ends with the
// walking set playing on channel 0. The second fall freezes the first
// landing's cross-fade, which still held the walking set as its incoming
// node; when that frozen cross-fade finished it must not stop the node the
// second landing plays (it stopped it, and the pose froze with the gun in
// the hands turned wherever the frame left it).
TEST_F(SequenceEndTest, ALandingFallingAndLandingAgainInsideTheFadesLeavesTheWalkingSetPlaying)
{
    float Y = 0.0f;
    for (const bool bSpy : {true, false})
        for (const float Frame : {1.0f / 30.0f, 1.0f / 10.0f})
        {
            SCOPED_TRACE(std::string(bSpy ? "a spy" : "a mercenary") + ", frames of " + std::to_string(Frame) + " s");
            APawn* Pawn = ActingSpy(Y += 300.0f);
            if (!bSpy)
            {
                Pawn->bIsSpy = 0;
                DispatchAction(Pawn, 0);
            }
            FAnimChannels* Mesh = PawnChannels(Pawn);
            ASSERT_NE(Mesh, nullptr);
            for (int32_t Turn = 0; Turn < 2; ++Turn)
            {
                DispatchAction(Pawn, 20);
                Run(1, Frame);
                DispatchAction(Pawn, 19);
                if (Turn == 0)
                    Run(1, Frame);
            }
            Run(1, 0.5f);
            ASSERT_TRUE(RunUntil([&] { return Mesh->GetChannel(0) == Pawn->BaseAnimNode; }))
                << "the cross-fades settle on the walking set";
            Run(3, Frame);
            EXPECT_EQ(Mesh->GetChannel(0), Pawn->BaseAnimNode);
            EXPECT_TRUE(Pawn->BaseAnimNode->IsPlaying()) << "the walking set plays, not frozen";
        }
}

TEST_F(SequenceEndTest, DrawAndHolsterSettleTheHandsThroughTheirNotifies)
{
    APawn* Pawn = ActingSpy(0);
    FAnimChannels* Mesh = Channels(Pawn);
    ASSERT_EQ(Pawn->WeaponLoaded, 1);

    DispatchAction(Pawn, 3);
    EXPECT_EQ(Pawn->WeaponLoaded, 4) << "hands empty while the draw starts";
    EXPECT_EQ(Playing(Mesh, 8), N(u"Draw"));
    NotifyDrawWeapon(Pawn);
    ASSERT_TRUE(RunUntil([&] { return Pawn->WeaponLoaded != 5; }));
    EXPECT_EQ(Pawn->WeaponLoaded, 3);
    EXPECT_EQ(WeightOf(Mesh, 8), 0.0f) << "channel 8 stepped out";

    DispatchAction(Pawn, 4);
    EXPECT_EQ(Pawn->WeaponLoaded, 5);
    NotifyUndrawWeapon(Pawn);
    EXPECT_EQ(Pawn->WeaponLoaded, 4);
    ASSERT_TRUE(RunUntil([&] { return Pawn->WeaponLoaded != 4; }));
    EXPECT_EQ(Pawn->WeaponLoaded, 1);

    // A draw whose notify never came only fades the channel: the hands stay empty.
    DispatchAction(Pawn, 3);
    Run(20, 1.0f / 30.0f);
    EXPECT_EQ(Pawn->WeaponLoaded, 4);
    EXPECT_EQ(WeightOf(Mesh, 8), 0.0f);
}

TEST_F(SequenceEndTest, AFigureWithoutScriptsDrawsAndHolstersThroughItsSequencesNotifies)
{
    // The figure's draw and holster carry their notifies half-way, as the
    // demo figures do; the pawn has no script, so the notifies reach the
    // pawn's natives by name.
    for (const char16_t* Name : {u"Draw", u"Holster"})
    {
        auto* Notify = static_cast<UAnimNotify_Script*>(
            UObject::CreateAndConstruct(UAnimNotify_Script::StaticClass(), Animation, FName(), 0));
        ASSERT_NE(Notify, nullptr);
        Notify->NotifyName = N(Name == std::u16string_view(u"Draw") ? u"NotifyDrawWeapon" : u"NotifyUndrawWeapon");
        Animation->FindSequence(N(Name))->Notifies.AddItem(FSequenceNotify{0.5f, FName(), Notify});
    }
    APawn* Pawn = ActingSpy(0);
    FAnimChannels* Mesh = Channels(Pawn);
    const auto Answer = GNativeNotifyAnswer;

    // Without the pawn's answer the draw stays unfinished, hands empty.
    GNativeNotifyAnswer = nullptr;
    DispatchAction(Pawn, 3);
    Run(20, 1.0f / 30.0f);
    EXPECT_EQ(Pawn->WeaponLoaded, 4);
    DispatchAction(Pawn, 0);

    GNativeNotifyAnswer = &AnswerPawnNotify;
    DispatchAction(Pawn, 3);
    EXPECT_EQ(Pawn->WeaponLoaded, 4);
    ASSERT_TRUE(RunUntil([&] { return Pawn->WeaponLoaded == 3; })) << "weapon " << int(Pawn->WeaponLoaded);
    EXPECT_EQ(WeightOf(Mesh, 8), 0.0f);
    DispatchAction(Pawn, 4);
    ASSERT_TRUE(RunUntil([&] { return Pawn->WeaponLoaded == 1; })) << "weapon " << int(Pawn->WeaponLoaded);

    // Only the pawn's notify natives answer, and only for a pawn.
    EXPECT_FALSE(AnswerPawnNotify(Pawn, N(u"ChangeAction")));
    EXPECT_FALSE(AnswerPawnNotify(Pawn, N(u"NotifyNothing")));
    EXPECT_FALSE(AnswerPawnNotify(nullptr, N(u"NotifyDrawWeapon")));
    EXPECT_TRUE(AnswerPawnNotify(Pawn, N(u"Notify_Enable_StopAnim")));
    EXPECT_TRUE(Pawn->AnimNotifyFlags & 0x1u);
    GNativeNotifyAnswer = Answer;
}

// Gives every sequence field of the table its own name, so each row's
// sequence is told apart.
struct FNamedFields
{
    static FName Nth(int32_t I) { return N((u"Seq" + std::u16string(1, char16_t(0x100 + I))).c_str()); }

    // Clear: every field back to None instead.
    static void Apply(APawn* P, bool Clear = false)
    {
        int32_t Counter = 0;
        auto Name = [&](FName& Field) { Field = Clear ? FName() : Nth(Counter++); };
        auto All = [&](auto& Array) {
            for (FName& F : Array)
                Name(F);
        };
        All(P->ActionAnims), All(P->FallCatchAnims), All(P->ReactAnims), All(P->KOAnims);
        All(P->TerminateAnims), All(P->RailEscAnims), All(P->RecoverAnims), All(P->Action255Anims);
        All(P->Action256Anims), All(P->LandAnims), All(P->JumpAnims), All(P->ShiftMoveAnims);
        All(P->CoopAnims), All(P->LadderAnims), All(P->Action259Anims), All(P->ZipLineToBarAnims);
        All(P->LedgeHangAltAnims), All(P->CoopMoveAnims), All(P->ObstacleAnims);
        for (FName* F : {&P->HookLandAnim, &P->AnimPipeH4PFireToFall, &P->AnimPipeH4PToFall, &P->AnimPipeH4PToPipeH,
                         &P->AnimPipeHToPipeH4P, &P->Action78Anim, &P->AnimPipeH4PToFire,
                         &P->AnimPipeH4PFireToPipeH4P, &P->Action86Anim, &P->Action69Anim, &P->Action52Anim,
                         &P->Action64AnimB, &P->Action51AnimA, &P->FallAnim, &P->FenceIdleAnim, &P->LedgeHangAnim,
                         &P->AnimPipeVIdle, &P->AnimPipeHIdle, &P->AnimPipeH4PIdle, &P->AnimPipeH4PFireIdle,
                         &P->AnimPipeHFireIdle})
            Name(*F);
    }
};

TEST_F(SequenceEndTest, EachGroupOfChannelZeroIsFoundByItsSequencesInOrder)
{
    APawn* Pawn = MeshPawn(true, 0);
    FNamedFields::Apply(Pawn);
    struct
    {
        FName APawn::*Field;
        const FName* Entry;
        int32_t Group;
    } Cases[] = {
        {nullptr, &Pawn->ActionAnims[3], 1},       {nullptr, &Pawn->FallCatchAnims[6], 1},
        {nullptr, &Pawn->ReactAnims[14], 2},       {nullptr, &Pawn->KOAnims[4], 3},
        {nullptr, &Pawn->KOAnims[11], 4},          {nullptr, &Pawn->TerminateAnims[0], 5},
        {nullptr, &Pawn->TerminateAnims[1], 6},    {nullptr, &Pawn->RailEscAnims[4], 7},
        {nullptr, &Pawn->RailEscAnims[2], 8},      {nullptr, &Pawn->ReactAnims[0], 9},
        {nullptr, &Pawn->KOAnims[0], 11},          {nullptr, &Pawn->RecoverAnims[2], 12},
        {nullptr, &Pawn->RecoverAnims[3], 13},     {nullptr, &Pawn->RecoverAnims[1], 14},
        {nullptr, &Pawn->ReactAnims[11], 15},      {nullptr, &Pawn->ReactAnims[7], 16},
        {nullptr, &Pawn->ReactAnims[13], 17},      {nullptr, &Pawn->Action255Anims[1], 18},
        {nullptr, &Pawn->Action256Anims[0], 19},   {nullptr, &Pawn->RecoverAnims[5], 20},
        {&APawn::HookLandAnim, nullptr, 21},       {nullptr, &Pawn->LandAnims[1], 22},
        {nullptr, &Pawn->LandAnims[3], 23},        {nullptr, &Pawn->LandAnims[5], 24},
        {nullptr, &Pawn->LandAnims[7], 25},        {nullptr, &Pawn->ReactAnims[4], 26},
        {&APawn::AnimPipeH4PFireToFall, nullptr, 27}, {&APawn::AnimPipeH4PToFall, nullptr, 28},
        {nullptr, &Pawn->JumpAnims[1], 29},        {nullptr, &Pawn->FallCatchAnims[2], 31},
        {nullptr, &Pawn->CoopAnims[2], 32},        {nullptr, &Pawn->CoopAnims[10], 33},
        {nullptr, &Pawn->CoopAnims[9], 34},        {nullptr, &Pawn->LadderAnims[22], 35},
        {nullptr, &Pawn->LadderAnims[12], 36},     {nullptr, &Pawn->LadderAnims[3], 37},
        {nullptr, &Pawn->LadderAnims[4], 38},      {&APawn::AnimPipeH4PToPipeH, nullptr, 39},
        {&APawn::AnimPipeHToPipeH4P, nullptr, 40}, {nullptr, &Pawn->Action259Anims[0], 41},
        {&APawn::Action78Anim, nullptr, 42},       {&APawn::AnimPipeH4PToFire, nullptr, 44},
        {&APawn::AnimPipeH4PFireToPipeH4P, nullptr, 45}, {nullptr, &Pawn->ZipLineToBarAnims[0], 46},
        {&APawn::Action69Anim, nullptr, 47},       {nullptr, &Pawn->ActionAnims[14], 47},
        {nullptr, &Pawn->CoopAnims[13], 48},       {nullptr, &Pawn->LedgeHangAltAnims[2], 49},
        {&APawn::Action64AnimB, nullptr, 50},      {nullptr, &Pawn->CoopMoveAnims[5], 50},
        {nullptr, &Pawn->ObstacleAnims[1], 51},    {nullptr, &Pawn->ObstacleAnims[0], 52},
        {nullptr, &Pawn->CoopMoveAnims[6], 53},    {nullptr, &Pawn->ObstacleAnims[3], 54},
    };
    for (const auto& C : Cases)
    {
        const FName Sequence = C.Field ? Pawn->*C.Field : *C.Entry;
        EXPECT_EQ(FindChannel0EndGroup(Pawn, Sequence), C.Group) << "a sequence of group " << C.Group;
    }
    // A name listed in two groups acts in the earlier one; unlisted names and None find nothing.
    Pawn->ReactAnims[13] = Pawn->ReactAnims[1];
    EXPECT_EQ(FindChannel0EndGroup(Pawn, Pawn->ReactAnims[1]), 1);
    EXPECT_EQ(FindChannel0EndGroup(Pawn, N(u"NotAnAction")), 0);
    Pawn->IdleBreakAnim = FName();
    EXPECT_EQ(FindChannel0EndGroup(Pawn, FName()), 0);
}

TEST_F(SequenceEndTest, TheClassLookupAnswersAsTheOrderedWalk)
{
    APawn* Pawn = MeshPawn(true, 0);
    UClass* Class = Pawn->GetClass();
    ASSERT_GE(Class->GetDefaultsCount(), int32_t(sizeof(APawn)));
    auto* Defaults = static_cast<APawn*>(Class->GetDefaultObject());
    FNamedFields::Apply(Defaults);
    FNamedFields::Apply(Pawn);
    // Names listed in two groups: the earlier group must win in the lookup too.
    Defaults->ReactAnims[13] = Pawn->ReactAnims[13] = Pawn->ReactAnims[1];
    Defaults->ObstacleAnims[3] = Pawn->ObstacleAnims[3] = Pawn->JumpAnims[2];
    Defaults->LadderAnims[4] = Pawn->LadderAnims[4] = Pawn->LadderAnims[9];
    NoteSequenceNamesChanged();

    // Every name the fields hold, names beyond them and None.
    for (int32_t I = 0; I < 260; ++I)
    {
        const FName Sequence = FNamedFields::Nth(I);
        EXPECT_EQ(FindChannel0EndGroup(Pawn, Sequence), FindChannel0EndGroupInOrder(Pawn, Sequence)) << I;
    }
    struct
    {
        FName Sequence;
        int32_t Group;
    } Cases[] = {
        {Pawn->ReactAnims[1], 1}, {Pawn->JumpAnims[2], 29}, {Pawn->LadderAnims[9], 37},
        {Pawn->KOAnims[4], 3},    {Pawn->ObstacleAnims[2], 54}, {N(u"NotAnAction"), 0},
        {FName(), 0},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FindChannel0EndGroup(Pawn, C.Sequence), C.Group);

    // A pawn whose own names differ walks the table; when the class's
    // defaults follow, the lookup is made again from them.
    const FName Changed = N(u"ChangedJump");
    Pawn->JumpAnims[0] = Changed;
    NoteSequenceNamesChanged();
    EXPECT_EQ(FindChannel0EndGroup(Pawn, Changed), 29);
    Defaults->JumpAnims[0] = Changed;
    NoteSequenceNamesChanged();
    EXPECT_EQ(FindChannel0EndGroup(Pawn, Changed), 29);
    EXPECT_EQ(FindChannel0EndGroup(Pawn, FNamedFields::Nth(0)), 1);

    // A field changed without notice: the old name no longer ends anything.
    const FName OldLand = Pawn->LandAnims[1];
    Pawn->LandAnims[1] = N(u"QuietLand");
    EXPECT_EQ(FindChannel0EndGroup(Pawn, OldLand), FindChannel0EndGroupInOrder(Pawn, OldLand));

    FNamedFields::Apply(Defaults, true);
    Defaults->ReactAnims[13] = Defaults->ObstacleAnims[3] = Defaults->LadderAnims[4] = FName();
    Defaults->JumpAnims[0] = FName();
    NoteSequenceNamesChanged();
}

TEST_F(SequenceEndTest, ChannelZeroGroupsPutThePawnInTheirStateAndMode)
{
    struct
    {
        const char* What;
        std::function<FName(APawn*)> Setup;
        uint8_t State;
        uint8_t Physics;
        std::function<FName(APawn*)> Plays; // what channel 0 plays after (None: not checked)
    } Cases[] = {
        {"a standing landing's end", [](APawn* P) { return P->LandAnims[1]; }, PawnStates::Walking,
         PawnPhysics::Walking, nullptr},
        {"a reaction that falls on", [](APawn* P) { return P->ReactAnims[9]; }, PawnStates::InTheAir,
         PawnPhysics::Falling, [](APawn* P) { return P->FallAnim; }},
        {"a drop from a four-limb pipe hang", [](APawn* P) { return P->AnimPipeH4PToFall; },
         PawnStates::InTheAir, PawnPhysics::Falling, [](APawn* P) { return P->FallAnim; }},
        {"a knock-down", [](APawn* P) { return P->KOAnims[1]; }, PawnStates::KO, PawnPhysics::Walking,
         [](APawn* P) { return P->KOAnims[3]; }},
        {"a fence mount", [](APawn* P) { return P->ObstacleAnims[2]; }, PawnStates::OnFence, PawnPhysics::OnFence,
         [](APawn* P) { return P->FenceIdleAnim; }},
        {"a ledge grab", [](APawn* P) { return P->LedgeHangAltAnims[0]; }, PawnStates::HangingOnLedge,
         PawnPhysics::OnLedge, [](APawn* P) { return P->LedgeHangAltAnims[2]; }},
        {"a root-motion move onto a ledge", [](APawn* P) { return P->ActionAnims[4]; }, PawnStates::HangingOnLedge,
         PawnPhysics::OnLedge, [](APawn* P) { return P->LedgeHangAnim; }},
        {"an element move onto a vertical pipe", [](APawn* P) { return P->ActionAnims[8]; }, PawnStates::OnPipeV,
         PawnPhysics::OnPipeV, [](APawn* P) { return P->AnimPipeVIdle; }},
        {"a ladder climb on the hand side", [](APawn* P) { return P->LadderAnims[4]; }, PawnStates::OnLadder,
         PawnPhysics::OnLadder, [](APawn* P) { return P->LadderLoopIdleAnims[1]; }},
        {"a four-limb pipe turning to fire", [](APawn* P) { return P->AnimPipeH4PToFire; },
         PawnStates::OnPipeH4PFire, PawnPhysics::OnPipeH, [](APawn* P) { return P->AnimPipeH4PFireIdle; }},
        {"a pipe back to the hands", [](APawn* P) { return P->AnimPipeH4PToPipeH; }, PawnStates::OnPipeH,
         PawnPhysics::OnPipeH, [](APawn* P) { return P->AnimPipeHIdle; }},
        {"a rail escape onto the belly", [](APawn* P) { return P->RailEscAnims[1]; }, PawnStates::HyperCrouched,
         PawnPhysics::HyperCrouching, nullptr},
        {"an obstacle jump down", [](APawn* P) { return P->ObstacleAnims[0]; }, PawnStates::InTheAir,
         PawnPhysics::Falling, [](APawn* P) { return P->FallAnim; }},
    };
    float Y = -300;
    for (const auto& C : Cases)
    {
        APawn* Pawn = MeshPawn(true, Y += 40);
        FNamedFields::Apply(Pawn);
        // The follow-ups are sequences the mesh has, so that they play.
        Pawn->FallAnim = N(u"Fall");
        Pawn->KOAnims[3] = N(u"Run");
        Pawn->FenceIdleAnim = N(u"Crawl");
        Pawn->LedgeHangAltAnims[2] = N(u"Land");
        Pawn->LedgeHangAnim = N(u"Draw");
        Pawn->AnimPipeVIdle = N(u"Holster");
        Pawn->LadderLoopIdleAnims[1] = N(u"JumpA");
        Pawn->AnimPipeH4PFireIdle = N(u"JumpB");
        Pawn->AnimPipeHIdle = N(u"LandArmed");
        const FName Ended = C.Setup(Pawn);
        PawnSeqAnimEnd(Pawn, Root, 0, Ended);
        EXPECT_EQ(Pawn->PawnState, C.State) << C.What;
        EXPECT_EQ(Pawn->msPhysics.Physics, C.Physics) << C.What;
        if (C.Plays)
        {
            EXPECT_EQ(Playing(Channels(Pawn), 0), C.Plays(Pawn)) << C.What;
        }
    }
}

TEST_F(SequenceEndTest, OnlyTheBaseNodesTwoHandBackSequencesActOnIt)
{
    APawn* Pawn = MeshPawn(true, 0);
    Pawn->BaseNodeAnimA = N(u"HandBackA");
    Pawn->BaseNodeAnimB = N(u"HandBackB");
    Pawn->PawnState = PawnStates::RootMotion;
    const FName Base = Pawn->BaseAnimNode->Name;
    PawnSeqAnimEnd(Pawn, Base, 1, Pawn->BaseNodeAnimA);
    PawnSeqAnimEnd(Pawn, Base, 0, N(u"Walk"));
    PawnSeqAnimEnd(Pawn, N(u"SomeOtherNode"), 0, Pawn->BaseNodeAnimA);
    EXPECT_EQ(Pawn->PawnState, PawnStates::RootMotion) << "another channel, sequence or node does nothing";
    const uint8_t PhysicsBefore = Pawn->msPhysics.Physics;
    PawnSeqAnimEnd(Pawn, Base, 0, Pawn->BaseNodeAnimB);
    EXPECT_EQ(Pawn->PawnState, PawnStates::Walking);
    EXPECT_EQ(Pawn->msPhysics.Physics, PhysicsBefore) << "the physics mode is left alone";
}

TEST_F(SequenceEndTest, IdleGesturesDrawTheirNextSequenceWithinTheirLists)
{
    APawn* Spy = MeshPawn(true, 0);
    APawn* Merc = MeshPawn(false, 100);
    for (APawn* P : {Spy, Merc})
    {
        for (int32_t I = 0; I < 9; ++I)
            P->IdleAnims[I] = N(u"Walk");
        for (int32_t I = 0; I < 5; ++I)
            P->IdleGestureAnims[I] = N(I == 4 ? u"Crawl" : u"Run");
        P->Action381MercAnim = N(u"Base");
    }
    // Whatever the draws, channel 8 plays an idle or a gesture of the lists.
    GRandomStep = 0;
    for (int32_t Round = 0; Round < 50; ++Round)
    {
        PawnSeqAnimEnd(Spy, Root, 8, N(u"Walk"));
        EXPECT_EQ(Playing(Channels(Spy), 8), N(u"Walk"));
        EXPECT_EQ(WeightOf(Channels(Spy), 8), 1.0f);
        PawnSeqAnimEnd(Merc, Root, 8, N(u"Run"));
        const FName Next = Playing(Channels(Merc), 8);
        EXPECT_TRUE(Next == N(u"Run") || Next == N(u"Crawl")) << "round " << Round;
    }
    // With the stop bit an idle's end stops a mercenary's gestures and leaves a spy's alone.
    Spy->GadgetAnimFlags = Merc->GadgetAnimFlags = 0x2;
    Merc->WeaponGripMode = 0;
    PawnSeqAnimEnd(Merc, Root, 8, N(u"Walk"));
    EXPECT_EQ(Merc->WeaponGripMode, 1);
    EXPECT_EQ(WeightOf(Channels(Merc), 8), 0.0f);
    PawnSeqAnimEnd(Spy, Root, 8, N(u"Walk"));
    EXPECT_EQ(WeightOf(Channels(Spy), 8), 1.0f);
}

// The rag doll's physics operations as calls.
class FRecordingRagDoll final : public FRagDollOps
{
public:
    bool HasBody(APawn*) override { return true; }
    void PrepareRagDoll(APawn*) override { Calls.push_back("prepare"); }
    void StartRagDoll(APawn*, int32_t Mode, FName Bone) override
    {
        Calls.push_back("start " + std::to_string(Mode) + " " + (Bone == FName(u"S1_Pelvis") ? "pelvis" : "?"));
    }
    void AddImpulse(APawn*, const FVector& Impulse, bool) override
    {
        Calls.push_back("impulse " + std::to_string(int(Impulse.X)) + " " + std::to_string(int(Impulse.Z)));
    }
    void Wake(APawn*) override { Calls.push_back("wake"); }
    std::vector<std::string> Calls;
};

TEST_F(SequenceEndTest, AKnockDownEndsInTheRagDollThroughThePhysicsOperations)
{
    FRecordingRagDoll Ops;
    SetRagDollOps(&Ops);
    APawn* Pawn = MeshPawn(true, 0);
    Pawn->CoopMoveAnims[4] = N(u"KnockDown");
    Pawn->msPosition.Rotation = FRotator(0, 0, 0);
    PawnSeqAnimEnd(Pawn, Root, 0, Pawn->CoopMoveAnims[4]);
    EXPECT_EQ(Pawn->CurrentAction, 240);
    EXPECT_EQ(Ops.Calls, (std::vector<std::string>{"prepare", "start 2 pelvis", "impulse 30 -15", "wake"}));

    // A zero impulse starts the rag doll without one; without a body nothing happens.
    Ops.Calls.clear();
    StartRagDoll(Pawn, true, FVector());
    EXPECT_EQ(Ops.Calls, (std::vector<std::string>{"prepare", "start 2 pelvis", "wake"}));
    SetRagDollOps(nullptr);
    StartRagDoll(Pawn, true, FVector(1, 0, 0));
    EXPECT_EQ(Ops.Calls.size(), 3u);
}
} // namespace
