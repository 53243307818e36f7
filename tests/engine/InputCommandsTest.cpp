// The input's console commands, key names in their three forms, key escapes
// of localized texts and the binding strings written from a profile.

#include "InputTestSupport.h"

#include "platform/win32/TextConvert.h"

#include "object/ScriptAssembler.h"

#include "core/Localize.h"
#include "core/SettingsStore.h"
#include "engine/EngineGlobals.h"
#include "object/objects/Property.h"
#include "object/startup/GameString.h"

#include <string>
#include <vector>

namespace
{

const char16_t* const CommandsIni = u"[Engine.Input]\r\n"
                                    u"IK_Space=Button bJump\r\n"
                                    u"IK_Joy13=Button bJump\r\n"
                                    u"IK_Joy15=Button bFire\r\n"
                                    u"IK_JoyR=Axis aTurn SpeedBase=1\r\n"
                                    u"IK_JoyU=Axis aStrafe SpeedBase=1\r\n";

class FLines : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    std::vector<std::u16string> Lines;
};

class InputCommandsTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        SetInputConfig(CommandsIni);
        MakeWorld();
        SavedRunning = GProcessRunning;
        GProcessRunning = true;
    }
    void TearDown() override
    {
        GProcessRunning = SavedRunning;
        InputTest::TearDown();
    }
    // Runs a command of the input; its answer, with the lines it wrote.
    int32_t Run(const char16_t* Command, std::vector<std::u16string>* Lines = nullptr)
    {
        FLines Output;
        const int32_t Answer = Input->ExecInputCommand(Command, Output);
        if (Lines)
            *Lines = Output.Lines;
        return Answer;
    }
    std::u16string Written(const char16_t* Command)
    {
        std::vector<std::u16string> Lines;
        Run(Command, &Lines);
        return Lines.empty() ? u"<nothing>" : Lines[0];
    }
    std::u16string BoundKey(char16_t Code, char16_t Next = 0, bool Brackets = true)
    {
        FString Out;
        Input->GetBoundKeyText(Out, Code, Next, Brackets);
        return Str(Out);
    }
    FProfileActionBinding Action(const char16_t* Name, const char16_t* Command, const char16_t* Key0,
                                 const char16_t* Key1, const char16_t* JoyKey, int32_t Group, const char16_t* Letter)
    {
        FProfileActionBinding Entry;
        Entry.ActionName = Name;
        Entry.Command = Command;
        Entry.Keys[0] = Key0;
        Entry.Keys[1] = Key1;
        Entry.JoyKey = JoyKey;
        Entry.ConflictGroup = Group;
        Entry.Letter = Letter;
        return Entry;
    }

    bool SavedRunning = false;
};

} // namespace

TEST_F(InputCommandsTest, KeysHaveShortLocalizedAndIconNames)
{
    GSettingsStore->ParseFileText(u"Engine.int", true, FString(u"[KeyNames]\r\nSpace=Leertaste\r\nEscape=Echap\r\n"));
    Viewport->KeyNames[65] = u"a";
    struct FCase
    {
        const char16_t* Command;
        const char16_t* Written;
    } const Cases[] = {
        {u"KEYNAME 32", u"Space"},
        {u"KEYNAME 239", u"Unknown10F"},  // the one name spelt "UK_"
        {u"KEYNAME 255", u""},            // outside the keys: an empty line
        {u"LOCALIZEDKEYNAME 1", u"\\Zl"}, // icons as they stand
        {u"LOCALIZEDKEYNAME 46", u"\\Z5"},
        {u"LOCALIZEDKEYNAME 32", u"LEERTASTE"}, // localized, upper-cased
        {u"LOCALIZEDKEYNAME 27", u"ECHAP"},
        {u"LOCALIZEDKEYNAME 9", u"TAB"},      // no localized text: the key itself
        {u"LOCALIZEDKEYNAME 65", u"A"},       // the platform's name
        {u"LOCALIZEDKEYNAME 190", u"PERIOD"}, // the platform has none: the short name
        {u"LOCALIZEDKEYNAME 400", u""},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Written(Case.Command), Case.Written) << plat::ToUtf8(Case.Command);
        EXPECT_EQ(Run(Case.Command), 1);
    }
    int32_t Key = -1;
    EXPECT_EQ(Input->LookupKey(u"IK_Space", Key), 1);
    EXPECT_EQ(Key, 32);
    EXPECT_EQ(Input->LookupKey(u"ik_space", Key), 1);
    EXPECT_EQ(Input->LookupKey(u"IK_Spaceship", Key), 0);
    EXPECT_EQ(Input->LookupKey(u"IK_MAX", Key), 0); // code 255 is no key
}

