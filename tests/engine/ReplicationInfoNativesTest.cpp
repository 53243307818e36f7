// The teams' membership natives, the zone's sky link and the game
// replication info's count-down, on script classes that declare the members
// the natives read.

#include "LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ReplicationInfoNatives.h"
#include "engine/level/Level.h"
#include "object/objects/Property.h"

using namespace ScriptAsm;

namespace
{
template <class T>
T& MemberOf(AActor* Actor, const char16_t* Name)
{
    auto* Property = FindNamedProperty(Actor->GetClass(), Name);
    EXPECT_NE(Property, nullptr);
    return *reinterpret_cast<T*>(Property->ElementIn(reinterpret_cast<uint8_t*>(Actor)));
}

class ReplicationInfoTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        TeamClass = MakeActorClass(u"TestTeam", {},
                                   [](FScriptClassBuilder& B)
                                   {
                                       B.Member<UIntProperty>(u"Size");
                                       B.Member<UIntProperty>(u"TeamIndex");
                                   });
        PlayerInfoClass = MakeActorClass(
            u"TestPlayerInfo", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UObjectProperty>(u"Team")->ObjectClass = AActor::StaticClass();
                B.Member<UIntProperty>(u"TeamID");
            },
            APlayerReplicationInfo::StaticClass());
    }

    AController* MakeController(bool WithInfo)
    {
        auto* Controller = static_cast<AController*>(Spawn(AController::StaticClass()));
        if (WithInfo)
            Controller->PlayerReplicationInfo = static_cast<APlayerReplicationInfo*>(Spawn(PlayerInfoClass));
        return Controller;
    }
    AActor* MakeTeam(int32_t Index)
    {
        AActor* Team = Spawn(TeamClass);
        MemberOf<int32_t>(Team, u"TeamIndex") = Index;
        return Team;
    }

    UClass* TeamClass = nullptr;
    UClass* PlayerInfoClass = nullptr;
};
} // namespace

TEST_F(ReplicationInfoTest, TeamMembershipCountsEachControllerOnceAndOnlyMembersLeave)
{
    AActor* Red = MakeTeam(0);
    AActor* Blue = MakeTeam(1);
    AController* A = MakeController(true);
    AController* B = MakeController(true);
    // The script members lie past the native record.
    ASSERT_GE(FindNamedProperty(PlayerInfoClass, u"Team")->ValueOffset, int32_t(sizeof(APlayerReplicationInfo)));

    EXPECT_TRUE(AddToTeam(Red, A));
    EXPECT_TRUE(AddToTeam(Red, A)); // again: still one member
    EXPECT_TRUE(AddToTeam(Red, B));
    EXPECT_EQ(MemberOf<int32_t>(Red, u"Size"), 2);
    EXPECT_EQ(MemberOf<AActor*>(A->PlayerReplicationInfo, u"Team"), Red);
    EXPECT_EQ(MemberOf<int32_t>(A->PlayerReplicationInfo, u"TeamID"), 0);

    // Leaving a team one is not in changes nothing.
    EXPECT_FALSE(RemoveFromTeam(Blue, A));
    EXPECT_EQ(MemberOf<int32_t>(Blue, u"Size"), 0);
    EXPECT_EQ(MemberOf<AActor*>(A->PlayerReplicationInfo, u"Team"), Red);

    // Joining another team leaves the first.
    EXPECT_TRUE(AddToTeam(Blue, A));
    EXPECT_EQ(MemberOf<int32_t>(Red, u"Size"), 1);
    EXPECT_EQ(MemberOf<int32_t>(Blue, u"Size"), 1);
    EXPECT_EQ(MemberOf<int32_t>(A->PlayerReplicationInfo, u"TeamID"), 1);

    EXPECT_TRUE(RemoveFromTeam(Blue, A));
    EXPECT_FALSE(RemoveFromTeam(Blue, A));
    EXPECT_EQ(MemberOf<int32_t>(Blue, u"Size"), 0);
    EXPECT_EQ(MemberOf<AActor*>(A->PlayerReplicationInfo, u"Team"), nullptr);
    EXPECT_EQ(MemberOf<int32_t>(A->PlayerReplicationInfo, u"TeamID"), -1);
}

TEST_F(ReplicationInfoTest, AControllerWithoutPlayerReplicationInfoOrNoControllerChangesNothing)
{
    AActor* Red = MakeTeam(0);
    AController* Bare = MakeController(false);
    EXPECT_FALSE(AddToTeam(Red, Bare));
    EXPECT_FALSE(AddToTeam(Red, nullptr));
    EXPECT_FALSE(RemoveFromTeam(Red, Bare));
    EXPECT_FALSE(RemoveFromTeam(Red, nullptr));
    EXPECT_EQ(MemberOf<int32_t>(Red, u"Size"), 0);
}

TEST_F(ReplicationInfoTest, AZoneLinksToItsPresetSkyOrTheLastSkyZoneAndNeverToItself)
{
    UClass* SkyClass = MakeActorClass(u"SkyZoneInfo", {},
                                      [](FScriptClassBuilder& B)
                                      {
                                          B.Member<UObjectProperty>(u"SkyZone")->ObjectClass = AActor::StaticClass();
                                          B.Member<UObjectProperty>(u"PresetSkyZone")->ObjectClass =
                                              AActor::StaticClass();
                                      });
    AActor* First = Spawn(SkyClass);
    AActor* Second = Spawn(SkyClass);
    LinkToSkybox(First);
    EXPECT_EQ(MemberOf<AActor*>(First, u"SkyZone"), Second);
    LinkToSkybox(Second); // the last one found is itself
    EXPECT_EQ(MemberOf<AActor*>(Second, u"SkyZone"), nullptr);
    MemberOf<AActor*>(Second, u"PresetSkyZone") = First;
    LinkToSkybox(Second);
    EXPECT_EQ(MemberOf<AActor*>(Second, u"SkyZone"), First);
}

TEST_F(ReplicationInfoTest, AClientsRemainingSecondsNeverGrowBetweenCalls)
{
    UClass* InfoClass = MakeActorClass(u"TestGameInfoReplication", {},
                                       [](FScriptClassBuilder& B)
                                       {
                                           B.Member<UIntProperty>(u"GameTime");
                                           B.Member<UFloatProperty>(u"ElapsedTime");
                                           B.Member<UFloatProperty>(u"ValuesArrivedTime");
                                           B.Member<UIntProperty>(u"LastRemainingSeconds");
                                       });
    AActor* Info = Spawn(InfoClass);
    MemberOf<int32_t>(Info, u"GameTime") = 300;
    MemberOf<float>(Info, u"ElapsedTime") = 100.0f;
    EXPECT_EQ(RemainingSeconds(Info), 200); // the authority's own count

    Info->msNetwork.Role = ROLE_SimulatedProxy;
    MemberOf<int32_t>(Info, u"LastRemainingSeconds") = 1000;
    Level->LevelInfoCache = nullptr;
    this->Info->TimeSeconds = 50.0f;
    NoteReplicatedValuesArrived(Info);
    this->Info->TimeSeconds = 60.0f;
    EXPECT_EQ(RemainingSeconds(Info), 190);
    this->Info->TimeSeconds = 55.0f;
    NoteReplicatedValuesArrived(Info);
    EXPECT_LE(RemainingSeconds(Info), 190);
}
