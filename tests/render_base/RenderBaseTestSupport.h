#pragma once
// The render base tests' fixture: the object system with the Core, engine
// and render base classes, a test client and viewport (the platform's part
// left empty), an in-memory file service, and a world service whose answers
// each test sets.

#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "core/String.h"
#include "engine/EngineServices.h"
#include "object/MemoryFileService.h"
#include "render_base/device/NullRenderDevice.h"
#include "render_base/viewport/ViewportBase.h"
#include "render_base/TestRenderWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

class UCanvas;
class UFont;
class UTexture;

class UTestViewport : public UViewportBase
{
    MG_DECLARE_CLASS(UTestViewport, UViewport, u"TestViewport")

public:
    UTestViewport() = default;
    int32_t IsFullscreen() override { return Fullscreen; }
    void CloseWindow() override { ++WindowsClosed; }

    int32_t Fullscreen = 0;
    int32_t WindowsClosed = 0;
};

class UTestClient : public UClientBase
{
    MG_DECLARE_CLASS(UTestClient, UClient, u"TestClient")

public:
    UTestClient() = default;
};


class FCapturingLog : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    bool Contains(const std::u16string& Part) const
    {
        for (const std::u16string& Line : Lines)
            if (Line.find(Part) != std::u16string::npos)
                return true;
        return false;
    }
    std::vector<std::u16string> Lines;
};

class RenderBaseTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Registers the class rows of a test program above the render base (before
    // the object system starts); nothing here.
    virtual void RegisterExtraClasses() {}

    // A client with one viewport of the size, its null render device and a
    // player controller actor; the viewport's render interface is not set
    // until Lock.
    UTestViewport* MakeViewport(int32_t Width, int32_t Height);
    // A texture of the size in the transient package (or Outer).
    UTexture* MakeTexture(int32_t Width, int32_t Height, UObject* Outer = nullptr, const char16_t* Name = nullptr);
    // A font whose glyph for each character in Characters is Width by Height
    // on one page, side by side; Kerning as given.
    UFont* MakeFont(const char16_t* Characters, int32_t Width, int32_t Height, int32_t Kerning = 0,
                    UObject* Outer = nullptr, const char16_t* Name = nullptr);

    FCapturingLog Log;
    FTestRenderWorld World;
    FMemoryFileService Files;
    UTestClient* Client = nullptr;
    UNullRenderDevice* Device = nullptr;

private:
    FIniSettingsStore* Settings = nullptr;
    FSettingsStore* SavedSettings = nullptr;
    FLogOutput* SavedLog = nullptr;
    FFeedbackOutput* SavedWarning = nullptr;
    FRenderWorldServices* SavedWorld = nullptr;
    FFileService* SavedFiles = nullptr;
};

std::u16string Str(const FString& Text);
// The text of the recorded calls, one "Name Args" per entry.
std::vector<std::u16string> CallNames(const FRecordingRenderInterface& Interface);
