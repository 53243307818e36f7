// Menu commands and event sounds: their stored forms, what each kind asks of
// the menu manager when it runs, and their copies for a new owner.

#include "MenuTestSupport.h"

#include "engine/SoundResource.h"
#include "menus/content/MenuActors.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/MenuHandles.h"
#include "render_base/curves/Curve.h"

#include <memory>

namespace
{
using FCommandPtr = std::unique_ptr<FMenuCommand>;

// The same entry serializer writes here and reads in LoadCommand, so both directions share one
// stored form. The bytes are returned as a std::vector so that tests can compare two saves with
// EXPECT_EQ.
std::vector<uint8_t> SaveCommand(FObjectTable& Table, FMenuCommand* Command, int32_t Version = 275)
{
    TArray<uint8_t> Out;
    FTableWriter Writer(Out, Table, Version);
    SerializeMenuCommandEntry(Writer, Command, nullptr, nullptr);
    return std::vector<uint8_t>(Out.begin(), Out.end());
}

// Page becomes the owner page that the entry serializer receives; no owner item is passed. Error
// and Consumed are optional. Error is overwritten on every call that passes it, so one variable
// can serve several loads in a row.
FCommandPtr LoadCommand(FObjectTable& Table, const TArray<uint8_t>& Bytes, int32_t Version, UMenuPage* Page,
                        int32_t* Error = nullptr, int32_t* Consumed = nullptr)
{
    FTableReader Reader(Bytes, Table, Version);
    // This must start as null: a stored kind of 0 leaves it so, and the caller then gets an empty
    // pointer.
    FMenuCommand* Command = nullptr;
    SerializeMenuCommandEntry(Reader, Command, Page, nullptr);
    if (Error)
        *Error = Reader.Error;
    if (Consumed)
        *Consumed = Reader.GetPosition();
    // Ownership goes to the caller, so a test that ignores the result still frees whatever was
    // read.
    return FCommandPtr(Command);
}
} // namespace

// Fixture shared by the tests below: a recording manager, a page that owns the commands, and
// objects for the commands to point at. Page is the usual owner and Target the usual destination,
// so a test can tell from a recorded name which of the two was used.
class MenuCommandTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        Manager = std::make_unique<FRecordingMenuManager>();
        // Slot 1 is what later tests look up with FindSlotDef(1) and GetSlotItems(1). Target's
        // model gets no slots because it serves just as a destination.
        Model = MakeModel({1});
        Page = Make<UMenuPage>(u"Page");
        Page->Model = Model;
        Target = Make<UMenuPage>(u"Target");
        Target->Model = MakeModel({});
        Group = Make<UMenuPageGroup>(u"Group");
        Curve = Make<UCurve>(u"Curve");
    }
    void TearDown() override
    {
        // The manager goes before the base teardown, the reverse of SetUp, as it was pointed at
        // pages and groups during the test.
        Manager.reset();
        MenuTest::TearDown();
    }
    // A command of the kind with values other than its defaults.
    FCommandPtr Filled(int32_t Kind);

    // The manager is the one object the fixture owns; the members after it are plain pointers set
    // in SetUp.
    std::unique_ptr<FRecordingMenuManager> Manager;
    UMenuModel* Model = nullptr;
    UMenuPage* Page = nullptr;
    UMenuPage* Target = nullptr;
    UMenuPageGroup* Group = nullptr;
    UCurve* Curve = nullptr;
};

