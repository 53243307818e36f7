// The interaction master: input seen by the interactions first, what reaches
// the key state and the bindings, ticking and drawing; the console: typing,
// history, its commands and its typing line on the canvas.

#include "InputTestSupport.h"

#include "platform/win32/TextConvert.h"

#include "core/PlatformServices.h"
#include "engine/EngineGlobals.h"
#include "engine/input/InteractionCanvas.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"

#include <string>
#include <vector>

namespace
{

const char16_t* const InteractionsIni = u"[Engine.Input]\r\n"
                                        u"IK_Space=Button bJump\r\n"
                                        u"IK_JoyX=Axis aStrafe SpeedBase=1\r\n"
                                        u"IK_Left=Button bFire\r\n";

struct FSeenEvent
{
    int32_t Key;
    int32_t Kind;
    float Delta;
    bool operator==(const FSeenEvent&) const = default;
};

} // namespace

// A global interaction served natively that records what it is offered.
class UTestInteraction : public UInteraction
{
    MG_DECLARE_CLASS(UTestInteraction, UInteraction, u"TestInteraction")

public:
    UTestInteraction()
    {
        InteractionFlags = InteractionFlag_AcceptsInput | InteractionFlag_Drawn | InteractionFlag_Ticked |
                           InteractionFlag_NativeHandlers;
    }
    int32_t KeyEvent(uint8_t& Key, uint8_t& Kind, float Delta) override
    {
        Seen.push_back({Key, Kind, Delta});
        return Consume ? 1 : 0;
    }
    int32_t KeyType(uint8_t&, char16_t Character) override
    {
        Typed.push_back(Character);
        return 0;
    }
    void Tick(float DeltaSeconds) override { Ticked += DeltaSeconds; }
    void PostRender(UObject* Canvas) override { Drawn.push_back(Canvas); }

    bool Consume = false;
    std::vector<FSeenEvent> Seen;
    std::u16string Typed;
    float Ticked = 0.0f;
    std::vector<UObject*> Drawn;
};
MG_IMPLEMENT_CLASS(UTestInteraction)

// A canvas that records the drawing calls of the interactions.
class UTestCanvas : public UObject, public FInteractionCanvas
{
    MG_DECLARE_CLASS(UTestCanvas, UObject, u"TestCanvas")

public:
    UTestCanvas() = default;
    void GetClipSize(float& X, float& Y) override
    {
        X = 640.0f;
        Y = 480.0f;
    }
    void SetStyle(uint8_t Style) override { Calls.push_back(u"Style " + Num(Style)); }
    void UseSecondFont() override { Calls.push_back(u"SecondFont"); }
    void StrLen(const char16_t* Text, float& XL, float& YL) override
    {
        XL = 8.0f * float(std::u16string(Text).size());
        YL = 10.0f;
    }
    void SetPos(float X, float Y) override { Calls.push_back(u"Pos " + Num(int32_t(X)) + u"," + Num(int32_t(Y))); }
    void DrawMaterialTile(UObject*, float XL, float YL, float, float, float, float) override
    {
        Calls.push_back(u"Tile " + Num(int32_t(XL)) + u"x" + Num(int32_t(YL)));
    }
    void SetDrawColor(uint8_t R, uint8_t G, uint8_t B) override
    {
        Calls.push_back(u"Color " + Num(R) + u"," + Num(G) + u"," + Num(B));
    }
    void SetCenter(bool Center) override { Calls.push_back(Center ? u"Center" : u"NoCenter"); }
    void DrawText(const char16_t* Text, bool) override { Calls.push_back(u"Text " + std::u16string(Text)); }

    static std::u16string Num(int32_t Value)
    {
        const std::string Text = std::to_string(Value);
        return std::u16string(Text.begin(), Text.end());
    }
    std::vector<std::u16string> Calls;
};
MG_IMPLEMENT_CLASS(UTestCanvas)

namespace
{

class InteractionsTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        RegisterNativeClass<UTestInteraction>(FName(u"InputTests"), 0, UObject::StaticClass());
        RegisterNativeClass<UTestCanvas>(FName(u"InputTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        SetInputConfig(InteractionsIni);
        MakeWorld();
        Watcher = Cast<UTestInteraction>(Master->AddInteraction(u"InputTests.TestInteraction", Viewport));
        ASSERT_NE(Watcher, nullptr);
    }

    UTestInteraction* Watcher = nullptr;
};

} // namespace

