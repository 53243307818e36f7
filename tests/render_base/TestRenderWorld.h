/*
 * Stands in for the world while drawing code runs: getters hand back public fields that a test
 * fills beforehand, and calls that would act on the world bump counters or keep their arguments
 * for the test to read afterwards. The actor and level arguments select nothing, except that view
 * info is looked up by actor and fog state needs a controller, so one set of answers serves the
 * whole scene. The render mode and field of view setters write the fields their getters read, so a
 * change made while drawing shows up in the next read.
 */
#pragma once
// The world service as drawing reads it, with answers a test sets.

#include "core/LogOutput.h"
#include "core/String.h"
#include "engine/EngineServices.h"

#include <map>
#include <string>
#include <vector>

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
    bool HidesMeshProjectors(AActor*) override { return NoMeshProjectors; }
    // Reports a flash on each call, so the scale decides whether one is seen: the default of 1
    // leaves the picture unchanged.
    bool GetFlash(AActor*, float& Scale, FVector& Fog) override
    {
        Scale = FlashScale;
        Fog = FlashFog;
        return true;
    }
    // Hands out the address of one shared record, so what drawing writes there lasts into the next
    // frame and a blend can progress. A null controller gets null.
    FFogBlendState* GetFogBlendState(AActor* Controller) override { return Controller ? &FogState : nullptr; }
    void ToggleFixedVisibility(AActor*) override { ++FixedVisibilityToggles; }
    FVector GetActorLocation(AActor*) override { return ActorLocation; }
    FActorViewInfo GetActorViewInfo(AActor* Actor) override
    {
        // Looks up without inserting, so asking about an unknown actor gives a default view and
        // leaves the map as the test filled it.
        auto Found = ViewInfo.find(Actor);
        return Found == ViewInfo.end() ? FActorViewInfo() : Found->second;
    }
    double GetLevelTime(ULevel*) override { return LevelTime; }
    bool IsAIDebugEnabled(ULevel*) override { return AIDebug; }
    void DrawAIDebugOverlays(ULevel*, FRenderInterface*, FSceneNodeBase*, int32_t Before, int32_t After) override
    {
        // Packs both flags into one number: Before 1 and After 0 is kept as 10, Before 0 and After
        // 1 as 1.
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
        // On false, Start and End keep whatever the caller had in them.
        if (!HasLevelFog)
            return false;
        // A detail of 1 picks the first pair, and any other value falls to the pair ending in 0.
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
        // Code Z gives a backslash and Param, so Param x reads \x. Other codes come back in
        // brackets, and just j is raised to a capital.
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
        // Keeps an owned copy, so the list stays readable after the caller's buffer is gone. The
        // false result reports the command as not handled.
        ChainedCommands.push_back(Command);
        return false;
    }
    void SetNetSpeed(UObject*, int32_t Speed) override { NetSpeed = Speed; }

    int32_t RenderMode = 5;
    float FieldOfView = 90.0f;
    AActor* ViewTarget = nullptr;
    bool BehindView = false;
    bool NoMeshProjectors = false;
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
