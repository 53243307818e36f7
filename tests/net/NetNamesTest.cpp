// Name values on the game wire: a replicated name property and a name
// parameter of a remote call reach the other side by their network index;
// a name without a listed index travels as its text and arrives only as a
// name the receiver already has; fields of the packages built in code travel
// by their path.

#include "ReplicationTestSupport.h"

#include "core/BitStream.h"
#include "core/SerializeTypes.h"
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

    // Each change travels, and back to None.
    for (const char16_t* Word : {u"Calm", u"Speed", u"Alert"})
    {
        Mood(Actor) = FName(Word);
        EXPECT_TRUE(StepUntil([&] { return Mood(Copy) == FName(Word); }));
    }
    Mood(Actor) = FName();
    EXPECT_TRUE(StepUntil([&] { return Mood(Copy) == FName(); }));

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

TEST_F(NetNamesTest, ANameWithoutAListedIndexTravelsAsTextAndArrivesOnlyAsANameTheReceiverHas)
{
    MakeSides();
    UPackageMapLevel* Map = Server.Net->PackageMap;
    // No package file is listed: every name goes as the one index, then its text.
    ASSERT_EQ(Map->GetNameTotal(), 1);
    for (const char16_t* Word : {u"Walk", u"Speed", u"None"})
    {
        FBitStreamWriter Writer(1024);
        FName Name(Word);
        EXPECT_EQ(Map->StreamName(Writer, Name), 1);
        FBitStreamReader Reader(Writer.GetData(), Writer.GetNumBits());
        FName Read(u"Run");
        Map->StreamName(Reader, Read);
        EXPECT_EQ(Read, FName(Word));
        EXPECT_FALSE(Reader.Error);
    }

    // Text of a name this side does not have arrives as None and adds no name.
    const char16_t* Stranger = u"NameNoSideHasSeen_7731";
    FBitStreamWriter Writer(1024);
    FString Text(Stranger);
    Writer << Text;
    FBitStreamReader Reader(Writer.GetData(), Writer.GetNumBits());
    FName Read(u"Run");
    Map->StreamName(Reader, Read);
    EXPECT_FALSE(Reader.Error);
    EXPECT_EQ(Read, FName());
    EXPECT_TRUE(FName(Stranger, FNAME_Find).IsNone());

    // Text cut short sets the stream's error flag and gives None.
    FBitStreamReader Cut(Writer.GetData(), 20);
    Read = FName(u"Run");
    Map->StreamName(Cut, Read);
    EXPECT_TRUE(Cut.Error);
    EXPECT_EQ(Read, FName());
}

TEST_F(NetNamesTest, ACodeObjectTravelsByItsPathAndOnlyFieldsOfTheCodePackagesResolve)
{
    MakeSides();
    UPackageMapLevel* Map = Server.Net->PackageMap;
    UObject* Property = FindNamedProperty(RepClass, u"Mood");
    ASSERT_NE(Property, nullptr);
    for (UObject* Object : {static_cast<UObject*>(RepClass), Property, static_cast<UObject*>(AActor::StaticClass())})
    {
        EXPECT_EQ(Map->IndexForObject(Object), Map->GetObjectTotal() - 1);
        FBitStreamWriter Writer(2048);
        UObject* Sent = Object;
        EXPECT_EQ(Map->StreamObject(Writer, nullptr, Sent), 1);
        FBitStreamReader Reader(Writer.GetData(), Writer.GetNumBits());
        UObject* Read = nullptr;
        Client.Net->PackageMap->StreamObject(Reader, nullptr, Read);
        EXPECT_EQ(Read, Object);
    }
    // A path that names something outside the code packages, or nothing, resolves to none.
    for (const char16_t* Path : {u"Transient", u"NoSuchPackage.NoSuchClass", u""})
    {
        FBitStreamWriter Writer(2048);
        Writer.WriteBit(false);
        Writer.WriteBoundedInt(uint32_t(Map->GetObjectTotal() - 1), uint32_t(Map->GetObjectTotal()));
        FString Text(Path);
        Writer << Text;
        FBitStreamReader Reader(Writer.GetData(), Writer.GetNumBits());
        UObject* Read = RepClass;
        Map->StreamObject(Reader, nullptr, Read);
        EXPECT_EQ(Read, nullptr);
    }
}