// Creates the command through the factory with Page as owner, then casts it to the class of its
// kind to set its fields. The casts are unchecked, so a case label must match the class that
// CreateMenuCommand makes for that kind. Kinds without a case come back as the factory made them.
FCommandPtr MenuCommandTest::Filled(int32_t Kind)
{
    FCommandPtr Command(CreateMenuCommand(Kind, Page, nullptr));
    // Returned empty so that the caller can assert on it; the casts below need a real object.
    if (!Command)
        return Command;
    switch (Kind)
    {
    // Curve is put at a different index from kind to kind (0 here, 13, the last of 14, for kind 2,
    // 2 for kind 25), so that saves and calls cover more than the first entry.
    case 1: static_cast<FMenuOpenPageCommand&>(*Command).TargetPage = Target;
        static_cast<FMenuOpenPageCommand&>(*Command).Curves.Curves[0] = Curve;
        break;
    case 2: static_cast<FMenuGoBackCommand&>(*Command).Curves.Curves[13] = Curve; break;
    case 4:
    {
        auto& C = static_cast<FMenuOwnerInputCommand&>(*Command);
        C.CommandCode = 12, C.CommandArg = 34, C.CommandTarget = 56;
        break;
    }
    case 9:
    {
        auto& C = static_cast<FMenuSwitchGroupCommand&>(*Command);
        C.TargetGroup = Group, C.TargetPage = Target, C.Curves.Curves[0] = Curve;
        break;
    }
    case 11:
    {
        auto& C = static_cast<FMenuBranchCommand&>(*Command);
        C.VariableId = 40, C.VariableArg = 2;
        // Key 3 holds a real sub-command and key 4 an explicit null. The null entry has to survive
        // a save and a copy, and running it must do nothing.
        C.SubCommands.SetValue(3, CreateMenuCommand(24, Page, nullptr));
        C.SubCommands.SetValue(4, nullptr);
        break;
    }
    case 12:
    case 16: static_cast<FMenuClosePagesCommand&>(*Command).Curves.Curves[1] = Curve; break;
    case 14:
    {
        auto& C = static_cast<FMenuRefreshCommand&>(*Command);
        C.Code = 5, C.Value = 6;
        break;
    }
    case 20:
    {
        auto& C = static_cast<FMenuMessageCommand&>(*Command);
        // The text fields accept any object, so the curve serves here; the tests compare its
        // identity and not its content.
        C.TitleText = Curve, C.BodyFromName = 1, C.MessageCode = 77;
        break;
    }
    case 21:
    {
        auto& C = static_cast<FMenuOwnerNotifyCommand&>(*Command);
        C.DispatchKind = 3, C.DispatchArg1 = 8, C.DispatchArg2 = 9;
        break;
    }
    case 22:
    {
        auto& C = static_cast<FMenuLevelSettingsCommand&>(*Command);
        // Groups 1 and 3 are set and group 2 is left out, which is why the recorded call reads
        // "ApplyLevelSettings 1 0 1".
        C.SetGroup1(FColor(1, 2, 3, 4), 0.5f, 1.5f, 2.5f);
        C.SetGroup3(3.0f, 4.0f, 7, 8);
        break;
    }
    case 23:
    {
        auto& C = static_cast<FMenuFocusByCodeCommand&>(*Command);
        // With source 0 the command asks for its own stored item and value, here 11 and 22.
        C.FocusSource = 0, C.FocusItem = 11, C.FocusValue = 22;
        break;
    }
    case 24: static_cast<FMenuOpenErrorPageCommand&>(*Command).PageKey = 4; break;
    case 25:
    {
        auto& C = static_cast<FMenuNavigateCommand&>(*Command);
        C.ToLinkedPage = 1, C.ToBase = 0, C.TargetPage = Target, C.Curves.Curves[2] = Curve, C.Sound = Curve;
        break;
    }
    case 26: static_cast<FMenuPageKeyCommand&>(*Command).TargetPage = Target; break;
    default: break;
    }
    return Command;
}

// Saves a filled command, loads it and saves it again. Equal bytes show that the stored fields
// survived without naming them kind by kind. Both saves use the same Table, so object references
// come out the same.
TEST_F(MenuCommandTest, EveryKindKeepsItsDataThroughASave)
{
    for (int32_t Kind = 1; Kind <= 30; ++Kind)
    {
        SCOPED_TRACE(Kind);
        FCommandPtr Command = Filled(Kind);
        ASSERT_NE(Command, nullptr);
        EXPECT_EQ(Command->Kind, Kind);
        const std::vector<uint8_t> First = SaveCommand(Table, Command.get());
        int32_t Error = 0;
        int32_t Consumed = 0;
        FCommandPtr Loaded = LoadCommand(Table, ToArray(First), 275, Page, &Error, &Consumed);
        ASSERT_EQ(Error, 0);
        ASSERT_NE(Loaded, nullptr);
        // The load must use exactly the bytes written; a leftover or an overrun would shift
        // whatever is stored after the command.
        EXPECT_EQ(Consumed, int32_t(First.size()));
        EXPECT_EQ(Loaded->Kind, Kind);
        EXPECT_EQ(SaveCommand(Table, Loaded.get()), First);
    }
    // Kind 0 is no command.
    EXPECT_EQ(CreateMenuCommand(0, Page, nullptr), nullptr);
    FMenuBytes None = Bytes();
    None.I(0);
    EXPECT_EQ(LoadCommand(Table, None.Bytes, 275, Page), nullptr);
}

