/*
 * Answers the renderer's questions about a level by reading its actors, zone infos and level info
 * on each call, and passes HUD, interaction, input and network requests on to the engine objects
 * or services that handle them. Where a level, an info or a service is tested and found missing,
 * the answer is neutral or nothing happens, so that a bare engine can still draw. The zone queries
 * share one lookup that falls back to the level info. One static object is both the service that
 * gets installed and the fallback used while none is.
 */
#include "engine/render/EngineRenderWorld.h"

#include "core/LogOutput.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/actor/AIControllerTickHook.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/input/Input.h"
#include "engine/input/Interactions.h"
#include "engine/level/Level.h"
#include "engine/level/LevelRenderWork.h"
#include "engine/model/Model.h"

// While this hook is null, DrawAIDebugOverlays returns before it walks the controllers.
FAIDebugOverlayDraw GAIDebugOverlayDraw = nullptr;

namespace
{
namespace Members = RenderWorldMembers;

// The level's AI debug drawing switch (the first of its debug switches).
constexpr int32_t DebugSwitch_AIDebugDraw = 0;

// Static storage keeps the pointer placed in GEngineServices valid for the program's run.
FEngineRenderWorld EngineRenderWorld;

ALevelInfo* LevelInfoOf(ULevel* Level)
{
    return Level ? Level->GetLevelInfoActor() : nullptr;
}

// The zone info of a zone number (the level info for zone 0 or an unknown zone).
AActor* ZoneActorOf(ULevel* Level, int32_t Zone)
{
    if (!Level)
        return nullptr;
    AActor* ZoneActor = Level->GetZoneActor(Zone);
    // The result can still be null when the level has no info actor, so callers test it.
    return ZoneActor ? ZoneActor : LevelInfoOf(Level);
}
} // namespace

// Both outputs are written although the answer is false, so a caller that ignores the result still
// gets a scale of 1 and a default fog.
bool FEngineRenderWorld::GetFlash(AActor*, float& Scale, FVector& Fog)
{
    Scale = 1.0f;
    Fog = FVector();
    return false;
}

FVector FEngineRenderWorld::GetActorLocation(AActor* Actor)
{
    return Actor ? Actor->msPosition.Location : FVector();
}

FActorViewInfo FEngineRenderWorld::GetActorViewInfo(AActor* Actor)
{
    FActorViewInfo Info;
    if (!Actor)
        return Info;
    // A hidden actor whose lighting flags include UmbrallFlag_LitHidden is reported as not hidden.
    Info.bHidden = Actor->GetHidden() && !(Actor->msUmbrallLighting.UmbrallFlags & UmbrallFlag_LitHidden);
    AActor* Base = Actor->msPhysics.Base;
    Info.bNeedsBase = (Actor->ActorFlags2 & ActorFlag2_DrawnWithBase) != 0;
    Info.bHasBase = Base != nullptr;
    Info.bOwnerCannotSee = (Actor->ActorFlags & AF_OwnerSeeA) != 0;
    Info.bOnlyOwnerSees = (Actor->ActorFlags & AF_OwnerSeeB) != 0;
    FMeshServices* Meshes = GEngineServices.Meshes;
    // The order matters: Base and Meshes are tested before they are used. Without a mesh service
    // the answer is false even for a skeletal base.
    Info.bAttachedToSkeletalBase =
        Base && !Actor->AttachmentBone.IsNone() && Meshes && Meshes->IsSkeletalMesh(Base->GetMesh());
    return Info;
}

double FEngineRenderWorld::GetLevelTime(ULevel* Level)
{
    const ALevelInfo* Info = LevelInfoOf(Level);
    return Info ? double(Info->TimeSeconds) : 0.0;
}

bool FEngineRenderWorld::IsAIDebugEnabled(ULevel* Level)
{
    return Level && Level->DebugSwitches[DebugSwitch_AIDebugDraw] != 0;
}

