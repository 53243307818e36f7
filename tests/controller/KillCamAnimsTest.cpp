// The kill cam's poses: the pose of a pawn of the kill (its animation
// channels, slot by slot) is kept in the view of the controller's record,
// and a puppet drawing the same mesh takes it back, each sequence on its
// slot from the kept position with the kept weight.

#include "../pawn/SkeletalPawnFixture.h"

#include "controller/player/KillCamScene.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/KillCamActor.h"
#include "engine/actor/KillCamInfos.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"

#include <gtest/gtest.h>

namespace
{
class KillCamAnimsTest : public SkeletalPawnTest
{
protected:
    FAnimChannels* ChannelsOf(AActor* Actor)
    {
        auto* Instance = Cast<USkeletalMeshInstance>(GEngineServices.Meshes->GetSkeletalInstance(Actor));
        return Instance ? Instance->RootNode : nullptr;
    }
};
} // namespace

TEST_F(KillCamAnimsTest, APawnsPoseIsKeptSlotBySlotAndAPuppetTakesItBack)
{
    APawn* Victim = MeshPawn(0.0f, 0.0f);
    ASSERT_NE(Victim, nullptr);
    FAnimChannels* Channels = ChannelsOf(Victim);
    ASSERT_NE(Channels, nullptr);
    const FName Walk(u"Walk"), Idle(u"Idle");
    Channels->PlayOnChannel(0, Walk, 0, 0.0f, 1.0f, 0.0f, FName());
    Channels->PlayOnChannel(2, Idle, 0, 0.0f, 0.5f, 0.0f, FName());
    ASSERT_NE(Channels->GetChannel(0), nullptr);
    ASSERT_NE(Channels->GetChannel(2), nullptr);
    Channels->GetChannel(0)->SetPosition(0.4f);
    Channels->GetChannel(2)->Weight = 0.25f;

    auto* Controller = Cast<AController>(Spawn(AController::StaticClass()));
    ASSERT_NE(Controller, nullptr);
    // A stale entry from an earlier kill goes.
    Controller->LastKillCamInfos.KillerView.Anims.AddItem(FKillCamAnim{});
    KillCamScene::CaptureAnims(Controller, Victim, true);
    KillCamScene::CaptureAnims(Controller, Victim, false);
    KillCamScene::CaptureAnims(Controller, nullptr, false); // no pawn: the view stays
    const TArray<FKillCamAnim>& Kept = Controller->LastKillCamInfos.Victim.Anims;
    ASSERT_EQ(Kept.Num(), Channels->Channels.Num());
    ASSERT_GE(Kept.Num(), 3);
    EXPECT_EQ(Kept[0].Sequence, Walk);
    EXPECT_NEAR(Kept[0].Position, 0.4f, 1e-4f);
    EXPECT_EQ(Kept[1].Sequence, Channels->GetChannel(1) ? Channels->GetChannel(1)->GetSequenceName() : FName())
        << "every slot keeps its place";
    EXPECT_EQ(Kept[2].Sequence, Idle);
    EXPECT_NEAR(Kept[2].Rate, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(Kept[2].Weight, 0.25f);
    EXPECT_EQ(Controller->LastKillCamInfos.KillerView.Anims.Num(), Kept.Num()) << "the killer's view was refilled";

    // A puppet drawing the mesh stands as the pawn stood.
    auto* Puppet = Cast<AKillCamActor>(Spawn(AKillCamActor::StaticClass()));
    ASSERT_NE(Puppet, nullptr);
    Puppet->SetDrawType(DT_Mesh);
    Puppet->SetMesh(Mesh);
    KillCamScene::Pose(Puppet, Controller->LastKillCamInfos.Victim);
    FAnimChannels* Posed = ChannelsOf(Puppet);
    ASSERT_NE(Posed, nullptr);
    ASSERT_NE(Posed->GetChannel(0), nullptr);
    ASSERT_NE(Posed->GetChannel(2), nullptr);
    EXPECT_EQ(Posed->GetChannel(0)->GetSequenceName(), Walk);
    EXPECT_NEAR(Posed->GetChannel(0)->GetPosition(), 0.4f, 1e-4f);
    EXPECT_EQ(Posed->GetChannel(2)->GetSequenceName(), Idle);
    EXPECT_FLOAT_EQ(Posed->GetChannel(2)->Weight, 0.25f);

    // An actor without a skeletal mesh keeps nothing and is posed by nothing.
    auto* Plain = Cast<APawn>(Spawn(APawn::StaticClass()));
    ASSERT_NE(Plain, nullptr);
    KillCamScene::CaptureAnims(Controller, Plain, false);
    EXPECT_EQ(Controller->LastKillCamInfos.Victim.Anims.Num(), 0);
}