// Each row writes the stored form of one version by hand and checks the loaded command. Fields
// that the version does not store must hold the defaults of a new command.
TEST_F(MenuCommandTest, OlderVersionsStoreLessAndLoadWithTheDefaults)
{
    struct FCase
    {
        const char* What;
        int32_t Version;
        // These are plain function pointers, so the lambdas cannot capture the fixture; the page
        // and the curve come in as arguments instead.
        void (*Write)(FMenuBytes&, UMenuPage*, UObject*);
        void (*Check)(FMenuCommand&, UMenuPage*, UObject*);
    };
    const FCase Cases[] = {
        {"open page at 260: no curves", 260,
         [](FMenuBytes& Out, UMenuPage* T, UObject*) { Out.I(1).R(T).C(0); },
         [](FMenuCommand& C, UMenuPage* T, UObject*) {
             // The target is followed directly by a dropped-entry count of 0. If curves were
             // expected at version 260, the load would run past the end of the data.
             EXPECT_EQ(static_cast<FMenuOpenPageCommand&>(C).TargetPage, T);
             EXPECT_TRUE(static_cast<FMenuOpenPageCommand&>(C).Curves.IsEmpty());
         }},
        {"open page at 261: curves before the dropped entries", 261,
         [](FMenuBytes& Out, UMenuPage* T, UObject* Curve) {
             Out.I(1).R(T).R(Curve);
             for (int32_t I = 1; I < 14; ++I)
                 Out.R(nullptr);
             // Two dropped entries follow, 24 bytes in total, so 12 bytes each. The command keeps
             // none of this, but the load has to step over it for Consumed to match.
             Out.C(2);
             for (int32_t I = 0; I < 24; ++I)
                 Out.B(uint8_t(I));
         },
         [](FMenuCommand& C, UMenuPage*, UObject* Curve) {
             EXPECT_EQ(static_cast<FMenuOpenPageCommand&>(C).Curves.Curves[0], Curve);
         }},
        {"switch group at 260: curves already", 260,
         [](FMenuBytes& Out, UMenuPage* T, UObject* Curve) {
             // Kind 9 already stores its 14 curves at 260, while kind 1 starts at 261, so the two
             // cannot share one version check.
             Out.I(9).R(nullptr).R(T).R(Curve);
             for (int32_t I = 1; I < 14; ++I)
                 Out.R(nullptr);
         },
         [](FMenuCommand& C, UMenuPage*, UObject* Curve) {
             EXPECT_EQ(static_cast<FMenuSwitchGroupCommand&>(C).Curves.Curves[0], Curve);
         }},
        {"navigate at 269: curves at every version, no sound", 269,
         [](FMenuBytes& Out, UMenuPage* T, UObject* Curve) {
             Out.I(25).I(0).I(1).I(0).R(T);
             for (int32_t I = 0; I < 14; ++I)
                 Out.R(Curve);
         },
         [](FMenuCommand& C, UMenuPage*, UObject* Curve) {
             // ToOverlay is the second of the three stored switches, the only one set to 1. The
             // curve fills all 14 entries, so checking index 13 shows that the last one was
             // reached.
             auto& N = static_cast<FMenuNavigateCommand&>(C);
             EXPECT_EQ(N.ToOverlay, 1);
             EXPECT_EQ(N.Curves.Curves[13], Curve);
             EXPECT_EQ(N.Sound, nullptr);
         }},
        {"message before 248: the body alone", 247,
         [](FMenuBytes& Out, UMenuPage*, UObject* Curve) { Out.I(20).R(Curve).I(1).I(66); },
         [](FMenuCommand& C, UMenuPage*, UObject* Curve) {
             // The three stored values are the body, its name switch and the message code. Title
             // and extra text are not in this form and stay empty.
             auto& M = static_cast<FMenuMessageCommand&>(C);
             EXPECT_EQ(M.BodyText, Curve);
             EXPECT_EQ(M.BodyFromName, 1);
             EXPECT_EQ(M.TitleText, nullptr);
             EXPECT_EQ(M.ExtraText, nullptr);
             EXPECT_EQ(M.TitleFromName, 0);
             EXPECT_EQ(M.MessageCode, 66);
         }},
        {"owner notify before 257: the kind alone", 256, [](FMenuBytes& Out, UMenuPage*, UObject*) { Out.I(21).I(4); },
         [](FMenuCommand& C, UMenuPage*, UObject*) {
             auto& N = static_cast<FMenuOwnerNotifyCommand&>(C);
             EXPECT_EQ(N.DispatchKind, 4);
             // 157 is not in the data: it is what a new command holds, and the load must leave it
             // alone.
             EXPECT_EQ(N.DispatchArg1, 157);
             EXPECT_EQ(N.DispatchArg2, 0);
         }},
        {"owner input before 216: two values", 215, [](FMenuBytes& Out, UMenuPage*, UObject*) { Out.I(4).I(3).I(5); },
         [](FMenuCommand& C, UMenuPage*, UObject*) {
             auto& I = static_cast<FMenuOwnerInputCommand&>(C);
             EXPECT_EQ(I.CommandCode, 3);
             EXPECT_EQ(I.CommandArg, 5);
             EXPECT_EQ(I.CommandTarget, 0);
         }},
        {"branch before 224: no argument", 223,
         [](FMenuBytes& Out, UMenuPage*, UObject*) { Out.I(11).I(30).I(1).I(7).I(10); },
         [](FMenuCommand& C, UMenuPage*, UObject*) {
             // The data reads: variable 30, one sub-command, key 7, kind 10. A sub-command is
             // stored as its key followed by a complete command entry, here one whose kind has no
             // further data.
             auto& B = static_cast<FMenuBranchCommand&>(C);
             EXPECT_EQ(B.VariableId, 30);
             EXPECT_EQ(B.VariableArg, 0);
             ASSERT_NE(B.FindSubCommand(7), nullptr);
             EXPECT_EQ(B.FindSubCommand(7)->Kind, 10);
         }},
        {"refresh owner before 229: the code alone", 228, [](FMenuBytes& Out, UMenuPage*, UObject*) { Out.I(14).I(9); },
         [](FMenuCommand& C, UMenuPage*, UObject*) {
             auto& R = static_cast<FMenuRefreshCommand&>(C);
             EXPECT_EQ(R.Code, 9);
             EXPECT_EQ(R.Value, 0);
         }},
        {"kind 13 reads nothing", 275, [](FMenuBytes& Out, UMenuPage*, UObject*) { Out.I(13); },
         [](FMenuCommand& C, UMenuPage*, UObject*) { EXPECT_EQ(C.Kind, 13); }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // The same version goes to the byte builder and to the reader, since both choose the
        // layout by it.
        FMenuBytes Out = Bytes(Case.Version);
        Case.Write(Out, Target, Curve);
        int32_t Error = 0;
        int32_t Consumed = 0;
        FCommandPtr Command = LoadCommand(Table, Out.Bytes, Case.Version, Page, &Error, &Consumed);
        ASSERT_EQ(Error, 0);
        ASSERT_NE(Command, nullptr);
        // This catches a wrong version limit even when the values look right: one field too many
        // or too few moves the end position.
        EXPECT_EQ(Consumed, Out.Bytes.Num());
        Case.Check(*Command, Target, Curve);
    }
}

// Runs a filled command of each listed kind and compares the calls the manager recorded. An empty
// list means that the kind asks nothing of the manager in this state.
TEST_F(MenuCommandTest, EachKindAsksTheManagerForItsStep)
{
    Manager->CurrentPage = Page;
    Manager->CurrentGroup = Group;
    // Kind 17 has no fields set by Filled; its expected "Group Target" comes from this saved pair.
    Manager->SavedGroup = Group;
    Manager->SavedPage = Target;
    Group->AddPage(Page);
    struct FCase
    {
        int32_t Kind;
        std::vector<std::string> Calls;
    };
    // Kinds 4, 7, 11, 20 and 21 are absent here and have tests of their own below. Kinds 12 and 16
    // share one class, and the kind decides which close call is made. Kind 26 is silent because
    // its PendingKey is still 0.
    const FCase Cases[] = {
        {1, {"SwitchToSiblingPage Target"}},
        {2, {"GoBack curves Curve"}},
        {3, {"RefreshPageAvailability Page"}},
        {5, {}},
        {6, {}},
        {8, {}},
        {9, {"OpenPageGroup Group Target curves Curve"}},
        {10, {}},
        {12, {"CloseToBasePage 0 curves Curve"}},
        {13, {}},
        {14, {"RefreshPageAvailability Page"}},
        {15, {"FocusCurrentPage"}},
        {16, {"CloseToOverlayPage curves Curve"}},
        {17, {"OpenPageGroup Group Target no curves"}},
        {18, {}},
        {19, {}},
        {22, {"ApplyLevelSettings 1 0 1"}},
        {23, {"FocusItemById 11 22"}},
        {24, {"OpenErrorPage 4"}},
        {25, {"OpenPageGroup null Target curves Curve"}},
        {26, {}},
        {27, {}},
    };
    Manager->Level = reinterpret_cast<ULevel*>(Page); // a level to write into (not read)
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Kind);
        FCommandPtr Command = Filled(Case.Kind);
        // The recorder adds to its list, so calls from the previous case would otherwise be
        // counted here.
        Manager->Calls.clear();
        Command->Execute(Manager.get(), 0, 7);
        EXPECT_EQ(Manager->Calls, Case.Calls);
    }
    // Kind 1 opens the page when either page is not part of the scene.
    Target->Model->Mode = 1;
    Manager->Calls.clear();
    Filled(1)->Execute(Manager.get(), 0, 7);
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"OpenPage Target curves Curve"}));
    // A level-settings command with no switch set, or without a level, asks nothing.
    Manager->Calls.clear();
    // The level is still set at this point, so the missing switches alone explain the silence. The
    // next step reverses this: switches set, no level. The temporary pointer keeps the command
    // alive until Execute returns.
    FCommandPtr(CreateMenuCommand(22, Page, nullptr))->Execute(Manager.get(), 0, 7);
    Manager->Level = nullptr;
    Filled(22)->Execute(Manager.get(), 0, 7);
    EXPECT_TRUE(Manager->Calls.empty());
}