// The debug switch is not consulted here; a caller that wants it respected asks IsAIDebugEnabled
// first.
void FEngineRenderWorld::DrawAIDebugOverlays(ULevel* Level, FRenderInterface* RenderInterface, FSceneNodeBase* View,
                                             int32_t BeforeHud, int32_t AfterHud)
{
    ALevelInfo* Info = LevelInfoOf(Level);
    if (!Info || !GAIDebugOverlayDraw)
        return;
    // NextController is read after the hook returns, so the hook must leave the current controller
    // alive and linked.
    for (AController* Controller = Info->ControllerList; Controller; Controller = Controller->NextController)
        if (auto* AI = Cast<AAIController>(Controller))
            GAIDebugOverlayDraw(AI, RenderInterface, View, BeforeHud, AfterHud);
}

int32_t FEngineRenderWorld::LocateZone(ULevel* Level, const FVector& Point)
{
    const UModel* Model = Level ? Cast<UModel>(Level->Model) : nullptr;
    // Without a model each point counts as zone 0.
    return Model ? Model->LocatePointZone(nullptr, Point).ZoneNumber : 0;
}

FZoneFog FEngineRenderWorld::GetZoneFog(ULevel* Level, int32_t Zone)
{
    FZoneFog Fog;
    AActor* ZoneActor = ZoneActorOf(Level, Zone);
    // The redirect happens before any value is read, so the on switch, distances, colour and blend
    // time all come from the level info and are never mixed with the zone's own. If the level has
    // no info, the default fog is returned.
    if (ZoneActor && ScriptMembers::BoolMember(ZoneActor, Members::ZoneUsesLevelFog))
        ZoneActor = LevelInfoOf(Level);
    if (!ZoneActor)
        return Fog;
    Fog.bEnabled = ScriptMembers::BoolMember(ZoneActor, Members::ZoneFogOn);
    // This and the reads below overwrite a default only when the member exists, so a class that
    // declares just a start and an end keeps the default colour, brightness and blend time.
    if (const float* Start = ScriptMembers::FloatMember(ZoneActor, Members::ZoneFogStart))
        Fog.Start = *Start;
    if (const float* End = ScriptMembers::FloatMember(ZoneActor, Members::ZoneFogEnd))
        Fog.End = *End;
    if (const FColor* Color = ScriptMembers::MemberOf<UStructProperty, FColor>(ZoneActor, Members::ZoneFogColor))
        Fog.Color = *Color;
    if (const float* Brightness = ScriptMembers::FloatMember(ZoneActor, Members::ZoneFogBrightness))
        Fog.Brightness = *Brightness;
    if (const float* BlendTime = ScriptMembers::FloatMember(ZoneActor, Members::ZoneFogBlendTime))
        Fog.BlendTime = *BlendTime;
    return Fog;
}

bool FEngineRenderWorld::GetLevelFog(ULevel* Level, int32_t Detail, float& Start, float& End)
{
    ALevelInfo* Info = LevelInfoOf(Level);
    int32_t StartCount = 0, EndCount = 0;
    const float* Starts = ScriptMembers::FloatArrayMember(Info, Members::LevelFogStarts, StartCount);
    const float* Ends = ScriptMembers::FloatArrayMember(Info, Members::LevelFogEnds, EndCount);
    // Detail 1 picks index 1; any other value, such as 0 or 2, picks index 0.
    const int32_t Index = Detail == 1 ? 1 : 0;
    // Both arrays must reach the index: with two starts but one end, detail 1 fails. On failure
    // Start and End keep the caller's values.
    if (!Starts || !Ends || Index >= StartCount || Index >= EndCount)
        return false;
    Start = Starts[Index];
    End = Ends[Index];
    return true;
}

void FEngineRenderWorld::GetZoneFrame(ULevel* Level, int32_t Zone, FVector& Location, FRotator& Rotation)
{
    AActor* ZoneActor = ZoneActorOf(Level, Zone);
    Location = ZoneActor ? ZoneActor->msPosition.Location : FVector();
    Rotation = ZoneActor ? ZoneActor->msPosition.Rotation : FRotator();
}

UObject* FEngineRenderWorld::GetVisionTexture(ULevel* Level)
{
    // The lookup yields the address of the member, so a missing member and a member that holds
    // null both end as null.
    UObject** Texture = ScriptMembers::ObjectMember(LevelInfoOf(Level), Members::VisionTexture);
    return Texture ? *Texture : nullptr;
}

