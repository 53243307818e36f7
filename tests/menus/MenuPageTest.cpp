// The menu page: its stored form at every version gate, its focus order and
// states, availability, opening focus, current items, hidden items and
// placement.

#include "MenuTestSupport.h"

#include "engine/SoundResource.h"
#include "menus/content/MenuHandles.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"

// Checks a menu page in two ways: as a stored stream and as a live object. The fixture builds a
// fresh page on a model with slots 1, 2 and 3. The storage tests either pass a filled page through
// RoundTrip or write a stream by hand with FMenuBytes and load it, comparing the consumed count
// with the stream's length so that a field read at the wrong version shows up. The remaining tests
// call the page directly, and a recording manager stands in where events or conditions need one.
// WriteTail must keep the same field order as the page's loader.
class MenuPageTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        Model = MakeModel({1, 2, 3});
        Model->FindSlotDef(2)->FocusRole = 1; // not in the focus order
        Page = Make<UMenuPage>(u"Page");
        Page->Model = Model;
        Sound = Make<USound>(u"Click");
    }
    // The item is appended, so successive calls for one slot give indices 0, 1, 2. The model need
    // not know the slot: the save test uses slot 9 this way.
    FMenuDataElement* AddItem(int32_t SlotId, int32_t Kind = 3)
    {
        FMenuSlotDef* Def = Page->FindSlotDef(SlotId);
        FMenuDataElement* Item = CreateMenuItem(Kind, Def, Page);
        Page->GetSlotItems(SlotId).AddItem(Item);
        return Item;
    }
    // The parts of a stored page after its slots, commands and sounds, at a version.
    void WriteTail(FMenuBytes& Out, int32_t Version)
    {
        Out.R(nullptr); // linked page
        // The single 1 among the four numbers is what ForceOptionBOff is checked against. Older
        // streams hold one number here, and ForceOptionBOff is then expected to stay 0.
        if (Version >= 250)
            Out.I(0).I(1).I(0).I(0);
        else
            Out.I(99);
        Out.I(4); // page index
        // Read back as PageValue, which stays 0 for older streams.
        if (Version >= 218)
            Out.I(6);
        if (Version >= 237)
        {
            // One condition: its count, then three numbers. From 268 two more follow, the 1 for
            // Sufficient and the 0 for Negate, so a swap of the two would fail the checks.
            Out.I(1).I(20).I(21).I(22);
            if (Version >= 268)
                Out.I(1).I(0);
        }
        // Default focus slot 3 and item 0, then one focus rule of five numbers. The rule count is
        // written with C, unlike the other counts here, which use I.
        if (Version >= 256)
            Out.I(3).I(0).C(1).I(5).I(6).I(7).I(3).I(1);
        // These two numbers have no gate. At version 212 they end the stream, since both blocks
        // below are left out.
        Out.I(0).I(0);
        // The comparison is strict: 212 has no placement, 213 is the first version with it.
        if (Version > 212)
        {
            Out.Vec(10, 20, 30).Rot(0, 0, 0);
            for (int32_t I = 0; I < 4; ++I)
                Out.R(nullptr);
        }
        // A count of 1 and its reference, which lands in FixedElements[0].
        if (Version >= 221)
            Out.I(1).R(Element);
    }

    UMenuModel* Model = nullptr;
    UMenuPage* Page = nullptr;
    USound* Sound = nullptr;
    // WriteTail stores this from version 221 on, so a test that checks FixedElements must set it
    // before writing.
    UMenuElement* Element = nullptr;
};

