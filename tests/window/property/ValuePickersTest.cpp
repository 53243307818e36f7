// The rows' commands to the host and the message buttons.

#include "PropertyTestSupport.h"

#include "object/objects/Object.h"

namespace
{

std::vector<std::u16string> GSent;

void RecordEvent(FName Name)
{
    GSent.emplace_back(Name.GetText());
}

class ValuePickersTest : public PropertyEditorTest
{
protected:
    void SetUp() override
    {
        PropertyEditorTest::SetUp();
        GSent.clear();
        Saved = GSendNamedEvent;
        GSendNamedEvent = &RecordEvent;
    }
    void TearDown() override
    {
        GSendNamedEvent = Saved;
        PropertyEditorTest::TearDown();
    }
    void (*Saved)(FName) = nullptr;
};

TEST_F(ValuePickersTest, SendAllDispatchesEveryElementInOrderWhateverItsSize)
{
    USample* Sample = MakeSample(u"One");
    for (const char16_t* Name : {u"Alpha", u"Beta", u"Gamma"})
    {
        FSampleMessage Message;
        Message.Event = FName(Name);
        Message.Value = 7;
        Message.Text = FString(u"payload");
        Sample->Messages.AddItem(Message);
    }
    Sample->Message.Event = FName(u"Single");
    Open({Sample});
    EXPECT_EQ(Row(u"Messages")->SendEvents(), 3);
    EXPECT_EQ(GSent, (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma"}));
    GSent.clear();
    EXPECT_EQ(Row(u"Message")->SendEvents(), 1);
    EXPECT_EQ(GSent, (std::vector<std::u16string>{u"Single"}));
    // A member of a message is neither a message nor an array of them: nothing is read as one.
    FPropertyItem* Message = Row(u"Message");
    Message->Expand();
    GSent.clear();
    EXPECT_EQ(Row(u"Event", Message)->SendEvents(), 0);
    EXPECT_TRUE(GSent.empty());

    // Objects that disagree send nothing.
    USample* Other = MakeSample(u"Two");
    Open({Sample, Other});
    GSent.clear();
    EXPECT_EQ(Row(u"Messages")->SendEvents(), 0);
    EXPECT_TRUE(GSent.empty());
}

TEST_F(ValuePickersTest, CommandsGoToTheHostAndClearEmptiesTheReference)
{
    USample* Sample = MakeSample(u"One");
    Sample->Part = MakePart(u"Inner");
    Sample->Target = MakePart(u"Aim");
    Open({Sample});
    FPropertyItem* Target = Row(u"Target");
    Target->BrowseClass();
    Target->UseCurrent();
    Target->PickColor();
    Target->FindActor();
    EXPECT_EQ(Host.Commands, (std::vector<std::u16string>{u"BROWSECLASS CLASS=SamplePart",
                                                          u"USECURRENT CLASS=SamplePart", u"USECOLOR", u"FINDACTOR"}));
    Target->ClearReference();
    EXPECT_EQ(Sample->Target, nullptr);

    // Clearing an inline reference leaves a new-object row below it.
    FPropertyItem* Part = Row(u"Part");
    Part->Expand();
    Part->ClearReference();
    EXPECT_EQ(Sample->Part, nullptr);
    ASSERT_EQ(Part->Children.size(), 1u);
    EXPECT_NE(dynamic_cast<FNewObjectItem*>(Part->Children[0]), nullptr);

    // Without a host nothing is sent and the follow-up steps still run.
    Window->Notify = nullptr;
    Host.Commands.clear();
    Part->UseCurrent();
    EXPECT_TRUE(Host.Commands.empty());
    EXPECT_TRUE(Part->IsExpanded);
}

} // namespace