// Covers the kinds whose result is a request stored in the manager, so the fields of that request
// are checked as well as the calls.
TEST_F(MenuCommandTest, OwnerCommandsHandTheirValuesToTheGlue)
{
    // Kind 4 runs its action with a request for the page; target -1 names the page itself.
    FCommandPtr Input = Filled(4);
    Input->Execute(Manager.get(), 2, 7);
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"RunMenuAction 12 kind 34 param1 56 extra 2"}));
    static_cast<FMenuOwnerInputCommand&>(*Input).CommandTarget = -1;
    Input->Execute(Manager.get(), 2, 7);
    // The page's index is a handle from a reserved range and not a position in a list, so the
    // request can carry it as a number and the receiver can turn it back into the page.
    EXPECT_TRUE(IsInMenuHandleRange(Page->PageIndex));
    EXPECT_EQ(Manager->LastRequest.Param1, Page->PageIndex);
    EXPECT_EQ(Manager->LastRequest.Argument, Page->PageIndex);
    EXPECT_EQ(ResolveMenuHandleAs<UMenuPage>(Manager->LastRequest.Argument, EMenuHandleKind::Page), Page);

    // Kind 4 of an item uses the event as its input value and the item's value text.
    FMenuSlotDef* Def = Model->FindSlotDef(1);
    std::unique_ptr<FMenuDataElement> Item(CreateMenuItem(8, Def, Page));
    FCommandPtr ItemInput(CreateMenuCommand(4, nullptr, Item.get()));
    static_cast<FMenuOwnerInputCommand&>(*ItemInput).CommandTarget = -1;
    Manager->Calls.clear();
    // Trigger and event differ on purpose: a page-owned command put its trigger (2) in Extra,
    // while this item-owned one must put the event (5) there and not the trigger 19.
    ItemInput->Execute(Manager.get(), 19, 5);
    EXPECT_EQ(Manager->LastRequest.RowValue, Item->ItemIndex);
    EXPECT_EQ(Manager->LastRequest.Param1, Item->ItemIndex);
    EXPECT_EQ(Manager->LastRequest.Extra, 5);
    EXPECT_EQ(Manager->LastRequest.Argument, -1);

    // Kind 21 goes to the pending-command step: modes 1 to 4 complete at once.
    Manager->Calls.clear();
    // The fields move over as follows: mode 3 selects the step, arguments 8 and 9 become Kind and
    // Param1, and the trigger 2 becomes Extra.
    Filled(21)->Execute(Manager.get(), 2, 7);
    EXPECT_EQ(Manager->StoredCommand.Kind, 8);
    EXPECT_EQ(Manager->StoredCommand.Param1, 9);
    EXPECT_EQ(Manager->StoredCommand.Extra, 2);
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"HandleEvent 4 param1 2 param2 -1"}));
    // Mode 5 shows the popup instead.
    FCommandPtr Popup = Filled(21);
    // The arguments stay 8 and 9, so the popup still shows kind 8; the mode alone changes the
    // route.
    static_cast<FMenuOwnerNotifyCommand&>(*Popup).DispatchKind = 5;
    Manager->Calls.clear();
    Popup->Execute(Manager.get(), 2, 7);
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"ShowPopup kind 8"}));

    // Kind 20 keeps the message: the flag puts the page's name in the body.
    Filled(20)->Execute(Manager.get(), 3, 7);
    EXPECT_EQ(Manager->MessageCommand.Kind, 77);
    EXPECT_EQ(Manager->MessageCommand.Extra, 3);
    EXPECT_EQ(Str(Manager->MessageBody), u"Page");
    EXPECT_EQ(Str(Manager->MessageTitle), u"");
    EXPECT_TRUE(Manager->MessageExtra.IsEmpty());
}

