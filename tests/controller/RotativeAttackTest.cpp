// The mercenary's rotative attack strikes the pawn it bumps into while the
// first 80 % of its sequence plays (and nothing after, nor while another
// sequence plays); its end keeps the time for the delay before the next
// attack and returns the mercenary to his walk, decided where he is driven.

#include "ControllerTestSupport.h"

#include "../mesh_anim/skeletal/SkeletalFixture.h"
#include "controller/core/StateMachine.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/NativeClassTable.h"
#include "pawn/core/PawnMesh.h"
#include "render_base/RenderBaseClasses.h"

#include <gtest/gtest.h>

namespace
{
class RotativeAttackTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetRenderBaseNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        Rows = GetMeshAnimNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        ProcessPendingRegistrations();
        Mesh = MakeTestSkeletalMesh();
        Mesh->DefaultAnimation = MakeTestAnimation(Mesh->Skeleton);
        InstallMeshServices();
    }
    void TearDown() override
    {
        UninstallMeshServices();
        ControllerTest::TearDown();
    }

    // A mercenary drawing the test mesh in his attack, Sequence on channel 0
    // at Position; the attack's sequence is "Walk".
    APawn* Attacker(FName Sequence, float Position, float Y = 0.0f)
    {
        APawn* Merc = SpawnPlayer(false, 0.0f, Y);
        Merc->SetDrawType(DT_Mesh);
        Merc->SetMesh(Mesh);
        Merc->msDisplay.DrawScale = 1.0f;
        Merc->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Merc->RecoverAnims[0] = FName(u"Walk");
        PlayerOf(Merc)->EnterStateAtLabel(FName(u"MercRotativeAttack"), FName(), 0);
        if (FAnimChannels* Channels = PawnChannels(Merc))
        {
            Channels->PlayOnChannel(0, Sequence, 0, 0.0f, 1.0f, 0.0f, FName());
            if (FAnimChannel* Channel = Channels->GetChannel(0))
            {
                Channel->SetPosition(Position);
                Channel->Weight = 1.0f;
            }
        }
        return Merc;
    }

    USkeletalMesh* Mesh = nullptr;
};
} // namespace

TEST_F(RotativeAttackTest, ABumpedPawnIsStruckOnlyWhileTheFirstEightyPercentOfTheAttackPlays)
{
    struct FCase
    {
        const char16_t* Sequence;
        float Position;
        bool bStrikes;
    };
    const FCase Cases[] = {
        {u"Walk", 0.1f, true},
        {u"Walk", 0.75f, true},
        {u"Walk", 0.85f, false},
        {u"Idle", 0.1f, false},
    };
    float Y = 0.0f;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Position);
        APawn* Merc = Attacker(FName(Case.Sequence), Case.Position, Y += 400.0f);
        ASSERT_NE(PawnChannels(Merc), nullptr);
        ASSERT_NEAR(PawnChannels(Merc)->ChannelPosition(0), Case.Position, 0.02f);
        APawn* Victim = SpawnPlayer(false, 60.0f, Y);
        FStateEventArgs Bump;
        Bump.Other = Victim;
        RaiseStateEvent(PlayerOf(Merc), EStateEvent::NotifyBump, Bump);
        EXPECT_EQ(PlayerOf(Victim)->LastStriker == Merc, Case.bStrikes);
    }
}

TEST_F(RotativeAttackTest, TheAttacksEndKeepsItsTimeAndWalksAgainWhereTheMercenaryIsDriven)
{
    APawn* Merc = Attacker(FName(u"Walk"), 0.5f);
    APlayerController* P = PlayerOf(Merc);
    FStateEventArgs End;
    End.SeqName = FName(u"Walk");
    // The server's copy of a client's mercenary leaves the end to the client.
    P->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    RaiseStateEvent(P, EStateEvent::CtrlSeqAnimEnd, End);
    EXPECT_EQ(StateOf(Merc), FName(u"MercRotativeAttack"));
    P->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    End.SeqName = FName(u"Idle");
    RaiseStateEvent(P, EStateEvent::CtrlSeqAnimEnd, End);
    EXPECT_EQ(StateOf(Merc), FName(u"MercRotativeAttack")) << "another sequence's end";
    Tick(0.5f);
    End.SeqName = FName(u"Walk");
    RaiseStateEvent(P, EStateEvent::CtrlSeqAnimEnd, End);
    EXPECT_EQ(StateOf(Merc), FName(u"MercWalking"));
    EXPECT_FLOAT_EQ(P->RotativeAttackTime, Level->GetLevelInfoActor()->TimeSeconds);
}