// Fills the page, saves and loads it, then checks the copy. Plain references such as Other, Sound
// and Element must come back as the same objects, while commands and conditions must belong to the
// loaded page.
TEST_F(MenuPageTest, APageKeepsEverythingThroughASaveAtTheCurrentVersion)
{
    auto* Other = Make<UMenuPage>(u"Other");
    Element = Make<UMenuElement>(u"Element");
    AddItem(1, 8);
    AddItem(1, 5)->Role = 2;
    AddItem(2, 6);
    AddItem(3, 12);
    AddItem(9, 3)->ItemId = 4; // a slot the model lacks
    Page->SetEventCommand(0, CreateMenuCommand(11, Page, nullptr));
    // An event with a null command still takes an entry, so two event commands are expected after
    // loading: events 0 and 7.
    Page->SetEventCommand(7, nullptr);
    FMenuSound* PageSound = CreateMenuSound(1);
    PageSound->Sound = Sound;
    Page->SetEventSound(2, PageSound);
    Page->AuxReference = Other;
    Page->LinkedPage = Other;
    Page->NeighbourPages[3] = Other;
    Page->FixedElements[2] = Element;
    Page->PageValue = 5;
    Page->ForceOptionAOn = 1;
    Page->AddCondition(1, 2, 3, 1, 0);
    Page->DefaultFocusSlot = 3;
    FMenuFocusRule& Rule = Page->AddFocusRule();
    Rule.ConditionType = 8;
    Page->Location = FVector(1, 2, 3);
    Page->Rotation = FRotator(0, 100, 0);
    Page->SuspendsGameView = 1;
    auto* Loaded = static_cast<UMenuPage*>(RoundTrip(Page));
    EXPECT_EQ(Loaded->SuspendsGameView, 1);
    // Four slots hold items: 1, 2, 3 and the unknown 9.
    EXPECT_EQ(Loaded->SlotItems.Num(), 4);
    EXPECT_EQ(Loaded->GetSlotItems(1).Num(), 2);
    EXPECT_EQ(Loaded->GetSlotItems(1)[1]->GetKind(), 5);
    // An item whose slot has no definition in the model is kept, with its id, and gets a
    // definition whose SlotId is -1.
    EXPECT_EQ(Loaded->GetSlotItems(9)[0]->SlotDef->SlotId, -1);
    EXPECT_EQ(Loaded->GetSlotItems(9)[0]->ItemId, 4);
    EXPECT_EQ(Loaded->GetEventCommand(0)->Kind, 11);
    // The owner must be the loaded page and not the one that was saved, so it is set again during
    // loading.
    EXPECT_EQ(Loaded->GetEventCommand(0)->AsOwned()->OwnerPage, Loaded);
    EXPECT_EQ(Loaded->EventCommands.Num(), 2);
    EXPECT_EQ(Loaded->GetEventSound(2)->Sound, Sound);
    EXPECT_EQ(Loaded->NeighbourPages[3], Other);
    EXPECT_EQ(Loaded->FixedElements[2], Element);
    EXPECT_EQ(Loaded->Conditions[0].Negate, 1);
    EXPECT_EQ(Loaded->Conditions[0].OwnerPage, Loaded);
    EXPECT_EQ(Loaded->FocusRules[0].ConditionType, 8);
    EXPECT_EQ(Loaded->Location, FVector(1, 2, 3));
    // Slots 1 and 3 are in the focus order, in stream order; 2 (role 1) and 9 (no definition) are not.
    EXPECT_EQ(Loaded->FocusSlotIds.Num(), 2);
    // The turn angles run parallel to the focus slots, one for each.
    EXPECT_EQ(Loaded->FocusSlotTurnAngles.Num(), 2);
    // Position 5 lies past the two focus slots, and the lookup answers -1 for it.
    EXPECT_EQ(Loaded->GetFocusSlotId(5), -1);
    // Slot 9 gets its value entry even though it has no definition.
    EXPECT_TRUE(Loaded->SlotValuesB.FindValue(9));
    EXPECT_FALSE(Loaded->HasAnyFlags(OF_Native));
}

