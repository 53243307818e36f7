// Key events through the engine's input entry and the bindings read from
// "PC_input": the player controller's input values, its functions and
// console commands.

#include "InputTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/input/InputBindings.h"
#include "object/objects/Class.h"

#include <string>
#include <vector>

namespace
{

const char16_t* const BindingsIni = u"[Engine.Input]\r\n"
                                    u"Aliases[0]=(Alias=Jump,Command=\"Button bJump | SwitchWeapon 3\")\r\n"
                                    u"Aliases[1]=(Alias=Fire,Command=\"Button bFire\")\r\n"
                                    u"Aliases[2]=(Alias=Nested,Command=\"Alias Jump\")\r\n"
                                    u"IK_Space=Jump\r\n"
                                    u"IK_LeftMouse=Fire | OnRelease Say released\r\n"
                                    u"IK_W=Axis aForward Speed=300\r\n"
                                    u"IK_C=Toggle bDuck\r\n"
                                    u"IK_R=Count bCounter\r\n"
                                    u"IK_G=InvButton bGrab\r\n"
                                    u"IK_P=Pulse bPulse\r\n"
                                    u"IK_E=Grab 5\r\n"
                                    u"IK_T=Function Tease Loud\r\n"
                                    u"IK_Y=Tease !\r\n"
                                    u"IK_U=Taunt ! hello\r\n"
                                    u"IK_I=Taunt Angry hello there\r\n"
                                    u"IK_MouseX=Axis aMouseX Speed=6\r\n"
                                    u"IK_F1=Console SAY hello there\r\n"
                                    u"IK_Q=OpenMenu now please\r\n"
                                    u"IK_N=Button bNotInput | Button bMissing || Nested |\r\n"
                                    u"IK_B=Console REBUILD | Button bJump\r\n"
                                    u"IK_JoyX=Axis aStrafe SpeedBase=2 DeadZone=0.2\r\n"
                                    u"IK_JoyU=HAXISBUTTONS stick DeadZone=0.2\r\n"
                                    u"IK_Joy14=SwitchWeapon 7\r\n";

constexpr int32_t IK_C = 67, IK_E = 69, IK_G = 71, IK_I = 73, IK_N = 78, IK_P = 80, IK_Q = 81, IK_R = 82, IK_T = 84,
                  IK_U = 85, IK_W = 87, IK_Y = 89, IK_B = 66, IK_F1 = 112;

class InputBindingsTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        SetInputConfig(BindingsIni);
        MakeWorld();
    }

    // The calls and commands recorded since the last look.
    std::vector<std::u16string> NewCalls()
    {
        std::vector<std::u16string> Calls(RecordedCalls().begin() + long(SeenCalls), RecordedCalls().end());
        SeenCalls = RecordedCalls().size();
        return Calls;
    }
    std::vector<std::u16string> NewCommands()
    {
        std::vector<std::u16string> Commands(Viewport->Commands.begin() + long(SeenCommands), Viewport->Commands.end());
        SeenCommands = Viewport->Commands.size();
        return Commands;
    }

    size_t SeenCalls = 0;
    size_t SeenCommands = 0;
};

struct FValue
{
    const char16_t* Name; // "b..." bytes, "a..." floats
    float Expected;
};

struct FEventRow
{
    const char* What;
    int32_t Key;
    int32_t Kind;
    float Delta;
    std::vector<FValue> Values;
    std::vector<std::u16string> Calls;
    std::vector<std::u16string> Commands;
};

} // namespace