TEST_F(InteractionsTest, InteractionsSeeKeysFirstAndReleasesAlwaysReachTheKeyState)
{
    // Nobody consumes: the bindings act.
    Press(InputKey::Space);
    EXPECT_EQ(Byte(u"bJump"), 1);
    EXPECT_EQ(Watcher->Seen.back(), (FSeenEvent{InputKey::Space, InputEventKind::Press, 0.0f}));

    // The interaction takes the keyboard: the release still clears the key
    // state, and a consumed press stays out of it.
    Watcher->Consume = true;
    EXPECT_EQ(Release(InputKey::Space), 1);
    EXPECT_EQ(Input->KeyState[InputKey::Space], 0);
    EXPECT_EQ(Byte(u"bJump"), 1); // the bindings did not run
    EXPECT_EQ(Press(InputKey::Space), 1);
    EXPECT_EQ(Input->KeyState[InputKey::Space], 0);

    // Asked to keep the key state, the master lets a consumed press in.
    Master->bKeepKeyStateOnConsume = 1;
    Release(InputKey::Space);
    Press(InputKey::Space);
    EXPECT_EQ(Input->KeyState[InputKey::Space], 1);

    // Nothing happens while the main loop is not running.
    SetMainLoopRunning(false);
    const size_t Seen = Watcher->Seen.size();
    EXPECT_EQ(Press(InputKey::Left), 0);
    EXPECT_EQ(Watcher->Seen.size(), Seen);
}

TEST_F(InteractionsTest, TheStickIsAnArrowKeyToTheInteractionsOnly)
{
    Key(InputKey::JoyX, InputEventKind::Axis, -0.5f);
    EXPECT_EQ(Watcher->Seen.back(), (FSeenEvent{InputKey::Left, InputEventKind::Axis, -0.5f}));
    EXPECT_FLOAT_EQ(Float(u"aStrafe"), -0.5f); // the bindings still got IK_JoyX
    EXPECT_EQ(Byte(u"bFire"), 0);
    Key(InputKey::JoyX, InputEventKind::Axis, 0.25f);
    EXPECT_EQ(Watcher->Seen.back().Key, InputKey::Right);
    Key(InputKey::JoyY, InputEventKind::Axis, -1.0f);
    EXPECT_EQ(Watcher->Seen.back().Key, InputKey::Down);
    Key(InputKey::JoyY, InputEventKind::Axis, 1.0f);
    EXPECT_EQ(Watcher->Seen.back().Key, InputKey::Up);
}

TEST_F(InteractionsTest, TheMasterTicksAndDrawsItsNativeInteractions)
{
    Master->DispatchTick(0.25f);
    Master->DispatchTick(0.5f);
    EXPECT_FLOAT_EQ(Watcher->Ticked, 0.75f);
    auto* Canvas = static_cast<UTestCanvas*>(UObject::MakeObject(UTestCanvas::StaticClass(), Package, FName(), 0));
    Master->DispatchPreRender(Canvas);
    EXPECT_TRUE(Watcher->Drawn.empty());
    Master->DispatchPostRender(Canvas);
    EXPECT_EQ(Watcher->Drawn, std::vector<UObject*>{Canvas});
    // An interaction that is not drawn is left out.
    Watcher->InteractionFlags &= ~InteractionFlag_Drawn;
    Master->DispatchPostRender(Canvas);
    EXPECT_EQ(Watcher->Drawn.size(), 1u);
    // A class that is no interaction is refused.
    EXPECT_EQ(Master->AddInteraction(u"Engine.Input", Viewport), nullptr);
    EXPECT_EQ(Master->AddInteraction(u"Engine.NoSuchThing", Viewport), nullptr);
}

TEST_F(InteractionsTest, AnInteractionRunsOnlyThePlayersCommands)
{
    struct FCase
    {
        const char16_t* Command;
        bool Runs;
    } const Cases[] = {
        {u"SAY hello", true}, {u"say hello", true}, {u"TEAMSAY go", true}, {u"SHOT", true},    {u"QUIT", true},
        {u"EXIT", true},      {u"SAYS x", false},   {u"GOD", false},       {u"OBJ GC", false}, {u" ", false},
    };
    for (const FCase& Case : Cases)
    {
        Viewport->Commands.clear();
        EXPECT_EQ(Watcher->ConsoleCommand(Case.Command), Case.Runs) << plat::ToUtf8(Case.Command);
        EXPECT_EQ(Viewport->Commands.size(), Case.Runs ? 1u : 0u) << plat::ToUtf8(Case.Command);
    }
    // Without a master: a warning and nothing run.
    Watcher->OwningMaster = nullptr;
    Viewport->Commands.clear();
    EXPECT_FALSE(Watcher->ConsoleCommand(u"SAY hello"));
    EXPECT_TRUE(Viewport->Commands.empty());
    EXPECT_FALSE(Warnings.Messages.empty());
}

