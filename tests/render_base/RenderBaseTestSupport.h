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

// The world as drawing reads it, with answers a test sets.
class FTestRenderWorld final : public FRenderWorldServices
{
public:
    int32_t GetRenderMode(AActor*) override { return RenderMode; }
    void SetRenderMode(AActor*, int32_t Mode) override { RenderMode = Mode; }
    float GetFieldOfView(AActor*) override { return FieldOfView; }
    void SetFieldOfView(AActor*, float Degrees) override { FieldOfView = Degrees; }
    AActor* GetViewTarget(AActor*) override { return ViewTarget; }
    bool IsBehindView(AActor*) override { return BehindView; }
    bool GetFlash(AActor*, float& Scale, FVector& Fog) override
    {
        Scale = FlashScale;
        Fog = FlashFog;
        return true;
    }
    FFogBlendState* GetFogBlendState(AActor* Controller) override { return Controller ? &FogState : nullptr; }
    void ToggleFixedVisibility(AActor*) override { ++FixedVisibilityToggles; }
    FVector GetActorLocation(AActor*) override { return ActorLocation; }
    FActorViewInfo GetActorViewInfo(AActor* Actor) override
    {
        auto Found = ViewInfo.find(Actor);
        return Found == ViewInfo.end() ? FActorViewInfo() : Found->second;
    }
    double GetLevelTime(ULevel*) override { return LevelTime; }
    bool IsAIDebugEnabled(ULevel*) override { return AIDebug; }
    void DrawAIDebugOverlays(ULevel*, FRenderInterface*, FSceneNodeBase*, int32_t Before, int32_t After) override
    {
        AIOverlays.push_back(Before * 10 + After);
    }
    int32_t LocateZone(ULevel*, const FVector&) override { return Zone; }
    FZoneFog GetZoneFog(ULevel*, int32_t InZone) override
    {
        auto Found = ZoneFog.find(InZone);
        return Found == ZoneFog.end() ? FZoneFog() : Found->second;
    }
    bool GetLevelFog(ULevel*, int32_t Detail, float& Start, float& End) override
    {
        if (!HasLevelFog)
            return false;
        Start = Detail == 1 ? LevelFogStart1 : LevelFogStart0;
        End = Detail == 1 ? LevelFogEnd1 : LevelFogEnd0;
        return true;
    }
    void GetZoneFrame(ULevel*, int32_t, FVector& Location, FRotator& Rotation) override
    {
        Location = ZoneLocation;
        Rotation = ZoneRotation;
    }
    UObject* GetVisionTexture(ULevel*) override { return VisionTexture; }
    void ShowAllActors(ULevel*) override { ++ShowAllCount; }
    void DrawHud(UViewport*, AHUD*, UObject*, FRenderInterface* RenderInterface, FSceneNodeBase* View) override
    {
        ++HudDraws;
        HudRenderInterface = RenderInterface;
        HudView = View;
    }
    void InteractionsPreRender(UObject*, UObject*) override {}
    void InteractionsPostRender(UObject*, UObject*) override {}
    void BeginReadInput(UObject*, float, FLogOutput*) override {}
    void EndReadInput(UObject*, float, FLogOutput*) override {}
    void GetBoundKeyText(UObject*, FString& Out, char16_t Code, char16_t Param, bool) override
    {
        if (Code == u'Z')
        {
            const char16_t Text[3] = {u'\\', Param, 0};
            Out = Text;
        }
        else
        {
            const char16_t Text[4] = {u'[', Code == u'j' ? u'J' : Code, u']', 0};
            Out = Text;
        }
    }
    bool ExecPlayerCommandChain(UObject*, const char16_t* Command, FLogOutput&) override
    {
        ChainedCommands.push_back(Command);
        return false;
    }
    void SetNetSpeed(UObject*, int32_t Speed) override { NetSpeed = Speed; }

    int32_t RenderMode = 5;
    float FieldOfView = 90.0f;
    AActor* ViewTarget = nullptr;
    bool BehindView = false;
    float FlashScale = 1.0f;
    FVector FlashFog;
    FFogBlendState FogState;
    int32_t FixedVisibilityToggles = 0;
    FVector ActorLocation;
    std::map<AActor*, FActorViewInfo> ViewInfo;
    double LevelTime = 0.0;
    bool AIDebug = false;
    std::vector<int32_t> AIOverlays;
    int32_t Zone = 0;
    std::map<int32_t, FZoneFog> ZoneFog;
    bool HasLevelFog = false;
    float LevelFogStart1 = 0.0f, LevelFogEnd1 = -1.0f, LevelFogStart0 = 0.0f, LevelFogEnd0 = -1.0f;
    FVector ZoneLocation;
    FRotator ZoneRotation;
    UObject* VisionTexture = nullptr;
    int32_t ShowAllCount = 0;
    int32_t HudDraws = 0;
    FRenderInterface* HudRenderInterface = nullptr;
    FSceneNodeBase* HudView = nullptr;
    std::vector<std::u16string> ChainedCommands;
    int32_t NetSpeed = 0;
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