TEST_F(InputBindingsTest, KeyEventsDriveTheControllerThroughTheConfiguredBindings)
{
    constexpr int32_t Press = InputEventKind::Press, Release = InputEventKind::Release, Axis = InputEventKind::Axis;
    const FEventRow Rows[] = {
        {"alias: a button and a function, in order",
         InputKey::Space,
         Press,
         0,
         {{u"bJump", 1}},
         {u"SwitchWeapon 3"},
         {}},
        {"a second press without release changes nothing", InputKey::Space, Press, 0, {{u"bJump", 1}}, {}, {}},
        {"release clears the button", InputKey::Space, Release, 0, {{u"bJump", 0}}, {}, {}},
        {"alias button", InputKey::LeftMouse, Press, 0, {{u"bFire", 1}}, {}, {}},
        {"OnRelease runs on release only", InputKey::LeftMouse, Release, 0, {{u"bFire", 0}}, {}, {u"Say released"}},
        {"toggle flips the top bit", IK_C, Press, 0, {{u"bDuck", 0x80}}, {}, {}},
        {"toggle ignores release", IK_C, Release, 0, {{u"bDuck", 0x80}}, {}, {}},
        {"toggle flips back", IK_C, Press, 0, {{u"bDuck", 0}}, {}, {}},
        {"", IK_C, Release, 0, {}, {}, {}},
        {"a third press leaves it set", IK_C, Press, 0, {{u"bDuck", 0x80}}, {}, {}},
        {"count", IK_R, Press, 0, {{u"bCounter", 1}}, {}, {}},
        {"", IK_R, Release, 0, {{u"bCounter", 1}}, {}, {}},
        {"count again", IK_R, Press, 0, {{u"bCounter", 2}}, {}, {}},
        {"pulse sets", IK_P, Press, 0, {{u"bPulse", 1}}, {}, {}},
        {"pulse never clears", IK_P, Release, 0, {{u"bPulse", 1}}, {}, {}},
        {"the pawn goes as the first parameter", IK_E, Press, 0, {}, {u"Grab ThePawn 5"}, {}},
        {"Function with its arguments", IK_T, Press, 0, {}, {u"Tease Loud"}, {}},
        {"an optional argument that cannot be read is left out", IK_Y, Press, 0, {}, {u"Tease omitted"}, {}},
        {"a required argument that cannot be read cancels", IK_U, Press, 0, {}, {}, {}},
        {"a function named by its first word", IK_I, Press, 0, {}, {u"Taunt Angry hello there"}, {}},
        {"functions run on press only", IK_I, Release, 0, {}, {}, {}},
        {"a key axis acts only as a hold", IK_W, Press, 0, {{u"aForward", 0}}, {}, {}},
        {"mouse axis: delta x speed x 0.1", InputKey::MouseX, Axis, 4.0f, {{u"aMouseX", 2.4f}}, {}, {}},
        {"Console runs its command", IK_F1, Press, 0, {}, {}, {u"SAY hello there"}},
        {"an unknown word runs as a command, alone", IK_Q, Press, 0, {}, {}, {u"OpenMenu"}},
        {"the stick-as-buttons key", 213, Press, 0, {}, {u"SwitchWeapon 7"}, {}},
    };
    for (const FEventRow& Row : Rows)
    {
        Key(Row.Key, Row.Kind, Row.Delta);
        for (const FValue& Value : Row.Values)
        {
            if (Value.Name[0] == u'b')
                EXPECT_EQ(Byte(Value.Name), uint8_t(Value.Expected)) << Row.What;
            else
                EXPECT_FLOAT_EQ(Float(Value.Name), Value.Expected) << Row.What;
        }
        EXPECT_EQ(NewCalls(), Row.Calls) << Row.What;
        EXPECT_EQ(NewCommands(), Row.Commands) << Row.What;
    }
    // The strings came from the class's configuration.
    EXPECT_EQ(Str(Input->KeyBindings[InputKey::Space]), u"Jump");
    EXPECT_EQ(Str(static_cast<UInput*>(UInput::StaticClass()->GetDefaultObject())->KeyBindings[IK_C]), u"Toggle bDuck");
}

