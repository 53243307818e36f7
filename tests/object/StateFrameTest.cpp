// State frames and the object part of the stream format.

#include "object/objects/StateFrame.h"
#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <algorithm>
#include <cstring>

namespace
{
// Gives each test a package and one object without a state frame. MakeState adds states to the
// object's class, and RoundTrip copies contents from one object to another through a byte array.
class StateFrameTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        Package = FindOrMakePackage(nullptr, FName(u"StatePkg"));
        Object = UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(u"Stateful"), 0);
    }
    UState* MakeState(const char16_t* Name, UState* Parent = nullptr)
    {
        UState* State = static_cast<UState*>(
            UObject::MakeObject(UState::StaticClass(), UTestSubObject::StaticClass(), FName(Name), 0));
        // BaseField is the link that state lookups follow from a state to its parent; null makes a
        // state without a parent.
        State->BaseField = Parent;
        return State;
    }
    bool RoundTrip(UObject* From, UObject* To)
    {
        TArray<uint8_t> Bytes;
        FTestStream Writer(Bytes, false);
        From->SerializeContents(Writer);
        FTestStream Reader(Bytes, true);
        To->SerializeContents(Reader);
        // Checking the position as well as the error catches a reader that stops early and leaves
        // written bytes behind.
        return Reader.Error == 0 && Reader.Position == Bytes.Num();
    }

    UPackage* Package = nullptr;
    UObject* Object = nullptr;
};
} // namespace

TEST_F(StateFrameTest, NewFramesStartInTheClassWithEveryProbeLetThrough)
{
    // Before a frame exists the answer is false, even for the name of the object's own class.
    EXPECT_FALSE(Object->IsInStateNamed(FName(u"TestSubObject")));
    ObjectStateFrame* Frame = Object->CreateStateFrame();
    ASSERT_NE(Frame, nullptr);
    EXPECT_EQ(Object->StateFrame, Frame);
    EXPECT_TRUE(Object->HasAnyFlags(OF_HasStateFrame));
    EXPECT_EQ(Frame->CodeOwner, UTestSubObject::StaticClass());
    EXPECT_EQ(Frame->CurrentState, UTestSubObject::StaticClass());
    EXPECT_EQ(Frame->Self, Object);
    EXPECT_EQ(Frame->CodePos, nullptr);
    EXPECT_EQ(Frame->LocalsBlock, nullptr);
    // All 64 bits are set.
    EXPECT_EQ(Frame->ActiveProbeBits, ~0ull);
    EXPECT_EQ(Frame->PendingLatentNative, 0);
    // In no state, the class chain answers.
    EXPECT_TRUE(Object->IsInStateNamed(FName(u"TestSubObject")));
    EXPECT_TRUE(Object->IsInStateNamed(FName(151))); // "Object"
    EXPECT_FALSE(Object->IsInStateNamed(FName(u"Elsewhere")));

    // A second frame replaces the first (the sanitizer sees any leak).
    Object->CreateStateFrame();
    // The frame is fetched again because the earlier pointer belongs to the frame that was just
    // replaced.
    Frame = Object->StateFrame;
    // Nothing is checked after these two calls; they just have to return.
    Frame->Report(1, u"ignored");
    Frame->ReportFormatted(0, u"%s %i", u"ignored", 3);
}

TEST_F(StateFrameTest, DerivedStatesAnswerForTheirParents)
{
    UState* Alert = MakeState(u"Alert");
    UState* Hunting = MakeState(u"Hunting", Alert);
    Object->CreateStateFrame()->CurrentState = Hunting;
    EXPECT_TRUE(Object->IsInStateNamed(FName(u"Hunting")));
    EXPECT_TRUE(Object->IsInStateNamed(FName(u"Alert")));
    // Once the object is in a real state, the search follows the parent states and does not go on
    // to the class, although the class is the outer of both states.
    EXPECT_FALSE(Object->IsInStateNamed(FName(u"TestSubObject")));
}