// A branch asks the manager for its variable and runs the sub-command stored under the answer. The
// page key command reuses such a branch but supplies the value itself.
TEST_F(MenuCommandTest, BranchesRunTheSubCommandOfTheVariablesValue)
{
    FCommandPtr Branch = Filled(11);
    // The variable answers 3: the sub-command stored under 3 runs with the
    // branch's own trigger and source.
    Manager->VariableAnswer = 3;
    Branch->Execute(Manager.get(), 6, 7);
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"GetMenuVariable 40 arg 2", "OpenErrorPage 0"}));
    // The branch keeps the trigger it was run with.
    EXPECT_EQ(static_cast<FMenuBranchCommand&>(*Branch).RunTrigger, 6);
    // A value without a sub-command, a null sub-command or an unknown id runs nothing.
    for (int32_t Answer : {9, 4, -1})
    {
        Manager->VariableAnswer = Answer;
        Manager->Calls.clear();
        Branch->Execute(Manager.get(), 6, 7);
        EXPECT_EQ(Manager->Calls.size(), 1u) << Answer;
    }

    // The page key command runs the target's event-0 branch of variable 32 with the key.
    auto* Key = static_cast<FMenuPageKeyCommand*>(Filled(26).release());
    FCommandPtr KeyOwner(Key);
    auto* KeyBranch = static_cast<FMenuBranchCommand*>(CreateMenuCommand(11, Target, nullptr));
    KeyBranch->VariableId = 32;
    KeyBranch->SubCommands.SetValue(5, CreateMenuCommand(15, Target, nullptr));
    Target->SetEventCommand(0, KeyBranch);
    Manager->Calls.clear();
    Key->Execute(Manager.get(), 0, 7);
    EXPECT_TRUE(Manager->Calls.empty()); // no key: nothing
    // Key 6 has no sub-command, so nothing runs, yet the key is used up: PendingKey returns to 0
    // and cannot act on a later run.
    Key->PendingKey = 6;
    Key->Execute(Manager.get(), 0, 7);
    EXPECT_TRUE(Manager->Calls.empty());
    EXPECT_EQ(Key->PendingKey, 0);
    Key->PendingKey = 5;
    Key->Execute(Manager.get(), 0, 7);
    // No GetMenuVariable call appears: the pending key 5 took the place of the manager's answer.
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"FocusCurrentPage"}));
    EXPECT_EQ(Key->PendingKey, 0);
    // Another event-0 command runs itself with trigger 11.
    Target->SetEventCommand(0, CreateMenuCommand(24, Target, nullptr));
    // With no branch to choose from, the key just has to be nonzero. The 0 in the expected call is
    // the error page command's own PageKey.
    Key->PendingKey = 1;
    Manager->Calls.clear();
    Key->Execute(Manager.get(), 0, 7);
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"OpenErrorPage 0"}));
}

