#pragma once
// The program's start-up order run for real over a fresh temporary tree:
// built-in names, every package's class registration, the core services
// (which complete the classes), the native function runs; and the
// shut-down. Free of the test framework, so benchmark programs start the
// program the same way the tests do.

#include "core/LogOutput.h"
#include "core/PosixTestFileService.h"
#include "platform/win32/Clock.h"

#include <string>
#include <vector>

struct FRecordedLine
{
    std::u16string Text;
    int32_t Event;
};

class FRecordingFeedback final : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back({Text, 0}); }
    void WriteEvent(const char16_t* Text, FName Event) override { Lines.push_back({Text, Event.GetIndex()}); }
    int32_t Count(const std::u16string& Part) const
    {
        int32_t Found = 0;
        for (const FRecordedLine& Line : Lines)
            if (Line.Text.find(Part) != std::u16string::npos)
                ++Found;
        return Found;
    }
    int32_t CountEvent(int32_t Event) const
    {
        int32_t Found = 0;
        for (const FRecordedLine& Line : Lines)
            Found += Line.Event == Event ? 1 : 0;
        return Found;
    }
    std::vector<FRecordedLine> Lines;
};

class FRecordingErrors final : public FErrorOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    void HandleFatal() override { ++FatalCount; }
    std::vector<std::u16string> Lines;
    int32_t FatalCount = 0;
};

// Enter makes the temporary tree the working folder and installs the manual
// clock; Leave undoes it (stopping first when started).
class FFullStartup
{
public:
    void Enter();
    void Leave();
    // Registers the built-in names and every package's classes, starts the
    // core services and, when asked, runs the native registrations. With
    // SubsystemOffers clear the subsystems offer nothing: only what the
    // caller offered is used.
    void Start(bool WithNatives = true);
    void Stop();

    FScopedTempFolder Folder{"mg_registration_"};
    FPosixTestFileService Files;
    FRecordingFeedback Feedback;
    FRecordingErrors Errors;
    FStringLogOutput Log;
    plat::ManualClock Clock;
    FFileService* PreviousService = nullptr;
    bool Started = false;
    bool SubsystemOffers = true;
};