void FEngineRenderWorld::ShowAllActors(ULevel* Level)
{
    if (!Level)
        return;
    // Held until the function returns, so it covers the whole walk of the list.
    FListIterationLock Lock(Level->Actors, ActorList_All);
    // The earlier hidden state is not recorded, so this cannot be undone from here. Null entries
    // in the list are skipped.
    for (AActor* Actor : Level->Actors[ActorList_All].Actors)
        if (Actor)
            Actor->ActorFlags &= ~AF_Hidden;
}

void FEngineRenderWorld::DrawHud(UViewport* Viewport, AHUD* Hud, UObject* Canvas, FRenderInterface* RenderInterface,
                                 FSceneNodeBase* View)
{
    if (GEngineServices.Hud)
        GEngineServices.Hud->DrawHud(Viewport, Hud, Canvas, RenderInterface, View);
}

void FEngineRenderWorld::InteractionsPreRender(UObject* Master, UObject* Canvas)
{
    if (auto* Interactions = Cast<UInteractionMaster>(Master))
        Interactions->DispatchPreRender(Canvas);
}

void FEngineRenderWorld::InteractionsPostRender(UObject* Master, UObject* Canvas)
{
    if (auto* Interactions = Cast<UInteractionMaster>(Master))
        Interactions->DispatchPostRender(Canvas);
}

void FEngineRenderWorld::BeginReadInput(UObject* Input, float DeltaSeconds, FLogOutput*)
{
    if (auto* Keys = Cast<UInput>(Input))
        Keys->SnapshotKeyState(DeltaSeconds);
}

void FEngineRenderWorld::EndReadInput(UObject* Input, float DeltaSeconds, FLogOutput*)
{
    // Output goes to the global log, not to the caller's argument, so GLogOutput must be set by
    // now.
    if (auto* Keys = Cast<UInput>(Input))
        Keys->ApplyHeldKeys(DeltaSeconds, *GLogOutput);
}

void FEngineRenderWorld::GetBoundKeyText(UObject* Input, FString& Out, char16_t Code, char16_t Param, bool Brackets)
{
    // Emptied first, so a code that matches neither fallback case below leaves no stale text.
    Out.Empty();
    if (auto* Keys = Cast<UInput>(Input))
    {
        Keys->GetBoundKeyText(Out, Code, Param, Brackets);
        return;
    }
    // No input: an icon escape survives, a doubled backslash is one.
    const char16_t Text[3] = {u'\\', Code == u'Z' ? Param : char16_t(0), 0};
    // Code Z with Param A gives a backslash followed by A. For a backslash code the middle
    // character is 0, which ends the string after one backslash.
    if (Code == u'Z' || Code == u'\\')
        Out = Text;
}

bool FEngineRenderWorld::ExecPlayerCommandChain(UObject* Player, const char16_t* Command, FLogOutput& Output)
{
    auto* Own = Cast<UPlayer>(Player);
    return Own && Own->ExecCommandChain(Command, Output);
}

void FEngineRenderWorld::SetNetSpeed(UObject* NetDriver, int32_t Speed)
{
    auto* Driver = Cast<UNetDriver>(NetDriver);
    // The speed travels as a float, so values above 16777216 may be rounded.
    if (Driver && GEngineServices.NetDriver)
        GEngineServices.NetDriver->TuneNetDriver(Driver, NetTune_NetSpeed, float(Speed));
}

FEngineRenderWorld& GetEngineRenderWorld()
{
    return EngineRenderWorld;
}

void InstallEngineRenderWorld()
{
    if (!GEngineServices.RenderWorld)
        GEngineServices.RenderWorld = &EngineRenderWorld;
}

void UninstallEngineRenderWorld()
{
    // ActiveRenderWorld keeps answering from this same object afterwards; what changes is what
    // direct readers of GEngineServices.RenderWorld see.
    if (GEngineServices.RenderWorld == &EngineRenderWorld)
        GEngineServices.RenderWorld = nullptr;
}
