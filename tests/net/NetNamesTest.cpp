// Name values on the game wire: a replicated name property and a name
// parameter of a remote call reach the other side by their network index;
// a name neither side numbers arrives as None; reading any bits gives a
// numbered name or None.

#include "ReplicationTestSupport.h"

#include "core/BitStream.h"
#include "net/NetConnection.h"
#include "net/PackageMapLevel.h"

namespace
{
class NetNamesTest : public ReplicationTest
{
};
} // namespace

TEST_F(NetNamesTest, AReplicatedNamePropertyArrivesAndFollowsItsChanges)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* Actor = SpawnRep();
    Mood(Actor) = FName(u"Walk");
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Actor) && Mood(ClientCopy(Actor)) == FName(u"Walk"); }));
    AActor* Copy = ClientCopy(Actor);

    // Each change travels: a name of the enumeration, a name of a class's
    // field (the class package numbers both), and back to None.
    for (const char16_t* Word : {u"Calm", u"Speed", u"Alert"})
    {
        Mood(Actor) = FName(Word);
        EXPECT_TRUE(StepUntil([&] { return Mood(Copy) == FName(Word); }));
    }
    Mood(Actor) = FName();
    EXPECT_TRUE(StepUntil([&] { return Mood(Copy) == FName(); }));

    // A name the packages do not hold cannot be numbered: it arrives as None
    // and the values around it still arrive.
    Mood(Actor) = FName(u"Run");
    ASSERT_TRUE(StepUntil([&] { return Mood(Copy) == FName(u"Run"); }));
    Mood(Actor) = FName(u"NoPackageHoldsThisWord", FNAME_Add);
    Health(Actor) = 77;
    ASSERT_TRUE(StepUntil([&] { return Health(Copy) == 77; }));
    EXPECT_EQ(Mood(Copy), FName());
    EXPECT_NE(ClientToServer()->State, USOCK_Closed);
}

TEST_F(NetNamesTest, ANameParameterOfARemoteCallArrives)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    AActor* Actor = SpawnRep(FVector(), ServerPlayer);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Actor) != nullptr; }));
    for (const char16_t* Word : {u"Alert", u"Walk"})
    {
        FName Value(Word);
        CallRemoteWith(Server, Actor, u"ClientMood", &Value, sizeof(Value));
    }
    ASSERT_TRUE(StepUntil([&] { return RunCalls().size() == 2; }));
    EXPECT_EQ(RunCalls()[0].Actor, ClientCopy(Actor));
    EXPECT_EQ(RunCalls()[0].Name, FName(u"Alert"));
    EXPECT_EQ(RunCalls()[1].Name, FName(u"Walk"));
}

TEST_F(NetNamesTest, TheLevelMapNumbersListedThenCodeNamesAndReadsEveryIndexWithinItsBound)
{
    MakeSides();
    UPackageMapLevel* Map = Server.Net->PackageMap;
    const int32_t Total = Map->GetNameTotal();
    ASSERT_GT(Total, 4);

    // Every code name round-trips, and the write reports that it had an index.
    for (const char16_t* Word : {u"Walk", u"Run", u"Calm", u"Alert", u"Health", u"ENetWords"})
    {
        FBitStreamWriter Writer(64);
        FName Name(Word);
        EXPECT_EQ(Map->StreamName(Writer, Name), 1);
        FBitStreamReader Reader(Writer.GetData(), Writer.GetNumBits());
        FName Read;
        Map->StreamName(Reader, Read);
        EXPECT_EQ(Read, FName(Word));
        EXPECT_FALSE(Reader.Error);
    }
    // A name without a number writes the value past the last name.
    FBitStreamWriter Writer(64);
    FName Unknown(u"NotNumberedAnywhere", FNAME_Add);
    EXPECT_EQ(Map->StreamName(Writer, Unknown), 0);
    FBitStreamReader Reader(Writer.GetData(), Writer.GetNumBits());
    FName Read(u"Walk");
    Map->StreamName(Reader, Read);
    EXPECT_EQ(Read, FName());

    // Any bits read give a name of the list or None, never a read outside it;
    // a stream that ends inside the index sets its error flag.
    for (uint32_t Bits : {0u, 1u, 0x5555u, 0xFFFFu, 0xFFFFFFFFu})
    {
        FBitStreamReader Any(reinterpret_cast<const uint8_t*>(&Bits), 32);
        FName Name;
        Map->StreamName(Any, Name);
        EXPECT_FALSE(Any.Error);
    }
    uint8_t Short = 0xFF;
    FBitStreamReader Cut(&Short, 1);
    FName Name;
    Map->StreamName(Cut, Name);
    EXPECT_TRUE(Cut.Error);
    EXPECT_EQ(Name, FName());
}
