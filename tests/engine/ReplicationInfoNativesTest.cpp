// The teams' membership natives, the zone's sky link and the game
// replication info's count-down, on script classes that declare the members
// the natives read.

#include "LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ReplicationInfoNatives.h"
#include "engine/level/Level.h"
#include "object/objects/Property.h"

#include <vector>

using namespace ScriptAsm;

namespace
{
// Looks the member up by name in the actor's own class, then returns a reference straight into the
// actor's memory, so a write through it is what the natives read next. T must match the property's
// element type, because the bytes are reinterpreted without a check.
template <class T>
T& MemberOf(AActor* Actor, const char16_t* Name)
{
    auto* Property = FindNamedProperty(Actor->GetClass(), Name);
    EXPECT_NE(Property, nullptr);
    return *reinterpret_cast<T*>(Property->ElementIn(reinterpret_cast<uint8_t*>(Actor)));
}

// Builds the two script classes once per test. The helpers spawn from them, so SetUp must have run
// before either helper is called.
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
        // The last argument makes APlayerReplicationInfo the parent class. The cast in
        // MakeController depends on that, and it puts Team and TeamID after the inherited native
        // members.
        PlayerInfoClass = MakeActorClass(
            u"TestPlayerInfo", {},
            [](FScriptClassBuilder& B)
            {
                B.Member<UObjectProperty>(u"Team")->ObjectClass = AActor::StaticClass();
                B.Member<UIntProperty>(u"TeamID");
            },
            APlayerReplicationInfo::StaticClass());
    }

    // Pass false for a controller that is given no replication info, the case in which the team
    // natives must refuse.
    AController* MakeController(bool WithInfo)
    {
        auto* Controller = static_cast<AController*>(Spawn(AController::StaticClass()));
        if (WithInfo)
            Controller->PlayerReplicationInfo = static_cast<APlayerReplicationInfo*>(Spawn(PlayerInfoClass));
        return Controller;
    }
    // Sets only TeamIndex. Size is left as spawned, and the tests count on it starting at 0.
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

// Traces Size through joins and leaves: Red goes 1, 1, 2 as A joins twice and B once, then drops
// to 1 when A moves to Blue, which goes from 0 to 1 and back to 0.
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
    // Red's index is 0, so 0 is a real team here and cannot mean "no team"; a controller that has
    // left carries -1 instead.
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
    // The second removal finds A already out, so it returns false and Blue's Size stays at 0
    // instead of falling to -1.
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

// One class serves as both the zone and the sky, so the zone being linked is itself a candidate in
// the search.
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
    // The search alone would end at Second again and give null, so a link to First can only come
    // from the preset.
    MemberOf<AActor*>(Second, u"PresetSkyZone") = First;
    LinkToSkybox(Second);
    EXPECT_EQ(MemberOf<AActor*>(Second, u"SkyZone"), First);
}

// Takes the count first as the authority, 300 - 100 = 200, and then as a client, where the time
// since the values arrived is subtracted as well.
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
    // Starts far above any count reached here, so the earlier-result limit cannot lower the first
    // client reading.
    MemberOf<int32_t>(Info, u"LastRemainingSeconds") = 1000;
    Level->LevelInfoCache = nullptr;
    // The local Info hides the fixture's member of the same name; this-> reaches the one that
    // holds the level's clock.
    this->Info->TimeSeconds = 50.0f;
    NoteReplicatedValuesArrived(Info);
    this->Info->TimeSeconds = 60.0f;
    // 300 - 100 leaves 200, less the 10 seconds from the arrival at 50 to the clock's 60.
    EXPECT_EQ(RemainingSeconds(Info), 190);
    // A new arrival at 55 restarts the wait at zero, so the plain sum would be 200 again. Only the
    // remembered 190 keeps the result from rising.
    this->Info->TimeSeconds = 55.0f;
    NoteReplicatedValuesArrived(Info);
    EXPECT_LE(RemainingSeconds(Info), 190);
}

