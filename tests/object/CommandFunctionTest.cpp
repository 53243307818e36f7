// Console command functions: found by name on the object's state and class,
// parameters read from the command line, the executor as first parameter.

#include "TextTestClasses.h"

#include "core/LogOutput.h"
#include "object/objects/Package.h"
#include "object/objects/StateFrame.h"
#include "object/script/ScriptVM.h"

namespace
{
class CommandFunctionTest : public TextSystemTest
{
protected:
    void SetUp() override
    {
        TextSystemTest::SetUp();
        ScriptsEnabled = 1;
        Package = FindOrMakePackage(nullptr, FName(u"CmdPkg"));
        Sample = Make<UTextSample>(u"Target");
        Player = Make<UTextSample>(u"Player");
        Part = Make<UTextPart>(u"Gear");
        Spare = Make<UTextPart>(u"Spare");
    }
    template <class T>
    T* Make(const char16_t* Name)
    {
        return static_cast<T*>(UObject::MakeObject(T::StaticClass(), Package, FName(Name), 0));
    }
    std::vector<FRecordedCall>& Calls() { return UTextSample::Calls(); }

    UPackage* Package = nullptr;
    UTextSample* Sample = nullptr;
    UTextSample* Player = nullptr;
    UTextPart* Part = nullptr;
    UTextPart* Spare = nullptr;
    FStringLogOutput Output;
};
} // namespace

TEST_F(CommandFunctionTest, ParametersComeFromTheRestOfTheLine)
{
    // The executor fills a first parameter of its class without any text.
    EXPECT_EQ(Sample->ExecCommandFunction(u"Greet 5 hello there", Output, Player), 1);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].Function, u"Greet");
    EXPECT_EQ(Calls()[0].Who, Player);
    EXPECT_EQ(Calls()[0].Count, 5);
    EXPECT_EQ(Calls()[0].Message, u"hello there"); // a string takes the rest of the line
    EXPECT_EQ(Calls()[0].OptionalBits, 0x10000u << 2);

    // Without an executor the first parameter is read like the others.
    EXPECT_EQ(Sample->ExecCommandFunction(u"  greet Player ; a comment\n 7", Output, nullptr), 1);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].Who, Player);
    EXPECT_EQ(Calls()[1].Count, 7);
    EXPECT_EQ(Calls()[1].Message, u"");

    // An executor of another class does not fit the first parameter.
    EXPECT_EQ(Sample->ExecCommandFunction(u"Poke Gear Spare 9", Output, Player), 1);
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Calls()[2].Who, Part);
    EXPECT_EQ(Calls()[2].Extra, Spare);
    EXPECT_EQ(Calls()[2].Count, 9);
    EXPECT_TRUE(Output.Collected.IsEmpty());
    EXPECT_TRUE(Feedback.Messages.empty());
}

TEST_F(CommandFunctionTest, AMissingOptionalParameterEndsTheReadingQuietly)
{
    EXPECT_EQ(Sample->ExecCommandFunction(u"Poke Gear", Output, nullptr), 1);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].Who, Part);
    EXPECT_EQ(Calls()[0].Extra, nullptr);
    EXPECT_EQ(Calls()[0].Count, 0); // never read: stays zero, even though it is a number
    EXPECT_EQ(Calls()[0].OptionalBits, (0x10000u << 1) | (0x10000u << 2));
    EXPECT_TRUE(Output.Collected.IsEmpty());
    EXPECT_TRUE(Feedback.Messages.empty());
}

TEST_F(CommandFunctionTest, ABadParameterIsReportedTwiceAndNothingIsCalled)
{
    EXPECT_EQ(Sample->ExecCommandFunction(u"Poke Nothing", Output, Player), 1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Output.Collected == u"'Poke': Bad or missing property 'Part'");
    ASSERT_FALSE(Feedback.Messages.empty());
    EXPECT_EQ(Feedback.Messages.back().Text, u"'Poke': Bad or missing property 'Part'\n");
    EXPECT_EQ(Feedback.Messages.back().Event, NAME_Error.GetIndex());

    Output.Collected.Empty();
    EXPECT_EQ(Sample->ExecCommandFunction(u"Greet", Output, nullptr), 1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Output.Collected == u"'Greet': Bad or missing property 'Who'");
}

TEST_F(CommandFunctionTest, OnlyConsoleCommandsAreTaken)
{
    const char16_t* Others[] = {u"Hidden 5", u"Count 5", u"NoSuchWordInTheNameTable", u"", u"   ", u"\"\"", u"Ping 1"};
    for (const char16_t* Command : Others)
        EXPECT_EQ(Sample->ExecCommandFunction(Command, Output, Player), 0);
    EXPECT_EQ(Sample->ExecCommandFunction(nullptr, Output, Player), 0);
    EXPECT_TRUE(Calls().empty());

    // With scripts switched off nothing is found.
    ScriptsEnabled = 0;
    EXPECT_EQ(Sample->ExecCommandFunction(u"Greet 1", Output, Player), 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(CommandFunctionTest, TheCurrentStateIsSearchedFirst)
{
    UState* Angry = static_cast<UState*>(
        UObject::MakeObject(UState::StaticClass(), UTextSample::StaticClass(), FName(u"Angry"), OF_Public));
    AddTextFunction(Angry, u"Shout", FUNC_ConsoleCommand, {{UIntProperty::StaticClass(), u"Volume", 0, nullptr}});
    FSerializer Empty;
    Angry->LinkProperties(Empty, 1);

    EXPECT_EQ(Sample->ExecCommandFunction(u"Shout 3", Output, nullptr), 0);
    ObjectStateFrame* Frame = Sample->CreateStateFrame();
    ASSERT_NE(Frame, nullptr);
    Frame->CurrentState = Angry;
    EXPECT_EQ(Sample->ExecCommandFunction(u"Shout 3", Output, nullptr), 1);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].Function, u"Shout");
    // The class's own commands are still found from inside the state.
    EXPECT_EQ(Sample->ExecCommandFunction(u"Greet 2", Output, Player), 1);
    EXPECT_EQ(Calls().size(), 2u);
}
