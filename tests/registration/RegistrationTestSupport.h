#pragma once
// The registration tests' pieces: recording output devices, the class tree
// of the tables seen from the tests (independent of the registration code),
// and a fixture that runs the program's start-up order for real: built-in
// names, every package's class registration, the core services (which
// complete the classes), the native function runs; and the shut-down.

#include "core/LogOutput.h"
#include "core/PosixTestFileService.h"
#include "core/String.h"
#include "platform/win32/Clock.h"
#include "registration/ClassTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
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

std::u16string Folded(const char16_t* Text);

// One class of the tables as the tests see it.
struct FTestClass
{
    std::u16string Name;
    std::u16string Package;
    const FClassTableRow* Row = nullptr; // null for the Core classes
    std::u16string Super;                // empty for Object
};

// Every class of the tables, Core first (its names and supers taken from the
// registered Core rows), keyed by folded name.
class FTestClassTree
{
public:
    FTestClassTree();
    const FTestClass* Find(const std::u16string& Name) const;
    // The chain of names from the class up to Object (at most 64 steps).
    std::vector<std::u16string> Chain(const std::u16string& Name) const;
    bool IsUnder(const std::u16string& Name, const std::u16string& Ancestor) const;
    std::vector<FTestClass> Classes; // in registration order

private:
    std::map<std::u16string, size_t> ByName;
};

// The program's start-up and shut-down over a fresh temporary tree.
class FullStartupTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Registers the built-in names and every package's classes, starts the
    // core services and, when asked, runs the native registrations. With
    // SubsystemOffers clear the subsystems offer nothing: only what the test
    // offered is used.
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
