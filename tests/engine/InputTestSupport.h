#pragma once
// The input tests' world: a game engine object (not started) with a client,
// one recording viewport, its input, the interaction master with the console,
// and a player controller of a script class built with the tests' class
// builder: byte and float input properties, the gate bool, a pawn, a
// replication info with a team, a message manager and native functions that
// record their calls. A driver feeds key events through the engine's input
// entry, as the platform viewport will.

#include "EngineTestSupport.h"

#include "engine/Engine.h"
#include "engine/input/Input.h"
#include "engine/input/Interactions.h"
#include "engine/input/PlayerProfile.h"

#include <map>
#include <string>
#include <vector>

class UProperty;

// Voice chat as the profile and the console reach it: the calls, kept.
struct FRecordingVoiceChat final : FVoiceChatServices
{
    std::vector<bool> Offs;
    std::vector<int32_t> BitRates;
    void SetVoiceOff(bool Off) override { Offs.push_back(Off); }
    void SetEncoderBitRate(int32_t BitsPerSecond) override { BitRates.push_back(BitsPerSecond); }
};

// A viewport that records what it is asked: commands, device resets,
// force-feedback starts; its platform key names are set by the test.
class UInputTestViewport : public UViewport
{
    MG_DECLARE_CLASS(UInputTestViewport, UViewport, u"InputTestViewport")

public:
    UInputTestViewport() = default;
    // Records the command; the engine runs it too when ForwardToEngine.
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
    void PollDevices(int32_t Reset, float DeltaSeconds) override;
    void GetKeyNameText(int32_t Key, FString& Out) override;
    int32_t StartForceFeedback(int32_t EffectIndex, uint8_t Intensity, int32_t Reuse) override;

    std::vector<std::u16string> Commands;
    std::map<int32_t, std::u16string> KeyNames;
    std::vector<std::u16string> Effects;
    int32_t DeviceResets = 0;
    bool ForwardToEngine = false;
};

// Calls of the controller's native functions and the message manager's, as
// "Name arg arg ...".
std::vector<std::u16string>& RecordedCalls();

class InputTest : public EngineTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The PC_input text the test's input reads (before MakeWorld).
    void SetInputConfig(const char16_t* Text);
    // Builds the world; the input reads its class config and attaches.
    void MakeWorld();
    // The engine's input entry for the viewport.
    int32_t Key(int32_t Code, int32_t Kind, float Delta = 0.0f);
    int32_t Press(int32_t Code) { return Key(Code, InputEventKind::Press); }
    int32_t Release(int32_t Code) { return Key(Code, InputEventKind::Release); }
    // Typed characters.
    void Type(const char16_t* Text);
    // The controller's members by name.
    uint8_t Byte(const char16_t* Name) const;
    float Float(const char16_t* Name) const;
    void SetFloat(const char16_t* Name, float Value);
    void SetBool(const char16_t* Name, bool Value);
    // Gives the engine a profile (persistent data) and returns it.
    UPlayerProfile* MakeProfile();

    UGameEngine* World = nullptr;
    UClient* Client = nullptr;
    UInputTestViewport* Viewport = nullptr;
    UInput* Input = nullptr;
    UInteractionMaster* Master = nullptr;
    UConsole* Console = nullptr;
    UObject* Player = nullptr;
    UObject* Pawn = nullptr;
    UObject* ReplicationInfo = nullptr;
    UObject* TeamInfo = nullptr;
    UObject* MessageManager = nullptr;
    UClass* ControllerClass = nullptr;
    UClass* PawnClass = nullptr;
    UObject* Package = nullptr;

private:
    void BuildClasses();
    UProperty* Member(const char16_t* Name) const;
};