TEST_F(MenuPageTest, OlderPagesLoadWithTheDefaultsOfEachGate)
{
    Element = Make<UMenuElement>(u"Element");
    FMenuSound* ModelSound = CreateMenuSound(1);
    ModelSound->Sound = Sound;
    // Must be set before the loop, because each page that stores a 0 for event 8 takes its sound
    // from the model while loading.
    Model->SetEventSound(8, ModelSound);
    // The versions come in pairs, the last one before a gate and the gate itself, such as 227 and
    // 228. A new gate needs its own pair here as well as a branch in the written stream.
    for (int32_t Version : {212, 213, 217, 218, 220, 221, 227, 228, 236, 237, 249, 250, 252, 253, 255, 256, 267, 268})
    {
        SCOPED_TRACE(Version);
        FMenuBytes Out = Bytes(Version);
        Out.ObjectPart().R(Model);
        // From 253 one more reference follows the model. It is null here, so the consumed count is
        // what shows that it was read.
        if (Version >= 253)
            Out.R(nullptr);
        Out.I(1).I(3).I(0); // slot 3, no items
        Out.I(0);           // no commands
        if (Version >= 228)
            Out.I(1).I(8).I(0); // event 8: the model's sound
        WriteTail(Out, Version);
        auto* Loaded = Make<UMenuPage>();
        int32_t Consumed = 0;
        ASSERT_EQ(Load(Loaded, Out.Bytes, Version, &Consumed), 0);
        // A loader that reads a field too many or too few can still leave plausible values behind;
        // the byte count catches it.
        EXPECT_EQ(Consumed, Out.Bytes.Num());
        EXPECT_EQ(Loaded->Location, Version > 212 ? FVector(10, 20, 30) : FVector());
        EXPECT_EQ(Loaded->FixedElements[0], Version >= 221 ? Element : nullptr);
        EXPECT_EQ(Loaded->EventSounds.Num(), Version >= 228 ? 1 : 0);
        if (Version >= 228)
        {
            ASSERT_NE(Loaded->GetEventSound(8), nullptr);
            // The page holds a separate FMenuSound, not the model's own, but both refer to the
            // same USound.
            EXPECT_NE(Loaded->GetEventSound(8), ModelSound);
            EXPECT_EQ(Loaded->GetEventSound(8)->Sound, Sound);
        }
        EXPECT_EQ(Loaded->Conditions.Num(), Version >= 237 ? 1 : 0);
        if (Version >= 237)
        {
            EXPECT_EQ(Loaded->Conditions[0].Sufficient, Version >= 268 ? 1 : 0);
            EXPECT_EQ(Loaded->Conditions[0].Negate, 0);
        }
        EXPECT_EQ(Loaded->ForceOptionBOff, Version >= 250 ? 1 : 0);
        EXPECT_EQ(Loaded->PageIndex, 4);
        EXPECT_EQ(Loaded->PageValue, Version >= 218 ? 6 : 0);
        EXPECT_EQ(Loaded->DefaultFocusSlot, Version >= 256 ? 3 : -1);
        // The stored item is 0 and the default is -1, so a skipped read cannot pass for a stored
        // one.
        EXPECT_EQ(Loaded->DefaultFocusItem, Version >= 256 ? 0 : -1);
        EXPECT_EQ(Loaded->FocusRules.Num(), Version >= 256 ? 1 : 0);
        EXPECT_EQ(Loaded->AuxReference, nullptr);
        EXPECT_EQ(Loaded->SuspendsGameView, 0);
        EXPECT_EQ(Loaded->FocusSlotIds.Num(), 1);
    }
}

