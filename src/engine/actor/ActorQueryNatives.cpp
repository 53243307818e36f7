// The actor's query natives: whether a player can see the actor, the maps
// on disk next to a map in name order, the map of the engine's last URL and
// the launch velocity of a fall.

#include "engine/actor/ActorQueryNatives.h"

#include "core/FileService.h"
#include "core/MemoryStack.h"
#include "core/math/Vector.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/TravelURL.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/FallVelocity.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "object/config/SystemObject.h"
#include "object/script/NativeParams.h"
#include "platform/win32/Text.h"

#include <algorithm>
#include <vector>

namespace
{
// A player controller sees what lies within this squared distance scale of
// the actor's radius, and within 60 degrees of its view axis.
constexpr float SightDistanceScale = 100000.0f;
constexpr float SightRadiusPad = 3.6f;
// A client or standalone game counts an actor drawn within the last second as seen.
constexpr double RecentlyDrawnSeconds = 1.0;

// The file name part of a path (after the last '/' or '\').
FString FileNamePart(const FString& Path)
{
    int32_t Start = Path.Len();
    while (Start > 0 && Path[Start - 1] != u'/' && Path[Start - 1] != u'\\')
        --Start;
    return Path.Substring(Start, Path.Len() - Start);
}

// The folder part of a path, with its separator ("" for a bare name).
FString FolderPart(const FString& Path)
{
    const int32_t NameLength = FileNamePart(Path).Len();
    return Path.Prefix(Path.Len() - NameLength);
}

bool PlayerSeesActor(APlayerController* Controller, AActor* Actor)
{
    if (!Controller)
        return false;
    const FPlayerView View = GetPlayerViewOf(Controller);
    if (View.ViewActor == Actor)
        return true;
    const AActor* Viewer = View.ViewActor ? View.ViewActor : Controller;
    const FVector Delta = Actor->msPosition.Location - Viewer->msPosition.Location;
    const float DistanceSquared = Delta.SizeSquared();
    if (DistanceSquared >= (Actor->msCollision.CollisionRadius + SightRadiusPad) * SightDistanceScale)
        return false;
    // Only the square of the cosine is tested: an actor straight behind passes.
    const float Along = RotatorToDirection(Controller->msPosition.Rotation) | Delta;
    if (Along * Along < 0.25f * DistanceSquared)
        return false;
    if (GEngineServices.Controllers)
        return GEngineServices.Controllers->LineOfSightTo(Controller, Actor);
    // A bare engine: the level's world between the viewer and the actor.
    ULevel* Level = Controller->OwningLevel;
    if (!Level)
        return false;
    FCheckHit Hit;
    return Level->TraceFirstBlockingHit(Hit, Controller, Viewer->msPosition.Location, Actor->msPosition.Location,
                                        Trace_Level, FVector(), GMemoryStack);
}

void execPlayerCanSeeMe(UObject* Object, void*, void* Result, uint32_t*)
{
    ReturnNativeBool(Result, PlayerCanSeeActor(static_cast<AActor*>(Object)));
}

void execGetMapName(UObject*, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FString Prefix = P.GetString();
    const FString Current = P.GetString();
    const int32_t Direction = P.Get<int32_t>();
    ReturnNativeValue(Result, NextMapName(Prefix, Current, Direction));
}

void execGetURLMap(UObject*, void*, void* Result, uint32_t*)
{
    auto* Engine = Cast<UGameEngine>(GEngine);
    ReturnNativeValue(Result, Engine ? Engine->LastURL.Map : FString());
}

void execSuggestFallVelocity(UObject*, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FVector Dest = P.GetStruct<FVector>();
    const FVector Start = P.GetStruct<FVector>();
    const float MaxZSpeed = P.Get<float>();
    const float MaxXYSpeed = P.Get<float>();
    ReturnNativeValue(Result, ComputeSuggestedFallVelocity(Dest, Start, 0.0f, MaxZSpeed, MaxXYSpeed));
}

const FNativeFunctionRow Rows[] = {
    {532, &execPlayerCanSeeMe, u"AActor", u"execPlayerCanSeeMe"},
    {539, &execGetMapName, u"AActor", u"execGetMapName"},
    {547, &execGetURLMap, u"AActor", u"execGetURLMap"},
    {1138, &execSuggestFallVelocity, u"AActor", u"execSuggestFallVelocity"},
};
} // namespace

const FNativeFunctionRow* GetActorQueryNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

bool PlayerCanSeeActor(AActor* Actor)
{
    ULevel* Level = Actor ? Actor->OwningLevel : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    if (!Info)
        return false;
    if (Info->NetMode == NetMode_Standalone || Info->NetMode == NetMode_Client)
        return Level->LevelTime - double(Actor->LastDrawnTime) < RecentlyDrawnSeconds;
    for (AController* Controller = Info->ControllerList; Controller; Controller = Controller->NextController)
        if ((Controller->ControllerFlags & ControllerFlag_IsPlayer) &&
            PlayerSeesActor(Cast<APlayerController>(Controller), Actor))
            return true;
    return false;
}

TArray<FString> ListMapFiles(const FString& Prefix)
{
    TArray<FString> Maps;
    const FString& Extension = FTravelURL::Defaults().MapExt;
    if (!GSystem || !GFileService || Extension.IsEmpty())
        return Maps;
    const FString Pattern = FString(u"*.") + Extension;
    std::vector<const FString*> Paths;
    for (const TArray<FString>* List : {&GSystem->SystemPaths, &GSystem->CommonPaths, &GSystem->MapPaths})
        for (const FString& Path : *List)
            Paths.push_back(&Path);
    for (const FString* Path : Paths)
    {
        if (!FileNamePart(*Path).MatchesTextNoCase(*Pattern))
            continue;
        TArray<FString> Found;
        const FString Search = FolderPart(*Path) + Prefix + Pattern;
        GFileService->ListFiles(Found, *Search, 1, 0, 0);
        for (const FString& File : Found)
        {
            const FString Name = FileNamePart(File);
            bool Known = false;
            for (const FString& Map : Maps)
                Known = Known || Map.MatchesTextNoCase(*Name);
            if (!Known)
                Maps.AddItem(Name);
        }
    }
    // Folders list their files in no fixed order: the maps go by name, so
    // that stepping through them is the same on every machine.
    std::sort(Maps.begin(), Maps.end(),
              [](const FString& A, const FString& B) { return plat::TextCompareNoCase(*A, *B) < 0; });
    return Maps;
}

FString NextMapName(const FString& Prefix, const FString& Current, int32_t Direction)
{
    const TArray<FString> Maps = ListMapFiles(Prefix);
    const int32_t Count = Maps.Num();
    if (Count == 0)
        return FString();
    int32_t At = -1;
    for (int32_t Index = 0; Index < Count && At < 0; ++Index)
        if (plat::TextCompare(*Maps[Index], *Current) == 0)
            At = Index;
    if (At < 0)
        return Maps[0];
    // Wraps around both ends, whatever the size of the step.
    const int64_t Next = (int64_t(At) + int64_t(Direction)) % Count;
    return Maps[int32_t(Next < 0 ? Next + Count : Next)];
}