TEST_F(InputBindingsTest, HeldKeysAndAxesBecomeRatesOncePerFrame)
{
    Press(IK_W);
    // The frame's read starts from no axis; the devices report during it.
    SetFloat(u"aMouseX", 9.0f);
    Input->SnapshotKeyState(0.05f);
    EXPECT_EQ(Input->PreviousKeyState[IK_W], 1);
    EXPECT_EQ(Float(u"aMouseX"), 0.0f);
    Key(InputKey::MouseX, InputEventKind::Axis, 4.0f);
    EXPECT_FLOAT_EQ(Float(u"aMouseX"), 2.4f);
    Input->ApplyHeldKeys(0.05f, *GLogOutput);
    // The held key acted with the frame's delta; then every float is made a rate.
    EXPECT_FLOAT_EQ(Float(u"aForward"), 0.05f * 300.0f * 20.0f);
    EXPECT_FLOAT_EQ(Float(u"aMouseX"), 2.4f * 20.0f);

    // The next frame: the key released and the mouse still give no rate
    // (the last frame's would grow by the frame's rate again and again).
    Release(IK_W);
    for (int32_t Frame = 0; Frame < 3; ++Frame)
    {
        Input->SnapshotKeyState(0.05f);
        Input->ApplyHeldKeys(0.05f, *GLogOutput);
        EXPECT_EQ(Float(u"aForward"), 0.0f) << Frame;
        EXPECT_EQ(Float(u"aMouseX"), 0.0f) << Frame;
    }
    // Held again, the key's rate is back, frame after frame.
    Press(IK_W);
    for (int32_t Frame = 0; Frame < 2; ++Frame)
    {
        Input->SnapshotKeyState(0.05f);
        Input->ApplyHeldKeys(0.05f, *GLogOutput);
        EXPECT_FLOAT_EQ(Float(u"aForward"), 300.0f) << Frame;
    }
    Release(IK_W);

    // A frame without time sends no hold and clears the rates.
    SetFloat(u"aForward", 7.0f);
    Input->ApplyHeldKeys(-1.0f, *GLogOutput);
    EXPECT_EQ(Float(u"aForward"), 0.0f);
    EXPECT_EQ(Float(u"aMouseX"), 0.0f);

    // Nothing happens while the main loop is not running.
    SetFloat(u"aMouseX", 3.0f);
    SetMainLoopRunning(false);
    Input->SnapshotKeyState(0.5f);
    Input->ApplyHeldKeys(0.5f, *GLogOutput);
    EXPECT_EQ(Float(u"aMouseX"), 3.0f);
}

TEST_F(InputBindingsTest, ADirectAxisRescalesWhatLiesBeyondTheDeadZone)
{
    Input->FeedAxis(InputKey::JoyX, 0.6f, 1.0f);
    EXPECT_NEAR(Float(u"aStrafe"), (0.6f - 0.2f) / 0.8f * 2.0f, 1e-6f);
    Input->FeedAxis(InputKey::JoyX, 0.1f, 1.0f); // inside: left as it is
    EXPECT_NEAR(Float(u"aStrafe"), 1.0f, 1e-6f);
    Input->FeedAxis(InputKey::JoyX, -0.6f, 0.5f);
    EXPECT_NEAR(Float(u"aStrafe"), -0.5f, 1e-6f);
    // MODIFYBINDING reaches the axis: inverted, then back.
    Input->ExecInputCommand(u"MODIFYBINDING IK_JoyX INVERTAXIS", *GLogOutput);
    Input->FeedAxis(InputKey::JoyX, 0.6f, 1.0f);
    EXPECT_NEAR(Float(u"aStrafe"), -1.0f, 1e-6f);
    Input->ExecInputCommand(u"MODIFYBINDING IK_JoyX INVERTAXIS", *GLogOutput);
    Input->FeedAxis(InputKey::JoyX, 0.6f, 1.0f);
    EXPECT_NEAR(Float(u"aStrafe"), 1.0f, 1e-6f);
    EXPECT_EQ(Input->CurrentAction, 0);
    EXPECT_EQ(Input->CurrentDelta, 0.0f);
}