// The same command type runs with different sources against one manager state. The trigger and
// event stay the same, so the differences come from FocusSource.
TEST_F(MenuCommandTest, FocusByCodeFollowsItsSource)
{
    struct FCase
    {
        int32_t Source;
        std::vector<std::string> Calls;
    };
    Manager->SelectedMapIndex = 4;
    // Seen in the row for source 97, which asks for item 64 with this 9 as the value.
    Manager->FocusedBoardRow = 9;
    Manager->MenuMode = 4;
    Manager->SelectionSwitch = 1;
    Manager->SelectionWords[0] = 10;
    Manager->SelectionWords[1] = 11;
    Manager->SelectionWords[2] = 12;
    Manager->SelectionWords[3] = -1;
    // Source 0 gives 96 and -1 from a command whose item and value were never set. Sources 64 and
    // 5 ask for nothing in this state.
    const FCase Cases[] = {
        {0, {"FocusItemById 96 -1"}},       {3, {"FocusItemById 1 4"}},  {6, {"FocusItemById 31 11"}},
        {19, {"FocusItemById 7 1"}},        {64, {}},                    {97, {"FocusItemById 64 9"}},
        {5, {}},
    };
    for (const FCase& Case : Cases)
    {
        FMenuFocusByCodeCommand Command;
        Command.FocusSource = Case.Source;
        Manager->Calls.clear();
        Command.Execute(Manager.get(), 11, 7);
        EXPECT_EQ(Manager->Calls, Case.Calls) << Case.Source;
    }
}

// The target is stored as numbers and turned back into an item by AfterLoad, so loading takes two
// steps: read the entry, then call AfterLoad before using TargetItem.
TEST_F(MenuCommandTest, HighlightCommandsNameAnObjectItemOfTheirPage)
{
    FMenuSlotDef* Def = Model->FindSlotDef(1);
    Def->ItemKind = 4;
    FMenuItemList& List = Page->GetSlotItems(1);
    List.AddItem(CreateMenuItem(3, Def, Page));
    // Two items are added so that the target sits at position 1; with a single item, a lost
    // position that fell back to 0 would still find it.
    List.AddItem(CreateMenuItem(3, Def, Page));
    FMenuHighlightItemCommand Command;
    Command.OwnerPage = Page;
    Command.TargetItem = List[1];
    FMenuBytes Out = Bytes();
    Out.R(Page).I(1).I(1).C(0);
    const std::vector<uint8_t> Saved = SaveCommand(Table, &Command);
    // The first four bytes hold the kind, which Out leaves out, so they are skipped in the
    // comparison.
    EXPECT_EQ(std::vector<uint8_t>(Saved.begin() + 4, Saved.end()),
              std::vector<uint8_t>(Out.Bytes.begin(), Out.Bytes.end()));
    int32_t Error = 0;
    FCommandPtr Loaded = LoadCommand(Table, ToArray(Saved), 275, Page, &Error);
    ASSERT_EQ(Error, 0);
    Loaded->AfterLoad();
    EXPECT_EQ(static_cast<FMenuHighlightItemCommand&>(*Loaded).TargetItem, List[1]);
    Loaded->Execute(Manager.get(), 0, 7);
    EXPECT_EQ(Manager->ActiveOverlay, List[1]);
    FMenuClearHighlightCommand().Execute(Manager.get(), 0, 7);
    EXPECT_EQ(Manager->ActiveOverlay, nullptr);
    // An item of another kind is not a target; without a target only -1 is stored.
    Def->ItemKind = 8;
    // AfterLoad looks the target up anew each time, so a second call after the slot's kind has
    // changed clears the pointer found before.
    Loaded->AfterLoad();
    EXPECT_EQ(static_cast<FMenuHighlightItemCommand&>(*Loaded).TargetItem, nullptr);
    FMenuHighlightItemCommand Empty;
    Empty.OwnerPage = Page;
    FMenuBytes Short = Bytes();
    Short.I(7).R(Page).I(-1).C(0);
    EXPECT_EQ(SaveCommand(Table, &Empty), std::vector<uint8_t>(Short.Bytes.begin(), Short.Bytes.end()));
}