TEST_F(StateFrameTest, FramesTravelWithTheirObject)
{
    UState* Patrol = MakeState(u"Patrol");
    const uint8_t Code[] = {11, 11, 11, 11};
    // The base-class Add takes a count and an element size, so this makes room for four bytes,
    // which memcpy then fills.
    Patrol->Bytecode.FSArray::Add(int32_t(sizeof(Code)), 1);
    std::memcpy(Patrol->Bytecode.GetData(), Code, sizeof(Code));
    ObjectStateFrame* Frame = Object->CreateStateFrame();
    Frame->CodeOwner = Patrol;
    Frame->CurrentState = Patrol;
    // Two bytes into the code. The position must come back as the same place in Patrol's code,
    // since both objects refer to the same state.
    Frame->CodePos = Patrol->Bytecode.GetData() + 2;
    Frame->ActiveProbeBits = 0x123456789ABCull;
    Frame->PendingLatentNative = 77;

    // Object got OF_HasStateFrame from CreateStateFrame, and Copy is given it here, so writer and
    // reader agree that frame data is in the stream. For the same reason the flag is cleared below
    // before Plain's bytes are read.
    UObject* Copy = UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(u"Copy"), OF_HasStateFrame);
    ASSERT_TRUE(RoundTrip(Object, Copy));
    ASSERT_NE(Copy->StateFrame, nullptr);
    EXPECT_EQ(Copy->StateFrame->CodeOwner, Patrol);
    EXPECT_EQ(Copy->StateFrame->CurrentState, Patrol);
    EXPECT_EQ(Copy->StateFrame->CodePos, Patrol->Bytecode.GetData() + 2);
    EXPECT_EQ(Copy->StateFrame->ActiveProbeBits, 0x123456789ABCull);
    EXPECT_EQ(Copy->StateFrame->PendingLatentNative, 77);
    // Self must be the object that was read into, not the one that was written.
    EXPECT_EQ(Copy->StateFrame->Self, Copy);

    // No code: -1 on the way out, no code on the way in.
    Frame->CodePos = nullptr;
    ASSERT_TRUE(RoundTrip(Object, Copy));
    EXPECT_EQ(Copy->StateFrame->CodePos, nullptr);

    // An object streamed without the flag loses its frame.
    UObject* Plain = UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(u"Plain"), 0);
    Copy->ClearFlags(OF_HasStateFrame);
    ASSERT_TRUE(RoundTrip(Plain, Copy));
    EXPECT_EQ(Copy->StateFrame, nullptr);
    EXPECT_FALSE(Copy->HasAnyFlags(OF_HasStateFrame));
}

TEST_F(StateFrameTest, CodePositionsOutsideTheCodeAreRefused)
{
    UState* Short = MakeState(u"Short");
    const uint8_t Code[] = {11};
    // With one byte of code, an offset of 5 cannot be valid, while the offset 0 written here is.
    Short->Bytecode.FSArray::Add(1, 1);
    std::memcpy(Short->Bytecode.GetData(), Code, 1);
    ObjectStateFrame* Frame = Object->CreateStateFrame();
    Frame->CodeOwner = Short;
    Frame->CodePos = Short->Bytecode.GetData();
    TArray<uint8_t> Bytes;
    FTestStream Writer(Bytes, false);
    Object->SerializeContents(Writer);
    // The position is the last byte written before the tagged values' terminator.
    ASSERT_EQ(Bytes[Bytes.Num() - 2], 0);
    // Damages the position alone, so the rest of the stream still reads as before.
    Bytes[Bytes.Num() - 2] = 5; // beyond the one byte of code

    UObject* Copy = UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(u"Bad"), OF_HasStateFrame);
    FTestStream Reader(Bytes, true);
    Copy->SerializeContents(Reader);
    EXPECT_EQ(Reader.Error, 1);
    // The frame itself exists after the error; just its code position is empty.
    EXPECT_EQ(Copy->StateFrame->CodePos, nullptr);
}

TEST_F(StateFrameTest, ReferenceWalksSeeTheHeaderAndTheValues)
{
    UTestObject* Holder =
        static_cast<UTestObject*>(UObject::MakeObject(UTestObject::StaticClass(), Package, FName(u"Walked"), 0));
    // The collector is passed in place of a byte stream and gathers the object references that the
    // walk meets, so the references set here must turn up in its list.
    Holder->ObjectRef = Object;
    Holder->StructValue.Ref = Package;
    FReferenceCollector Collector;
    Holder->SerializeContents(Collector);
    auto Seen = [&](UObject* Target) {
        return std::find(Collector.References.begin(), Collector.References.end(), Target) !=
               Collector.References.end();
    };
    EXPECT_TRUE(Seen(Package));                    // the outer (and the struct member)
    EXPECT_TRUE(Seen(UTestObject::StaticClass())); // the class
    EXPECT_TRUE(Seen(Object));                     // a property value
    EXPECT_TRUE(Holder->HasAnyFlags(OF_BaseSerializeReached));

    // A class's defaults are walked as well.
    FReferenceCollector ClassCollector;
    // Walks the class object itself this time, and expects the root class among what it refers to.
    UTestObject::StaticClass()->SerializeContents(ClassCollector);
    EXPECT_NE(std::find(ClassCollector.References.begin(), ClassCollector.References.end(), UObject::StaticClass()),
              ClassCollector.References.end());
}