TEST_F(ReplicationInfoTest, TheDamageNativeCompletesItsOptionalByteFromTheFunctionsParameterLayout)
{
    UFunction* TakeDamage = nullptr;
    UClass* Victim = MakeActorClass(u"TestDamageVictim", {},
                                    [&](FScriptClassBuilder& B)
                                    {
                                        // The index 1287 ties this declaration to the row searched
                                        // for below. The parameter order matters too: HitByte is
                                        // the sixth and Extra the seventh, which gives the shifts
                                        // 5 and 6.
                                        FScriptFunctionBuilder& F = B.NativeFunction(u"TakeDamage", 1287);
                                        F.Param<UIntProperty>(u"Damage");
                                        F.Param<UObjectProperty>(u"EventInstigator")->ObjectClass =
                                            AActor::StaticClass();
                                        F.Param<UFloatProperty>(u"HitX");
                                        F.Param<UObjectProperty>(u"DamageType")->ObjectClass = AActor::StaticClass();
                                        F.Param<UByteProperty>(u"Kind");
                                        F.Optional<UByteProperty>(u"HitByte");
                                        F.Optional<UIntProperty>(u"Extra");
                                        TakeDamage = F.Function;
                                    });
    ASSERT_NE(TakeDamage, nullptr);
    UProperty* HitByte = FindNamedProperty(TakeDamage, u"HitByte");
    UProperty* Extra = FindNamedProperty(TakeDamage, u"Extra");
    ASSERT_NE(HitByte, nullptr);
    // The byte lies behind two pointers: its place is not a count of words.
    ASSERT_GT(HitByte->ValueOffset, 4 * 4);

    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetReplicationInfoNativeRows(Count);
    FNativeFunction Entry = nullptr;
    for (int32_t Index = 0; Index < Count; ++Index)
        if (Rows[Index].NativeIndex == 1287)
            Entry = Rows[Index].Entry;
    ASSERT_NE(Entry, nullptr);

    AActor* Actor = Spawn(Victim);
    // Each optional has two bits at its zero-based parameter index, one in the low half and one in
    // the high half. For HitByte at index 5 they are 0x20 and 0x200000.
    constexpr uint32_t ByteLeftOut = 1u << 5, ByteFlag = 0x10000u << 5;
    constexpr uint32_t ExtraLeftOut = 1u << 6, ExtraFlag = 0x10000u << 6;
    struct FCase
    {
        uint32_t Bits;
        uint8_t ByteAfter;
        uint32_t BitsAfter;
    };
    const FCase Cases[] = {
        // Left out: written as 0, its bit and flag cleared; the next optional untouched.
        {ByteLeftOut | ByteFlag | ExtraLeftOut | ExtraFlag, 0, ExtraLeftOut | ExtraFlag},
        // Given: its value stays, only the flag goes.
        {ByteFlag | ExtraFlag, 0xAB, ExtraFlag},
        {0, 0xAB, 0},
    };
    for (const FCase& Case : Cases)
    {
        // A fresh block for each case, filled with a non-zero pattern so that a written 0 shows up
        // wherever it lands.
        std::vector<uint8_t> Block(size_t(TakeDamage->ParamBlockSize), 0xAB);
        // The native rewrites the bits through the pointer, so it gets a copy and the case keeps
        // its input for the failure message.
        uint32_t Bits = Case.Bits;
        Entry(Actor, Block.data(), nullptr, &Bits);
        EXPECT_EQ(Block[size_t(HitByte->ValueOffset)], Case.ByteAfter) << Case.Bits;
        EXPECT_EQ(Bits, Case.BitsAfter) << Case.Bits;
        // Nothing else of the block is written.
        for (size_t At = 0; At < Block.size(); ++At)
        {
            if (At == size_t(HitByte->ValueOffset))
                continue;
            ASSERT_EQ(Block[At], 0xAB) << At;
        }
        // Extra lies behind HitByte, so the scan above also proves that an omitted Extra was not
        // filled in.
        EXPECT_LT(HitByte->ValueOffset, Extra->ValueOffset);
    }

    // A class without the function: the bits are settled, no block is touched.
    AActor* Plain = Spawn(TeamClass);
    // Non-zero bytes, so a stray default of 0 would be noticed. The team class has no TakeDamage
    // and so offers no layout to place HitByte by.
    uint8_t Untouched[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t Bits = ByteLeftOut | ByteFlag;
    Entry(Plain, Untouched, nullptr, &Bits);
    EXPECT_EQ(Bits, 0u);
    for (uint8_t Byte : Untouched)
        EXPECT_EQ(Byte, 1);
}