TEST_F(MenuPageTest, SoundsOfTheOldPlainKindAndFixedElementCountsLoad)
{
    Element = Make<UMenuElement>(u"Element");
    auto* Second = Make<UMenuElement>(u"Second");
    auto* Third = Make<UMenuElement>(u"Third");
    auto* Kept = Make<UMenuElement>(u"Kept");
    // With 5 stored, the first three fill entries 0 to 2 and the last two are still consumed. With
    // 1 stored, only entry 0 changes.
    for (int32_t Count : {5, 1})
    {
        FMenuBytes Out = Bytes();
        Out.ObjectPart().R(Model).R(nullptr).I(0).I(0);
        Out.I(1).I(2).I(13).R(Sound).I(1); // kind 13: a plain sound
        // The tail at its plainest, in WriteTail's order: no linked page, four zero options, page
        // index -1, page value 0, no conditions, default focus -1 and -1, no rules, and the two
        // ungated numbers.
        Out.R(nullptr).I(0).I(0).I(0).I(0).I(-1).I(0).I(0).I(-1).I(-1).C(0).I(0).I(0);
        Out.Vec(0, 0, 0).Rot(0, 0, 0).R(nullptr).R(nullptr).R(nullptr).R(nullptr);
        Out.I(Count).R(Element);
        if (Count == 5)
            Out.R(Second).R(Third).R(Kept).R(Kept);
        auto* Loaded = Make<UMenuPage>();
        // Filled before loading so that an entry left alone can be told from one that was cleared.
        Loaded->FixedElements[1] = Kept;
        Loaded->FixedElements[2] = Kept;
        int32_t Consumed = 0;
        ASSERT_EQ(Load(Loaded, Out.Bytes, 275, &Consumed), 0);
        EXPECT_EQ(Consumed, Out.Bytes.Num());
        EXPECT_EQ(Loaded->FixedElements[0], Element);
        EXPECT_EQ(Loaded->FixedElements[1], Count == 5 ? Second : Kept);
        EXPECT_EQ(Loaded->FixedElements[2], Count == 5 ? Third : Kept);
        ASSERT_NE(Loaded->GetEventSound(2), nullptr);
        // The old kind 13 is turned into kind 1 on loading, and the number stored after its sound
        // becomes UseSecondChannel.
        EXPECT_EQ(Loaded->GetEventSound(2)->Kind, 1);
        EXPECT_EQ(Loaded->GetEventSound(2)->UseSecondChannel, 1);
        // Saved again, the sound is of kind 1.
        const TArray<uint8_t> Saved = Save(Loaded);
        FMenuBytes Expected = Bytes();
        Expected.ObjectPart().R(Model).R(nullptr).I(0).I(0).I(1).I(2).I(1);
        // Only the leading bytes are compared, up to and including the sound's kind; what follows
        // does not matter to this test.
        EXPECT_EQ(std::vector<uint8_t>(Saved.begin(), Saved.begin() + Expected.Bytes.Num()),
                  std::vector<uint8_t>(Expected.Bytes.begin(), Expected.Bytes.end()));
    }
}

