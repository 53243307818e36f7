#pragma once
// The fixture of the controller tests: the pawn tests' course and pawns with
// the controller work installed, a recorder of the state machine's trace
// (state changes and actions sent), and input frames: the bytes and axes a
// player holds during a run of level ticks.

#include "../pawn/PawnTestSupport.h"

#include "controller/ControllerWork.h"
#include "controller/core/StateMachine.h"
#include "controller/player/InputBytes.h"
#include "controller/player/InputMapper.h"

#include <string>
#include <vector>

class FTraceRecorder final : public FControllerTrace
{
public:
    void OnStateChange(AController*, FName, FName To) override { Trace.push_back(std::u16string(To.GetText())); }
    void OnAction(AController*, int32_t Id) override { Trace.push_back(u"#" + ToText(Id)); }
    static std::u16string ToText(int32_t Value)
    {
        const std::string Narrow = std::to_string(Value);
        return std::u16string(Narrow.begin(), Narrow.end());
    }
    std::vector<std::u16string> Trace;
};

// One input frame: what is held (bytes set to 1) and the stick, for Ticks ticks.
struct FInputFrame
{
    std::vector<EPlayerInputByte> Held;
    int32_t Ticks = 1;
    float StickForward = 0.0f;
    float StickStrafe = 0.0f;
};

class ControllerTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        BuildCourse();
        InstallControllerWork();
        ResetInputMemory();
        GControllerTrace = &Recorder;
    }
    void TearDown() override
    {
        GControllerTrace = nullptr;
        RemoveControllerWork();
        PawnTest::TearDown();
    }
    // A pawn with its player controller in the side's walking state.
    APawn* SpawnPlayer(bool bSpy, float X, float Y, float FloorZ = 0.0f)
    {
        APawn* Pawn = SpawnPawn(bSpy, X, Y, FloorZ);
        auto* Player = static_cast<APlayerController*>(Pawn->Controller);
        Player->IsSpy = bSpy ? 1 : 0;
        Player->EnterStateAtLabel(FName(bSpy ? u"SpyWalking" : u"MercWalking"), FName(), 0);
        Recorder.Trace.clear();
        return Pawn;
    }
    static APlayerController* PlayerOf(APawn* Pawn) { return static_cast<APlayerController*>(Pawn->Controller); }
    // Plays the frames: each holds its bytes and stick for its ticks of Delta.
    void Play(APawn* Pawn, const std::vector<FInputFrame>& Frames, float Delta = 0.05f)
    {
        APlayerController* P = PlayerOf(Pawn);
        for (const FInputFrame& Frame : Frames)
            for (int32_t T = 0; T < Frame.Ticks; ++T)
            {
                std::fill(std::begin(P->InputBytes), std::end(P->InputBytes), uint8_t(0));
                for (EPlayerInputByte Byte : Frame.Held)
                    P->InputBytes[Byte] = 1;
                P->RawAxes[0] = Frame.StickForward;
                P->RawAxes[1] = Frame.StickStrafe;
                Tick(Delta);
            }
    }
    FName StateOf(APawn* Pawn) const { return ControllerStateName(Pawn->Controller); }
    bool Traced(const std::u16string& Entry) const
    {
        return std::find(Recorder.Trace.begin(), Recorder.Trace.end(), Entry) != Recorder.Trace.end();
    }

    FTraceRecorder Recorder;
};