// Copies every kind from a page-owned source to an item. Some kinds drop their curves, some move
// to the new owner, some keep the old one, and some copy their data whole.
TEST_F(MenuCommandTest, CopiesForANewOwnerKeepWhatTheirKindKeeps)
{
    FMenuSlotDef* Def = Model->FindSlotDef(1);
    // The copies keep plain pointers to this item, so it is declared outside the loop and outlives
    // them.
    std::unique_ptr<FMenuDataElement> Item(CreateMenuItem(8, Def, Page));
    for (int32_t Kind = 1; Kind <= 27; ++Kind)
    {
        SCOPED_TRACE(Kind);
        FCommandPtr Source = Filled(Kind);
        FCommandPtr Copy(Source->CopyForOwner(nullptr, Item.get()));
        // These two kinds refuse to be copied, so callers of CopyForOwner must expect null.
        if (Kind == 13 || Kind == 27)
        {
            EXPECT_EQ(Copy, nullptr);
            continue;
        }
        ASSERT_NE(Copy, nullptr);
        EXPECT_EQ(Copy->Kind, Kind);
        switch (Kind)
        {
        case 1:
            EXPECT_EQ(static_cast<FMenuOpenPageCommand&>(*Copy).TargetPage, Target);
            // Filled put a curve in the source, so an empty set shows that the copy leaves curves
            // behind while it keeps the target page.
            EXPECT_TRUE(static_cast<FMenuOpenPageCommand&>(*Copy).Curves.IsEmpty());
            break;
        case 2: EXPECT_TRUE(static_cast<FMenuGoBackCommand&>(*Copy).Curves.IsEmpty()); break;
        case 9: EXPECT_TRUE(static_cast<FMenuSwitchGroupCommand&>(*Copy).Curves.IsEmpty()); break;
        case 12:
        case 16: EXPECT_TRUE(static_cast<FMenuClosePagesCommand&>(*Copy).Curves.IsEmpty()); break;
        case 3:
        case 4:
        case 20:
        case 21:
            EXPECT_EQ(Copy->AsOwned()->OwnerItem, Item.get());
            EXPECT_EQ(Copy->AsOwned()->OwnerPage, nullptr);
            break;
        case 5:
        case 6:
        // These keep the source's page although the call passed a null page and an item.
        case 8: EXPECT_EQ(Copy->AsOwned()->OwnerPage, Page); break;
        case 11:
        {
            auto& B = static_cast<FMenuBranchCommand&>(*Copy);
            EXPECT_EQ(B.OwnerItem, Item.get());
            EXPECT_EQ(B.VariableId, 40);
            EXPECT_EQ(B.VariableArg, 2); // taken over with the branch
            // The source was never run, so this trigger does not come from an earlier Execute.
            EXPECT_EQ(B.RunTrigger, 19);
            ASSERT_NE(B.FindSubCommand(3), nullptr);
            EXPECT_EQ(B.FindSubCommand(3)->Kind, 24);
            EXPECT_EQ(B.FindSubCommand(4), nullptr);
            break;
        }
        case 14:
        {
            auto& R = static_cast<FMenuRefreshCommand&>(*Copy);
            // The source held 5 and 6; neither is taken over, and the copy has no owner at all.
            EXPECT_EQ(R.Code, 157);
            EXPECT_EQ(R.Value, 0);
            EXPECT_EQ(R.OwnerPage, nullptr);
            EXPECT_EQ(R.OwnerItem, nullptr);
            break;
        }
        case 18:
        case 19: EXPECT_EQ(static_cast<FMenuItemSwitchCommand&>(*Copy).TargetItem, Item.get()); break;
        case 22:
        case 23:
        case 24:
        // Compared by saved bytes, so the curves and the sound of kind 25 are kept here, unlike
        // the curves of kinds 1, 2, 9, 12 and 16.
        case 25: EXPECT_EQ(SaveCommand(Table, Copy.get()), SaveCommand(Table, Source.get())); break;
        case 26: EXPECT_EQ(static_cast<FMenuPageKeyCommand&>(*Copy).PendingKey, 0); break;
        default: break;
        }
    }
    // Items made for a page: kinds 18 and 19 loaded with a page have no target and do nothing.
    FCommandPtr Loaded = Filled(18);
    Loaded->Execute(Manager.get(), 0, 7);
    EXPECT_TRUE(Manager->Calls.empty());
}

// Damaged data must end in a reader error, not in endless recursion or a huge allocation.
TEST_F(MenuCommandTest, DeepBranchesAndHugeCountsAreRefused)
{
    // Branches nested past the limit: each level one sub-command of kind 11.
    FMenuBytes Deep = Bytes();
    // Each round writes a branch with one sub-command, whose entry is the branch of the next
    // round. The 0 after the loop closes the innermost one with no command. The test relies on
    // MaxMenuCommandNesting being below 40.
    for (int32_t Level = 0; Level < 40; ++Level)
        Deep.I(11).I(1).I(0).I(1).I(Level);
    Deep.I(0);
    int32_t Error = 0;
    FCommandPtr Refused = LoadCommand(Table, Deep.Bytes, 275, Page, &Error);
    EXPECT_NE(Error, 0);
    EXPECT_TRUE(Log.Contains(u"nest deeper"));
    // The same nesting within the limit loads.
    FMenuBytes Shallow = Bytes();
    // Exactly the limit has to load, so the limit itself is still an allowed depth.
    for (int32_t Level = 0; Level < MaxMenuCommandNesting; ++Level)
        Shallow.I(11).I(1).I(0).I(1).I(Level);
    Shallow.I(0);
    FCommandPtr Loaded = LoadCommand(Table, Shallow.Bytes, 275, Page, &Error);
    EXPECT_EQ(Error, 0);
    // A count larger than the data left.
    FMenuBytes Huge = Bytes();
    Huge.I(11).I(1).I(0).I(0x7FFFFFFF);
    // Cleared so that the message found below belongs to this load and not to the nesting error.
    Log.Lines.clear();
    LoadCommand(Table, Huge.Bytes, 275, Page, &Error);
    EXPECT_NE(Error, 0);
    EXPECT_TRUE(Log.Contains(u"larger than"));
    FMenuBytes Entries = Bytes();
    Entries.I(1).R(nullptr);
    for (int32_t I = 0; I < 14; ++I)
        Entries.R(nullptr);
    // At 12 bytes an entry this count means 6442450944 bytes, more than 32 bits can hold, so a
    // size check done in 32 bits would see a wrapped value.
    Entries.C(1 << 29);
    LoadCommand(Table, Entries.Bytes, 275, Page, &Error);
    EXPECT_NE(Error, 0);
}

