// A client follows the objective manager of the server over a real
// connection: the hacked totals and the music level the server decides reach
// the client's copy, which then plays the music change itself.

#include "engine/ActorScriptMirror.h"
#include "net/ReplicationTestSupport.h"

#include "game/GameClasses.h"
#include "game/versus/ObjectiveManager.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Property.h"

namespace
{
// The script side of ObjectiveManager as the game's script package declares
// it: the replicated totals and music level, each on its C++ member.
void DeclareManagerScriptMembers()
{
    UClass* Manager = AObjectiveManager::StaticClass();
    const auto* Defaults = static_cast<const AObjectiveManager*>(Manager->GetDefaultObject());
    UClass* Actor = AActor::StaticClass();
    const int32_t Alignment = Actor->GetStructAlignment(1);
    FMirrorBuilder Builder(Manager, (Actor->GetValueBlockSize() + Alignment - 1) / Alignment * Alignment);
    Builder.Float(u"fTotalHackingPercent", NativeMemberOffset(Defaults, &AObjectiveManager::fTotalHackingPercent))
        ->PropFlags |= PropReplicated;
    Builder
        .Float(u"fTotalHackingPercentNeeded",
               NativeMemberOffset(Defaults, &AObjectiveManager::fTotalHackingPercentNeeded))
        ->PropFlags |= PropReplicated;
    Builder.Int(u"iCurrentMusic", NativeMemberOffset(Defaults, &AObjectiveManager::iCurrentMusic))->PropFlags |=
        PropReplicated;
    Builder.Finish();
    RelinkActorClassChains();
}

class ObjectiveManagerFollowTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetSpecificNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        DeclareManagerScriptMembers();
        auto* Defaults = static_cast<AActor*>(AOM_Recovery::StaticClass()->GetDefaultObject());
        Defaults->msNetwork.Role = ROLE_Authority;
        Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Defaults->msNetwork.NetUpdateRate = 100.0f;
    }
};

TEST_F(ObjectiveManagerFollowTest, TheHackedTotalsAndTheMusicLevelReachTheClient)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    auto* Manager = static_cast<AOM_Recovery*>(
        Server.Level->SpawnActorOfClass(AOM_Recovery::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Manager, nullptr);
    AOM_Recovery* Copy = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (Copy = static_cast<AOM_Recovery*>(ClientCopy(Manager))) != nullptr; }));
    EXPECT_LT(Copy->msNetwork.Role, ROLE_Authority);

    Manager->fTotalHackingPercentNeeded = 300.0f;
    Manager->fTotalHackingPercent = 120.0f;
    ASSERT_TRUE(StepUntil([&] { return Copy->fTotalHackingPercent == 120.0f; }));
    EXPECT_FLOAT_EQ(Copy->fTotalHackingPercentNeeded, 300.0f);

    // The server decided a level: the client's copy plays it on its tick.
    Manager->iCurrentMusic = 1;
    ASSERT_TRUE(StepUntil([&] { return Copy->iCurrentMusic == 1; }));
    EXPECT_EQ(Copy->PreviousMusic, -1);
    Copy->MusicTick(0.1f);
    EXPECT_EQ(Copy->PreviousMusic, 1);
    EXPECT_EQ(Copy->iCurrentMusic, 1); // a copy never decides
    Manager->iCurrentMusic = -1;
    ASSERT_TRUE(StepUntil([&] { return Copy->iCurrentMusic == -1; }));
}
} // namespace
