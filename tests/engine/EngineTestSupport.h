#pragma once
// Shared pieces of the engine tests: recording output devices, an in-memory
// settings store, a recorder of the placeholder steps (with the thread each
// ran on), and the fixture that starts the object system with the Core and
// engine classes and makes a game engine on demand.

#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class UGameEngine;

struct FTracedStep
{
    std::u16string Step;
    uint32_t ThreadId = 0;
};

// Records every placeholder step while alive (one at a time).
class FStepRecorder
{
public:
    FStepRecorder();
    ~FStepRecorder();
    FStepRecorder(const FStepRecorder&) = delete;
    FStepRecorder& operator=(const FStepRecorder&) = delete;

    std::vector<FTracedStep> Steps() const;
    std::vector<std::u16string> Names() const;
    // The recorded steps among Wanted, in the order they ran.
    std::vector<std::u16string> Only(const std::vector<std::u16string>& Wanted) const;
    // Index of the first step with that name, or -1.
    int32_t IndexOf(const std::u16string& Step) const;
    int32_t Count(const std::u16string& Step) const;
    void Clear();

    // Called on each step (any thread) after it is recorded.
    void (*OnStep)(const std::u16string& Step) = nullptr;

private:
    static void Record(const char16_t* Step);
    mutable std::mutex Lock;
    std::vector<FTracedStep> Recorded;
};

// Menu services that only report each call as a step (as the placeholders
// do), installed in the engine's services while alive: the engine's menu
// calls of a client that has a menu manager.
class FTracingMenus
{
public:
    FTracingMenus();
    ~FTracingMenus();
    FTracingMenus(const FTracingMenus&) = delete;
    FTracingMenus& operator=(const FTracingMenus&) = delete;
    bool Active = false; // what IsActive answers

private:
    class FServices;
    FServices* Services;
    void* Saved;
};

// Game actor services that report each call as a step, installed in the
// engine's services while alive (no challenge, no ad client).
class FTracingGameActors
{
public:
    FTracingGameActors();
    ~FTracingGameActors();
    FTracingGameActors(const FTracingGameActors&) = delete;
    FTracingGameActors& operator=(const FTracingGameActors&) = delete;

private:
    class FServices;
    FServices* Services;
    void* Saved;
};

class FRecordingLog : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override;
    void WriteEvent(const char16_t* Text, FName) override;
    bool Contains(const std::u16string& Part) const;
    std::vector<std::u16string> Lines;
};

class FRecordingFatal : public FErrorOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Messages.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Messages.push_back(Text); }
    void HandleFatal() override { ++FatalCount; }
    std::vector<std::u16string> Messages;
    int32_t FatalCount = 0;
};

class FRecordingWarnings : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Messages.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Messages.push_back(Text); }
    std::vector<std::u16string> Messages;
};

// A system and a user ini held in memory only.
class FMemorySettings
{
public:
    explicit FMemorySettings(const char16_t* SystemText, const char16_t* UserText = u"");
    ~FMemorySettings();

private:
    FIniSettingsStore Store;
    FSettingsStore* Saved = nullptr;
};

// Registers the engine's class records by themselves in package "Engine"
// (with the flags of their rows; the program takes them from the class
// tables), then the placeholder classes. After the Core package.
void RegisterEngineClassesAlone();

// The "URL" section the engine tests use.
extern const char16_t* const TestSystemIni;

// Starts the object system with the Core and engine classes and the test
// ini; the command line is stored per test (the program name first).
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores the process command line (after the program name).
    void SetCommandLine(const char16_t* Arguments);
    // Makes a game engine in the transient package (not started).
    UGameEngine* MakeEngine();
    // Makes, starts and returns a game engine; the tear-down shuts it down.
    UGameEngine* StartEngine(const char16_t* Arguments);

    FRecordingLog Log;
    FRecordingFatal Fatal;
    FRecordingWarnings Warnings;
    FMemorySettings* Settings = nullptr;
    UGameEngine* Engine = nullptr;
    // A fresh folder per test that stands for the machine's common data
    // folder (profiles and the key store go there, never to the user's).
    std::string DataFolder;

private:
    FLogOutput* SavedLog = nullptr;
    FErrorOutput* SavedError = nullptr;
    FFeedbackOutput* SavedWarning = nullptr;
};

std::u16string Str(const FString& Text);
