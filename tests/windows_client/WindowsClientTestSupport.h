#pragma once
// The Windows client tests' fixture: the object system with the Core,
// engine, render base and WinDrv classes, a fresh headless window system in
// a temporary game folder (its "System" folder is the working folder, on
// real files), an engine that records what reaches its input entry, and a
// render device that records the modes it is asked for.

#include "core/LogOutput.h"
#include "core/PosixTestFileService.h"
#include "core/SettingsStore.h"
#include "engine/Engine.h"
#include "render_base/device/NullRenderDevice.h"
#include "windows_client/WindowsClient.h"
#include "windows_client/WindowsViewport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

struct FInputRecord
{
    int32_t Key = 0;
    int32_t Action = 0; // EInputAction; 0 for a typed character
    float Delta = 0.0f;
    bool operator==(const FInputRecord& Other) const
    {
        return Key == Other.Key && Action == Other.Action && Delta == Other.Delta;
    }
};

class UInputRecordingEngine : public UEngine
{
    MG_DECLARE_CLASS(UInputRecordingEngine, UEngine, u"InputRecordingEngine")

public:
    UInputRecordingEngine() = default;
    int32_t InputEvent(UViewport*, int32_t, int32_t Key, int32_t Action, float Delta) override
    {
        Events.push_back({Key, Action, Delta});
        return 1;
    }
    int32_t KeyEvent(UViewport*, int32_t Key, int32_t Character) override
    {
        Characters.push_back({Key, Character});
        return TakeCharacters ? 1 : 0;
    }

    std::vector<FInputRecord> Events;
    std::vector<std::pair<int32_t, int32_t>> Characters;
    int32_t TakeCharacters = 1;
};

class UModeRecordingDevice : public UNullRenderDevice
{
    MG_DECLARE_CLASS(UModeRecordingDevice, UNullRenderDevice, u"ModeRecordingDevice")

public:
    UModeRecordingDevice() = default;
    struct FMode
    {
        int32_t Width, Height, Fullscreen, ColorBytes, Keep;
    };
    void SetDeviceMode(UViewport* Viewport, int32_t Width, int32_t Height, int32_t Fullscreen, int32_t ColorBytes,
                       int32_t Keep) override
    {
        Modes.push_back({Width, Height, Fullscreen, ColorBytes, Keep});
        UNullRenderDevice::SetDeviceMode(Viewport, Width, Height, Fullscreen, ColorBytes, Keep);
    }
    std::vector<FMode> Modes;
};

class FLineLog final : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.emplace_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.emplace_back(Text); }
    bool Contains(const std::u16string& Part) const
    {
        for (const std::u16string& Line : Lines)
            if (Line.find(Part) != std::u16string::npos)
                return true;
        return false;
    }
    std::vector<std::u16string> Lines;
};

class WindowsClientTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The client (initialised) with one viewport whose window is open at
    // 640 x 480, a player actor and the recording device; the viewport's
    // window is the foreground window and has the focus.
    UWindowsViewport* OpenViewport();
    // Sends a message to the viewport's window.
    plat::LRESULT Send(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam);
    std::vector<FInputRecord> TakeEvents();
    void SetCommandLine(const char16_t* Arguments);

    FLineLog Log;
    FPosixTestFileService Files;
    std::filesystem::path Root;
    UInputRecordingEngine* Engine = nullptr;
    UWindowsClient* Client = nullptr;
    UWindowsViewport* Viewport = nullptr;
    UModeRecordingDevice* Device = nullptr;

private:
    FIniSettingsStore* Settings = nullptr;
    FSettingsStore* SavedSettings = nullptr;
    FLogOutput* SavedLog = nullptr;
    FFeedbackOutput* SavedWarning = nullptr;
    FFileService* SavedFiles = nullptr;
    std::u16string SavedWorkingFolder;
};

std::u16string Str(const FString& Text);