TEST_F(InteractionsTest, TheConsoleTakesATypedLineAndKeepsItsHistory)
{
    ASSERT_NE(Console, nullptr);
    EXPECT_EQ(Master->SharedInteractions[0], Console);
    // The console key opens the line; while it is open the game sees no key
    // and the other interactions see no typed character.
    EXPECT_EQ(Press(InputKey::Tilde), 1);
    EXPECT_EQ(Console->bTyping, 1);
    Type(u"`say hellox");
    Press(InputKey::Backspace);
    EXPECT_EQ(Str(Console->TypingLine), u"say hello");
    EXPECT_TRUE(Watcher->Typed.empty());
    EXPECT_EQ(Press(InputKey::Space), 1);
    EXPECT_EQ(Byte(u"bJump"), 0);

    // The line is drawn over the frame through the canvas.
    auto* Canvas = static_cast<UTestCanvas*>(UObject::MakeObject(UTestCanvas::StaticClass(), Package, FName(), 0));
    Master->DispatchPostRender(Canvas);
    EXPECT_EQ(Canvas->Calls,
              (std::vector<std::u16string>{u"Style 1", u"SecondFont", u"Pos 0,448", u"Pos 0,446", u"Color 0,128,0",
                                           u"Pos 0,451", u"NoCenter", u"Text (>say hello_"}));

    Press(InputKey::Enter);
    EXPECT_EQ(Console->bTyping, 0);
    EXPECT_EQ(Viewport->Commands, std::vector<std::u16string>{u"say hello"});

    // A command the console may not run is refused, and remembered.
    Press(InputKey::Tilde);
    Type(u"god");
    Press(InputKey::Enter);
    EXPECT_EQ(Viewport->Commands.size(), 1u);
    EXPECT_TRUE(Log.Contains(u"The console does not run 'god'"));

    // Up walks back through the history, Down forward; Escape closes.
    Press(InputKey::Tilde);
    Press(InputKey::Up);
    EXPECT_EQ(Str(Console->TypingLine), u"god");
    Press(InputKey::Up);
    EXPECT_EQ(Str(Console->TypingLine), u"say hello");
    Press(InputKey::Down);
    EXPECT_EQ(Str(Console->TypingLine), u"god");
    Press(InputKey::Down);
    EXPECT_TRUE(Console->TypingLine.IsEmpty());
    Press(InputKey::Escape);
    EXPECT_EQ(Console->bTyping, 0);
    EXPECT_EQ(Console->History.Num(), 2);

    // The line and the history are bounded.
    Press(InputKey::Tilde);
    Type(std::u16string(400, u'a').c_str());
    EXPECT_EQ(Console->TypingLine.Len(), ConsoleMaxLineLength);
    Press(InputKey::Escape);
    for (int32_t I = 0; I < 20; ++I)
    {
        Press(InputKey::Tilde);
        Type(u"say x");
        Press(InputKey::Enter);
    }
    EXPECT_EQ(Console->History.Num(), ConsoleHistoryCount);
}

TEST_F(EngineTest, TheConsoleTakesATypedCommandToTheEngine)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    UViewport* Viewport = Engine->Client->GetFirstViewport();
    ASSERT_NE(Viewport, nullptr);
    SetMainLoopRunning(true);
    RequestingExit = 0;
    EXPECT_EQ(Engine->InputEvent(Viewport, 0, InputKey::Tilde, InputEventKind::Press, 0.0f), 1);
    for (const char16_t* C = u"exit"; *C; ++C)
        Engine->KeyEvent(Viewport, 0, *C);
    Engine->InputEvent(Viewport, 0, InputKey::Enter, InputEventKind::Press, 0.0f);
    EXPECT_NE(RequestingExit.load(), 0);
    EXPECT_TRUE(Log.Contains(u"(>exit"));
    RequestingExit = 0;
}