TEST_F(InputBindingsTest, TheStickPressesAButtonOnceUntilItComesBack)
{
    for (const float Value : {0.9f, 0.95f, 0.1f, 0.9f})
        Input->FeedAxis(InputKey::JoyU, Value, 0.016f);
    EXPECT_EQ(NewCalls(), (std::vector<std::u16string>{u"SwitchWeapon 7", u"SwitchWeapon 7"}));
    EXPECT_EQ(Input->AxisButtonLatch[AxisButtonLatchIndex(213)], 1);
    // The binding form never releases.
    EXPECT_EQ(Input->KeyState[213], 0);
}

TEST_F(InputBindingsTest, GatedBindingsAreInertWhileTheControllerBlocksThem)
{
    SetBool(u"bBlockGatedBindings", true);
    Press(IK_G);
    EXPECT_EQ(Byte(u"bGrab"), 0);
    Release(IK_G);
    SetBool(u"bBlockGatedBindings", false);
    Press(IK_G);
    EXPECT_EQ(Byte(u"bGrab"), 1);
}

TEST_F(InputBindingsTest, SegmentsThatNameNothingAddNothing)
{
    // "Button bNotInput | Button bMissing || Nested |": no property without the
    // input flag, none unknown, no empty segment; the alias whose own
    // "Alias Jump" was not recognised falls through to a console word.
    EXPECT_EQ(Input->KeyBindingObjects[IK_N].Num(), 1);
    Press(IK_N);
    EXPECT_EQ(Byte(u"bNotInput"), 0);
    EXPECT_EQ(NewCommands(), std::vector<std::u16string>{u"Alias"});
    EXPECT_EQ(Byte(u"bJump"), 0);

    // Parsed aliases keep their objects only; the defaults bring the texts back.
    EXPECT_TRUE(Input->Aliases[0].Command.IsEmpty());
    EXPECT_EQ(Input->AliasBindingObjects[0].Num(), 2);
    Input->RestoreDefaultBindings();
    EXPECT_TRUE(Input->Aliases[0].Command.IsEmpty()); // parsed again
    EXPECT_EQ(Input->AliasBindingObjects[0].Num(), 2);
    Press(InputKey::Space);
    EXPECT_EQ(Byte(u"bJump"), 1);
    EXPECT_EQ(NewCalls(), std::vector<std::u16string>{u"SwitchWeapon 3"});
}

TEST_F(InputBindingsTest, AttachingAgainParsesTheStringsAfresh)
{
    Input->Attach(Viewport);
    EXPECT_EQ(Input->KeyBindingObjects[IK_C].Num(), 1);
    Press(IK_C);
    EXPECT_EQ(Byte(u"bDuck"), 0x80);
    // Attaching cleared the devices and every input property.
    EXPECT_GE(Viewport->DeviceResets, 2);
}

TEST_F(InputBindingsTest, ABindingThatRebuildsEveryBindingFinishesItsRun)
{
    // The viewport rebuilds every binding when it runs "REBUILD" (as a
    // profile change does); the key's next object still acts, and the old
    // objects go once the run is over.
    Press(IK_B);
    EXPECT_EQ(NewCommands(), std::vector<std::u16string>{u"REBUILD"});
    EXPECT_EQ(Byte(u"bJump"), 1);
    EXPECT_EQ(Input->KeyBindingObjects[IK_B].Num(), 2);
}

TEST_F(InputBindingsTest, WithoutAPlayerControllerNothingIsBound)
{
    Viewport->Actor = nullptr;
    Input->RebuildBindings(); // nothing without an actor
    Input->DestroyAllBindings(false);
    Input->ParseKeyBindings();
    // Property bindings need the controller's class; console words do not.
    EXPECT_EQ(Input->KeyBindingObjects[IK_C].Num(), 0);
    EXPECT_EQ(Input->KeyBindingObjects[IK_F1].Num(), 1);
    EXPECT_EQ(Press(IK_F1), 1);
    EXPECT_EQ(NewCommands(), std::vector<std::u16string>{u"SAY hello there"});
}