// Kind 1 plays on the menu cube's actor and kind 2 on the actor of its target item. The steps add
// one condition at a time, so their order matters.
TEST_F(MenuCommandTest, EventSoundsPlayOnTheirChannelWithTheirLeadSounds)
{
    auto* Sound = Make<USound>(u"Click");
    auto* Flagged = Make<USound>(u"Flagged");
    // This bit makes the manager's lead sound play before the sound itself.
    Flagged->SoundValueA = 0x8;
    auto* Prefix = Make<USound>(u"Prefix");
    auto* Lead = Make<USound>(u"Lead");
    auto* Cube = Make<UMenuCube>();
    auto* CubeActor = Make<AMenuActor>();
    Manager->MenuCube = Cube;
    Manager->VoicePrefixSound = Prefix;
    Manager->LeadSound = Lead;

    FMenuSound Plain(1);
    Plain.Sound = Sound;
    Plain.Execute(Manager.get());
    EXPECT_TRUE(Manager->Calls.empty()); // the cube has no actor
    Cube->Actor = CubeActor;
    Plain.Execute(Manager.get());
    Plain.UseSecondChannel = 1;
    Plain.Execute(Manager.get());
    Plain.Sound = Flagged;
    Plain.UseSecondChannel = 0;
    Plain.Execute(Manager.get());
    // The first run gives "8 Click". The second channel gives "9 Prefix" and then "9 Click". The
    // flagged sound back on the first channel gives "8 Lead" and then "8 Flagged".
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"PlaySound 8 Click", "PlaySound 9 Prefix", "PlaySound 9 Click",
                                                        "PlaySound 8 Lead", "PlaySound 8 Flagged"}));
    Manager->Calls.clear();
    Manager->LoadingScreen = 1;
    Plain.Execute(Manager.get());
    EXPECT_TRUE(Manager->Calls.empty());

    // Kind 2 plays on its item's actor in slot 5 when a level is there.
    std::unique_ptr<FMenuDataElement> Item(CreateMenuItem(8, Model->FindSlotDef(1), Page));
    // LoadingScreen is still 1 from the step above. It silenced kind 1 but does not stop this
    // kind, which plays once it has both an actor and a level.
    FMenuSound OnItem(2);
    OnItem.Sound = Sound;
    OnItem.Target = Item.get();
    OnItem.Execute(Manager.get());
    Item->Actor = CubeActor;
    OnItem.Execute(Manager.get());
    EXPECT_TRUE(Manager->Calls.empty()); // no level
    Manager->Level = reinterpret_cast<ULevel*>(Page);
    OnItem.Execute(Manager.get());
    EXPECT_EQ(Manager->Calls, (std::vector<std::string>{"PlaySound 5 Click"}));

    // The second channel switch is stored from version 271.
    Plain.UseSecondChannel = 1;
    TArray<uint8_t> Saved;
    {
        FTableWriter Writer(Saved, Table, 275);
        Plain.Serialize(Writer);
    }
    FMenuSound Loaded(1);
    FTableReader Reader(Saved, Table, 275);
    Loaded.Serialize(Reader);
    EXPECT_EQ(Loaded.UseSecondChannel, 1);
    FMenuBytes Old = Bytes(270);
    Old.R(Sound);
    FMenuSound FromOld(1);
    // Set to 1 first so that the 0 below shows the load resetting the switch when the version does
    // not store it.
    FromOld.UseSecondChannel = 1;
    FTableReader OldReader(Old.Bytes, Table, 270);
    FromOld.Serialize(OldReader);
    EXPECT_EQ(FromOld.UseSecondChannel, 0);
    EXPECT_EQ(OldReader.GetPosition(), Old.Bytes.Num());
    // Copies: kind 1 without its channel switch, kind 2 with its target; no others.
    std::unique_ptr<FMenuSound> Copy(CopySound(&Plain));
    EXPECT_EQ(Copy->UseSecondChannel, 0);
    std::unique_ptr<FMenuSound> ItemCopy(CopySound(&OnItem));
    EXPECT_EQ(ItemCopy->Target, Item.get());
    FMenuSound Odd(3);
    EXPECT_EQ(CopySound(&Odd), nullptr);
}