TEST_F(MenuPageTest, BadPagesAreRefused)
{
    // Write produces a stream that stops right at the bad value, and Message is a fragment the log
    // must then contain. Write is a plain function pointer, so its lambdas cannot capture and
    // receive the model as an argument.
    struct FCase
    {
        const char* What;
        void (*Write)(FMenuBytes&, UMenuModel*);
        const char16_t* Message;
    };
    const FCase Cases[] = {
        {"no model", [](FMenuBytes& Out, UMenuModel*) { Out.ObjectPart().R(nullptr); }, u"names no model"},
        {"a huge slot count", [](FMenuBytes& Out, UMenuModel* M) { Out.ObjectPart().R(M).R(nullptr).I(0x40000000); },
         u"larger than"},
        {"a huge item count", [](FMenuBytes& Out, UMenuModel* M) { Out.ObjectPart().R(M).R(nullptr).I(1).I(1).I(0x7000000); },
         u"larger than"},
        {"a negative command count", [](FMenuBytes& Out, UMenuModel* M) { Out.ObjectPart().R(M).R(nullptr).I(0).I(-1); },
         u"negative"},
        {"a huge focus rule count",
         [](FMenuBytes& Out, UMenuModel* M) {
             // The rule count sits deep in the tail, so each field before it must be written in
             // order for the loader to reach it.
             Out.ObjectPart().R(M).R(nullptr).I(0).I(0).I(0).R(nullptr).I(0).I(0).I(0).I(0).I(-1).I(0).I(0).I(-1).I(-1).C(1 << 28);
         },
         u"larger than"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        FMenuBytes Out = Bytes();
        Case.Write(Out, Model);
        auto* Loaded = Make<UMenuPage>();
        // Three cases expect the same text, so a line left from an earlier case would let a later
        // one pass.
        Log.Lines.clear();
        EXPECT_NE(Load(Loaded, Out.Bytes), 0);
        EXPECT_TRUE(Log.Contains(Case.Message));
    }
}

TEST_F(MenuPageTest, PageStateChangesRaiseTheirEvents)
{
    FRecordingMenuManager Manager;
    for (int32_t Event : {0, 1, 2, 7, 8})
    {
        // The cast is unchecked and relies on kind 24 creating this class. PageKey carries the
        // event number, so the recorded call tells which event ran.
        auto* Command = static_cast<FMenuOpenErrorPageCommand*>(CreateMenuCommand(24, Page, nullptr));
        Command->PageKey = Event;
        Page->SetEventCommand(Event, Command);
    }
    // Event 2 has a sound as well as a command. The expected calls name the command alone, so the
    // sound must add no entry.
    FMenuSound* Sound2 = CreateMenuSound(1);
    Sound2->Sound = Sound;
    Page->SetEventSound(2, Sound2);
    struct FCase
    {
        int32_t From;
        int32_t To;
        int32_t Event; // -1: none
    };
    // Entering state 3 from another state raises 0 and leaving it raises 1. Going from 1 to 2
    // raises 7 and going back raises 8. Staying in 2 or 3 raises 2, while staying in 1 raises
    // nothing.
    const FCase Cases[] = {{1, 2, 7}, {2, 1, 8}, {2, 2, 2}, {3, 3, 2}, {2, 3, 0},
                           {1, 3, 0}, {3, 2, 1}, {3, 1, 1}, {1, 1, -1}};
    for (const FCase& Case : Cases)
    {
        // Written directly, so that reaching the starting state raises no event of its own.
        Page->PageState = Case.From;
        Manager.Calls.clear();
        Page->SetPageState(Case.To, &Manager);
        EXPECT_EQ(Page->PageState, Case.To);
        std::vector<std::string> Expected;
        if (Case.Event >= 0)
            Expected.push_back("OpenErrorPage " + std::to_string(Case.Event));
        EXPECT_EQ(Manager.Calls, Expected) << Case.From << " to " << Case.To;
    }
    // Without a manager the state changes and nothing runs.
    Page->SetPageState(1, nullptr);
    EXPECT_EQ(Page->PageState, 1);
}

TEST_F(MenuPageTest, AvailabilityAndOpeningFocusFollowTheVariables)
{
    FRecordingMenuManager Manager;
    // With this pair a condition of type 1 whose third argument is 1 holds, and the one of type 2
    // below fails.
    Manager.HoldingVariables = {{1, 1}};
    // The model's switch off: available whatever the conditions say.
    Page->AddCondition(2, 0, 1, 0, 0);
    EXPECT_TRUE(Page->IsAvailable(&Manager));
    Model->UsePageCondition = 1;
    EXPECT_FALSE(Page->IsAvailable(&Manager));
    // The last argument makes this condition sufficient: because it holds, the page is available
    // although the earlier condition still fails.
    Page->AddCondition(1, 0, 1, 0, 1);
    EXPECT_TRUE(Page->IsAvailable(&Manager));
    Page->ClearConditions();
    // With the model's switch on, a page without conditions is available.
    EXPECT_TRUE(Page->IsAvailable(&Manager));

    // No focusable slot: both numbers 0.
    int32_t Focus = 5;
    // Both start at 5, so the zeros below must have been written by the call.
    int32_t Item = 5;
    Page->ResolveFocus(&Manager, Focus, Item);
    EXPECT_EQ(Focus, 0);
    EXPECT_EQ(Item, 0);
    // Focusable slots 1 and 3 (in that order); the default names slot 3 item 1.
    Page->FocusSlotIds.AddItem(1);
    // The list is filled by hand because this page was built and not loaded.
    Page->FocusSlotIds.AddItem(3);
    AddItem(3);
    AddItem(3);
    Page->DefaultFocusSlot = 3;
    Page->DefaultFocusItem = 1;
    Item = 0;
    Page->ResolveFocus(&Manager, Focus, Item);
    // Focus is a position in FocusSlotIds and not a slot id: slot 3 sits at position 1.
    EXPECT_EQ(Focus, 1);
    EXPECT_EQ(Item, 1);
    // A rule of type 0 is never asked; a rule that holds picks slot 1 item 4, outside the list: 0.
    FMenuFocusRule& Ignored = Page->AddFocusRule();
    Ignored.FocusSlot = 1;
    FMenuFocusRule& Rule = Page->AddFocusRule();
    Rule.ConditionType = 1;
    Rule.ConditionArg2 = 1;
    Rule.FocusSlot = 1;
    Rule.FocusItem = 4;
    AddItem(1);
    // The rule that holds wins over the default focus, which would give 1 and 1 again. Slot 1 is
    // at position 0 and has a single item, so item 4 falls back to 0.
    Page->ResolveFocus(&Manager, Focus, Item);
    EXPECT_EQ(Focus, 0);
    EXPECT_EQ(Item, 0);
}

// A slot yields a current item only from an item of role 2. Slot 1, with layout kind 3, looks at
// its second item, while slot 2 gives its first.
TEST_F(MenuPageTest, CurrentItemsAreListTemplates)
{
    Model->FindSlotDef(1)->LayoutKind = 3;
    FMenuDataElement* First = AddItem(1);
    FMenuDataElement* Second = AddItem(1);
    AddItem(1);
    AddItem(2)->Role = 2;
    EXPECT_EQ(Page->GetCurrentItem(1, 0), nullptr);
    EXPECT_EQ(Page->GetCurrentItem(1, 1), nullptr); // the second item is not a template
    Second->Role = 2;
    EXPECT_EQ(Page->GetCurrentItem(1, 1), Second);
    // Once the role is set, 0 and 1 as the second argument give the same item.
    EXPECT_EQ(Page->GetCurrentItem(1, 0), Second);
    EXPECT_EQ(Page->GetCurrentItem(2, 1), Page->GetItemAt(2, 0));
    EXPECT_EQ(Page->GetCurrentItem(7, 1), nullptr);
    // Slot 1 has items 0 to 2, so index 3 is just past the end and gives null.
    EXPECT_EQ(Page->GetItemAt(1, 3), nullptr);
    EXPECT_EQ(Page->FindItemIndex(1, First), 0);
    First->ItemIndex = 44;
    // The lookup matches on ItemIndex, set by hand just above.
    EXPECT_EQ(Page->FindItemByOwner(44), First);
}

// The hidden item is added first, with id 70 ahead of 71, so that its move to the end can be seen
// after loading.
TEST_F(MenuPageTest, HiddenItemsGoBackToTheEndOfTheirSlotWhenSaved)
{
    FMenuDataElement* Hidden = AddItem(1);
    Hidden->Role = 3;
    Hidden->ItemId = 70;
    AddItem(1)->ItemId = 71;
    // Collecting comes before removing: it records the item and gives it HiddenIndex 0, and the
    // removal then takes it out of the visible list.
    Page->CollectHiddenItems();
    EXPECT_EQ(Hidden->HiddenIndex, 0);
    Page->RemoveHiddenItems();
    ASSERT_EQ(Page->GetSlotItems(1).Num(), 1);
    auto* Loaded = Make<UMenuPage>();
    ASSERT_EQ(Load(Loaded, Save(Page)), 0);
    // A reference to the page's own list, so it shrinks to one item when the hidden one is removed
    // below.
    const FMenuItemList& List = Loaded->GetSlotItems(1);
    ASSERT_EQ(List.Num(), 2);
    EXPECT_EQ(List[0]->ItemId, 71);
    EXPECT_EQ(List[1]->ItemId, 70);
    // Loading collected the hidden item again; taking it out of the list and
    // destroying the page releases it (the leak check of the test program
    // and the handle count show an item kept only there).
    Loaded->RemoveHiddenItems();
    // Both items take a handle, one from the visible list and one held only in HiddenSlotItems, so
    // deleting the page has to release both.
    List[0]->GetOrMakeItemIndex();
    Loaded->HiddenSlotItems.FindValue(1)->operator[](0)->GetOrMakeItemIndex();
    delete Loaded;
}

TEST_F(MenuPageTest, PlacementTurnsTheModelIntoTheScene)
{
    Model->AnchorPoint = FVector(10, 0, 0);
    Model->AnchorOffset = FVector(0, 5, 0);
    Model->AnchorRotation = FRotator(0, 16384, 0);
    FMenuSlotDef* Def = Model->FindSlotDef(1);
    Def->Origin = FVector(1, 0, 0);
    Def->LayoutDirection = FVector(1, 0, 0);
    Model->FindSlotDef(3)->ItemKind = 12; // not placed in the scene
    FMenuDataElement* Item = AddItem(1);
    Item->PageLocation = FVector(0, 2, 0);
    Page->Location = FVector(100, 0, 0);
    Page->Rotation = FRotator(0, 16384, 0); // a quarter turn: X becomes Y
    // Positions are turned and then moved by the page's location: (10, 0, 0) turns to (0, 10, 0)
    // and ends at (100, 10, 0). Offsets and directions are only turned, so (0, 5, 0) becomes (-5,
    // 0, 0).
    Page->ComputePlacement(1);
    // The turn goes through floating point, so the results are compared within a small tolerance.
    const auto Near = [](const FVector& A, const FVector& B) {
        return std::abs(A.X - B.X) < 1e-3f && std::abs(A.Y - B.Y) < 1e-3f && std::abs(A.Z - B.Z) < 1e-3f;
    };
    EXPECT_TRUE(Near(Page->AnchorPoint, FVector(100, 10, 0)));
    EXPECT_TRUE(Near(Page->AnchorOffset, FVector(-5, 0, 0)));
    // A full turn is 65536 units; the mask removes whole turns before comparing.
    EXPECT_NEAR(Page->AnchorRotation.Yaw & 0xFFFF, 32768, 2); // two quarter turns
    const FMenuSlotPlacement* Placement = Page->FindSlotPlacement(1);
    ASSERT_NE(Placement, nullptr);
    EXPECT_TRUE(Near(Placement->Origin, FVector(100, 1, 0)));
    EXPECT_TRUE(Near(Placement->Layout.Direction, FVector(0, 1, 0)));
    EXPECT_EQ(Page->FindSlotPlacement(3), nullptr);
    // The item's (0, 2, 0) turns to (-2, 0, 0) and is moved by 100. The slot's origin is not
    // added.
    EXPECT_TRUE(Near(Item->HomeLocation, FVector(98, 0, 0)));
    EXPECT_TRUE(Near(Item->Location, FVector(98, 0, 0)));
    // With 1 as the last argument the label stands at the anchor plus its offset, 100 - 5 = 95;
    // with 0 it stands at the anchor itself.
    EXPECT_TRUE(Near(Page->GetLabelPosition(1, nullptr, 1), FVector(95, 10, 0)));
    EXPECT_TRUE(Near(Page->GetLabelPosition(1, nullptr, 0), FVector(100, 10, 0)));
    // A flat page (mode 2) stands on two points.
    Page->ComputeFlatPlacement(FVector(1, 1, 1), FVector(2, 2, 2));
    EXPECT_TRUE(Near(Page->AnchorPoint, FVector(100, 10, 0))); // mode 0: nothing
    Model->Mode = 2;
    Page->ComputeFlatPlacement(FVector(1, 1, 1), FVector(2, 2, 2));
    EXPECT_EQ(Page->ModelPointC, FVector(1, 1, 1));
    EXPECT_EQ(Page->ModelPointD, FVector(2, 2, 2));
    // In mode 2 the anchor is cleared, and the second point becomes the place of both the slot and
    // its item. Nothing is turned, so exact comparison works.
    EXPECT_EQ(Page->AnchorPoint, FVector());
    EXPECT_EQ(Item->Location, FVector(2, 2, 2));
    EXPECT_EQ(Page->FindSlotPlacement(1)->Origin, FVector(2, 2, 2));
    EXPECT_FALSE(Page->IsOptionASet());
    EXPECT_FALSE(Page->IsOptionBSet());
    Model->ForceOptionBOn = 1;
    EXPECT_TRUE(Page->IsOptionBSet());
    Page->ForceOptionBOff = 1;
    // The page's off switch wins over the model's on switch.
    EXPECT_FALSE(Page->IsOptionBSet());
}