TEST_F(InputCommandsTest, BindingsCanBeReadAndChangedByCommand)
{
    EXPECT_EQ(Written(u"KEYBINDING IK_Space"), u"Button bJump");
    EXPECT_EQ(Written(u"KEYBINDING IK_None"), u"<nothing>");
    EXPECT_EQ(Written(u"KEYBINDING IK_Spcae"), u"<nothing>");
    EXPECT_EQ(Run(u"KEYBINDING IK_Spcae"), 1);
    EXPECT_EQ(Run(u"MODIFYBINDING IK_Nothing SPEED=3"), 1);

    // INVERTAXIS turns the two camera axes round and lets the rest go on.
    Input->FeedAxis(InputKey::JoyR, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(Float(u"aTurn"), 0.5f);
    EXPECT_EQ(Run(u"INVERTAXIS ARG"), 0);
    Input->FeedAxis(InputKey::JoyR, 0.5f, 1.0f);
    Input->FeedAxis(InputKey::JoyU, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(Float(u"aTurn"), -0.5f);
    EXPECT_FLOAT_EQ(Float(u"aStrafe"), -0.5f);
    EXPECT_EQ(Viewport->Effects, std::vector<std::u16string>{u"0 100 1"});
}

TEST_F(InputCommandsTest, TheConsoleStickPressesAndReleasesItsKeys)
{
    EXPECT_EQ(Run(u"VAXISBUTTONS SPEED=-0.9 DEADZONE=0.2"), 0);
    EXPECT_EQ(Byte(u"bJump"), 1);
    EXPECT_EQ(Input->KeyState[212], 1);
    // Back inside the dead zone: released.
    Run(u"VAXISBUTTONS SPEED=0.1 DEADZONE=0.2");
    EXPECT_EQ(Byte(u"bJump"), 0);
    EXPECT_EQ(Input->KeyState[212], 0);
    // Down, then left: a latched vertical key holds the horizontal axis.
    Run(u"VAXISBUTTONS SPEED=0.9 DEADZONE=0.2");
    EXPECT_EQ(Byte(u"bFire"), 1);
    Run(u"HAXISBUTTONS SPEED=-0.9 DEADZONE=0.2");
    EXPECT_EQ(Input->AxisButtonLatch[AxisButtonLatchIndex(215)], 0);
    // Straight from down to up: the opposite key is released.
    Run(u"VAXISBUTTONS SPEED=-0.9 DEADZONE=0.2");
    EXPECT_EQ(Byte(u"bFire"), 0);
    EXPECT_EQ(Byte(u"bJump"), 1);
    // Below the limit nothing is pressed.
    Run(u"VAXISBUTTONS SPEED=0 DEADZONE=0.2");
    Run(u"VAXISBUTTONS SPEED=0.5 LIMIT=0.6 DEADZONE=0.2");
    EXPECT_EQ(Input->KeyState[214], 0);
}

TEST_F(InputCommandsTest, SayGoesToTheMessageManagerWithTheProfileName)
{
    UPlayerProfile* Profile = MakeProfile();
    ASSERT_TRUE(Profile->SetStoredPlayerName(FString(u"Alice")));
    ValueAt<int32_t>(
        FindNamedProperty(TeamInfo->GetClass(), u"TeamIndex")->ElementIn(reinterpret_cast<uint8_t*>(TeamInfo))) = 1;

    EXPECT_EQ(Run(u"SAY hello all"), 0);
    EXPECT_EQ(Run(u"SAY"), 0); // an empty message says nothing
    // Without a team record, a team message goes nowhere.
    EXPECT_EQ(Run(u"TEAMSAY go"), 0);
    ValueAt<UObject*>(FindNamedProperty(ReplicationInfo->GetClass(), u"Team")
                          ->ElementIn(reinterpret_cast<uint8_t*>(ReplicationInfo))) = TeamInfo;
    EXPECT_EQ(Run(u"TEAMSAY go"), 0);
    EXPECT_EQ(RecordedCalls(),
              (std::vector<std::u16string>{u"Message Alice : hello all|-1|7|5", u"Message Alice (team): go|1|7|5"}));

    // QUALITY sets voice chat's bit rate when voice chat is installed.
    EXPECT_EQ(Run(u"QUALITY 8000"), 0);
    FRecordingVoiceChat Voice;
    GEngineServices.VoiceChat = &Voice;
    EXPECT_EQ(Run(u"QUALITY 8000"), 0);
    GEngineServices.VoiceChat = nullptr;
    EXPECT_EQ(Voice.BitRates, std::vector<int32_t>{8000});
}

TEST_F(InputCommandsTest, KeyEscapesNameTheKeyBoundToAnAction)
{
    EXPECT_EQ(BoundKey(u'\\'), u"\\");
    EXPECT_EQ(BoundKey(u'Z', u'l'), u"\\l");
    // Without a profile and without the game string: the fallback text.
    EXPECT_EQ(BoundKey(u'j'), u"[no Key for /j]");

    UPlayerProfile* Profile = MakeProfile();
    Profile->ActionBindings.AddItem(Action(u"Jump", u"Button bJump", u"IK_Space", u"IK_Enter", u"", 2, u"j"));
    Profile->ActionBindings.AddItem(Action(u"Duck", u"Button bDuck", u"", u"", u"", 2, u"d"));
    EXPECT_EQ(BoundKey(u'j'), u"[SPACE]");
    EXPECT_EQ(BoundKey(u'j', 0, false), u"SPACE");
    Profile->KeyColumn = 1;
    EXPECT_EQ(BoundKey(u'j'), u"[\\Z1]");
    EXPECT_EQ(BoundKey(u'J'), u"[no Key for /J]"); // letters are case-sensitive

    // A game string of that name gives the text of an action without key.
    ScriptAsm::FScriptClassBuilder Builder(Package, u"TestGameString", UGameString::StaticClass());
    Builder.Member<UStrProperty>(u"Text");
    UClass* StringClass = Builder.Finish();
    UObject* NoKey = UObject::MakeObject(StringClass, Package, FName(u"PC_MENU_BIND_NOKEY"), 0);
    ValueAt<FString>(FindNamedProperty(StringClass, u"Text")->ElementIn(reinterpret_cast<uint8_t*>(NoKey))) =
        u"unbound";
    EXPECT_EQ(BoundKey(u'd'), u"[unbound]");
}

TEST_F(InputCommandsTest, AProfileWritesTheBindingStrings)
{
    UPlayerProfile* Profile = MakeProfile();
    // No action table: the configured strings stay.
    Input->ApplyProfileBindings();
    EXPECT_EQ(Str(Input->KeyBindings[InputKey::Space]), u"Button bJump");

    Profile->ActionBindings.AddItem(Action(u"Jump", u"Button bJump", u"IK_Space", u"", u"IK_Joy1", 2, u"j"));
    Profile->ActionBindings.AddItem(Action(u"Fire", u"Button bFire", u"IK_Space", u"", u"", 3, u"f"));
    Profile->ActionBindings.AddItem(Action(u"Menu", u"Button bDuck", u"IK_Space", u"", u"", 5, u"m"));
    Profile->ActionBindings.AddItem(Action(u"Broken", u"Button bDuck", u"IK_Nowhere", u"", u"", 2, u"b"));
    Input->ApplyProfileBindings();
    EXPECT_EQ(Str(Input->KeyBindings[InputKey::Space]), u"Button bJump | Button bFire");
    EXPECT_EQ(Str(Input->KeyBindings[200]), u"Button bJump");
    EXPECT_TRUE(Input->KeyBindings[212].IsEmpty());
    Press(InputKey::Space);
    EXPECT_EQ(Byte(u"bJump"), 1);
    EXPECT_EQ(Byte(u"bFire"), 1);
    EXPECT_EQ(Byte(u"bDuck"), 0);
}
