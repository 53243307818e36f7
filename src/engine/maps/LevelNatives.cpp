// Script natives of the level info, the game info and the log manager.
//
// The log manager keeps one event log writer at a time: opening the log again
// closes the writer it had, and a line of any length is written whole
// (characters from 256 up as byte 127, then CR LF).

#include "engine/maps/MapServices.h"

#include "core/FileService.h"
#include "core/Serializer.h"
#include "engine/Engine.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/packages/ObjectLoad.h"
#include "object/script/NativeParams.h"

#include <string>

MG_IMPLEMENT_CLASS(ASLogManager)

namespace
{

// The one signature shared by the native bodies, so that their addresses fit the table below.
// Arguments are read from Params and the answer is written to Result.
#define MAP_NATIVE(Name) void Name(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits)

// The cast is unchecked. It holds because the natives that use it are bound to ALevelInfo in
// MapNativeRows; a native bound to another class must not call it.
ALevelInfo* InfoOf(UObject* Object)
{
    return static_cast<ALevelInfo*>(Object);
}

MAP_NATIVE(execDetailChange)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    const uint8_t Mode = P.Get<uint8_t>();
    if (ULevel* Level = InfoOf(Object)->OwningLevel)
        Level->SetDetailMode(Mode);
}

// Gives an empty string when the level info belongs to no level, as execGetAddressURL does.
MAP_NATIVE(execGetLocalURL)
{
    (void)Params;
    (void)OptionalBits;
    ULevel* Level = InfoOf(Object)->OwningLevel;
    ReturnNativeValue(Result, Level ? Level->URL.ToString(false) : FString());
}

MAP_NATIVE(execGetAddressURL)
{
    (void)Params;
    (void)OptionalBits;
    ULevel* Level = InfoOf(Object)->OwningLevel;
    // Host "server" and port 7777 give "server:7777".
    ReturnNativeValue(Result, Level ? FString::FromFormat(u"%s:%i", *Level->URL.Host, Level->URL.Port) : FString());
}

MAP_NATIVE(execIsEntry)
{
    (void)Params;
    (void)OptionalBits;
    ULevel* Level = InfoOf(Object)->OwningLevel;
    auto* Engine = Level && Level->Engine ? Cast<UGameEngine>(Level->Engine) : nullptr;
    // An engine without an entry level answers true. Otherwise the engine's current level is
    // compared, not the level this info belongs to. No level, or an engine that is not a
    // UGameEngine, gives false.
    ReturnNativeBool(Result, Engine && (!Engine->EntryLevel || Engine->CurrentLevel == Engine->EntryLevel));
}

MAP_NATIVE(execGetLevelBrief)
{
    FNativeParams P(Params, OptionalBits);
    ReturnNativeValue(Result, LoadMapPicture(InfoOf(Object), P.GetString(), MapPicture_Briefing));
}

MAP_NATIVE(execGetLevelPicture)
{
    FNativeParams P(Params, OptionalBits);
    ReturnNativeValue(Result, LoadMapPicture(InfoOf(Object), P.GetString(), MapPicture_Menu));
}

MAP_NATIVE(execGetLevelLoading)
{
    FNativeParams P(Params, OptionalBits);
    // Each read takes the next parameter, so the three go into locals in the script's order.
    // Reading them inside the call would leave the order to the compiler, as C++ does not fix the
    // order in which arguments are evaluated.
    const FString Map = P.GetString();
    const uint8_t Side = P.Get<uint8_t>();
    const uint8_t Index = P.Get<uint8_t>();
    ReturnNativeValue(Result, LoadMapPicture(InfoOf(Object), Map, MapPicture_Loading, Side, Index));
}

MAP_NATIVE(execGetLevelSettings)
{
    FNativeParams P(Params, OptionalBits);
    ReturnNativeValue(Result, LoadMapPicture(InfoOf(Object), P.GetString(), MapPicture_Settings));
}

MAP_NATIVE(execGetLocalPlayerController)
{
    (void)Params;
    (void)OptionalBits;
    ALevelInfo* Info = InfoOf(Object);
    // The first request may search for the controller; once it is cached, later ones take the
    // stored pointer.
    AActor* Controller = Info->LocalPlayerController ? Info->LocalPlayerController : Info->CacheLocalController();
    ReturnNativeValue(Result, static_cast<UObject*>(Controller));
}

MAP_NATIVE(execParseKillMessage)
{
    (void)Object;
    FNativeParams P(Params, OptionalBits);
    // Killer and victim are read ahead of the message for the same reason: the parameters must be
    // taken in order.
    const FString Killer = P.GetString();
    const FString Victim = P.GetString();
    ReturnNativeValue(Result, ParseKillMessage(Killer, Victim, P.GetString()));
}

MAP_NATIVE(execGetNetworkNumber)
{
    (void)Object;
    (void)Params;
    (void)OptionalBits;
    ReturnNativeValue(Result, GetNetworkNumber());
}

// Unchecked like InfoOf, and valid only for natives bound to ASLogManager.
ASLogManager* LogOf(UObject* Object)
{
    return static_cast<ASLogManager*>(Object);
}

MAP_NATIVE(execSaveTagLog)
{
    (void)Params;
    (void)Result;
    (void)OptionalBits;
    LogOf(Object)->SaveTagLog();
}

MAP_NATIVE(execLoadTagLog)
{
    (void)Params;
    (void)Result;
    (void)OptionalBits;
    LogOf(Object)->LoadTagLog();
}

MAP_NATIVE(execOpenEventLog)
{
    (void)Params;
    (void)Result;
    (void)OptionalBits;
    LogOf(Object)->OpenEventLog();
}

MAP_NATIVE(execCloseEventLog)
{
    (void)Params;
    (void)Result;
    (void)OptionalBits;
    LogOf(Object)->CloseEventLog();
}

MAP_NATIVE(execLogEvent)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    LogOf(Object)->LogEvent(P.GetString());
}

MAP_NATIVE(execGetCurrentMapName)
{
    (void)Params;
    (void)OptionalBits;
    ULevel* Level = LogOf(Object)->OwningLevel;
    ReturnNativeValue(Result, Level ? Level->URL.Map : FString());
}

MAP_NATIVE(execGetAverageFPS)
{
    (void)Object;
    (void)Params;
    (void)OptionalBits;
    ReturnNativeValue(Result, 0.0f);
}

// Each row ties a native's number and name to its body and script class. The class must agree with
// the cast the body makes through InfoOf or LogOf, or the body would treat another object as its
// own type.
const FNativeFunctionRow MapNativeRows[] = {
    {1156, &execGetNetworkNumber, u"AGameInfo", u"execGetNetworkNumber"},
    {1159, &execGetLevelPicture, u"ALevelInfo", u"execGetLevelPicture"},
    {1160, &execGetLevelLoading, u"ALevelInfo", u"execGetLevelLoading"},
    {1161, &execGetLevelSettings, u"ALevelInfo", u"execGetLevelSettings"},
    {1652, &execGetLevelBrief, u"ALevelInfo", u"execGetLevelBrief"},
    {1209, &execLoadTagLog, u"ASLogManager", u"execLoadTagLog"},
    {1210, &execSaveTagLog, u"ASLogManager", u"execSaveTagLog"},
    {1157, &execParseKillMessage, u"AGameInfo", u"execParseKillMessage"},
    {1162, &execGetLocalPlayerController, u"ALevelInfo", u"execGetLocalPlayerController"},
    {1163, &execDetailChange, u"ALevelInfo", u"execDetailChange"},
    {1164, &execIsEntry, u"ALevelInfo", u"execIsEntry"},
    {1165, &execGetLocalURL, u"ALevelInfo", u"execGetLocalURL"},
    {1166, &execGetAddressURL, u"ALevelInfo", u"execGetAddressURL"},
    {1211, &execOpenEventLog, u"ASLogManager", u"execOpenEventLog"},
    {1212, &execCloseEventLog, u"ASLogManager", u"execCloseEventLog"},
    {1213, &execLogEvent, u"ASLogManager", u"execLogEvent"},
    {1214, &execGetCurrentMapName, u"ASLogManager", u"execGetCurrentMapName"},
    {1215, &execGetAverageFPS, u"ASLogManager", u"execGetAverageFPS"},
};

} // namespace

// Puts the names into a kill message. "%o was shot by %k" with killer "Ann" and victim "Bob"
// becomes "Bob was shot by Ann".
FString ParseKillMessage(const FString& Killer, const FString& Victim, const FString& Message)
{
    FString Text = Message;
    // Replaces only the first occurrence of a marker and leaves the text alone if there is none.
    auto ReplaceFirst = [&Text](const char16_t* Marker, const FString& With)
    {
        // Markers are two characters long, hence the 2 below. In the example "%k" is at 15 of 17
        // characters, so 17 - 15 - 2 = 0 characters follow it.
        const int32_t At = Text.FindText(Marker);
        if (At >= 0)
            Text = Text.Prefix(At) + With + Text.Substring(At + 2, Text.Len() - At - 2);
    };
    ReplaceFirst(u"%k", Killer);
    ReplaceFirst(u"%o", Victim);
    return Text;
}

// Builds the object path of a picture inside the package "<map>-i". Map "Harbor" with the loading
// kind, side 0 and index 2 gives "Harbor-i.LoadingATT2"; any other side gives
// "Harbor-i.LoadingDEF2".
FString MapPicturePath(const FString& Map, int32_t Kind, uint8_t Side, uint8_t Index)
{
    switch (Kind)
    {
    case MapPicture_Briefing: return FString::FromFormat(u"%s-i.Briefing", *Map);
    case MapPicture_Menu: return FString::FromFormat(u"%s-i.Menu", *Map);
    case MapPicture_Loading:
        return FString::FromFormat(u"%s-i.Loading%s%d", *Map, Side == 0 ? u"ATT" : u"DEF", int(Index));
    default: return FString::FromFormat(u"%s-i.MapSettings", *Map);
    }
}

// Loads one picture of a map for the script natives. Each refusal and each failed load comes back
// as null, so callers have a single case to handle.
UObject* LoadMapPicture(ALevelInfo* Info, const FString& Map, int32_t Kind, uint8_t Side, uint8_t Index)
{
    // "?ERR" marks a map the menus could not read.
    if (Map.Len() >= 4 && Map.Suffix(4).MatchesTextNoCase(u"?ERR"))
        return nullptr;
    if (!Info || !Info->OwningLevel)
        return nullptr;
    // The name becomes a package name: a path or an object path inside it
    // would reach other files and objects.
    if (!IsBareMapName(Map) || Map.FindText(u".") >= 0 || Map.Len() > 200)
        return nullptr;
    // Settings are loaded as a plain object of any class, while the other kinds must be textures.
    UClass* Class = UObject::StaticClass();
    if (Kind != MapPicture_Settings)
    {
        Class = static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"Texture", false));
        if (!Class)
            return nullptr; // no textures in this program
    }
    constexpr uint32_t QuietLoad = LOAD_Quiet | 0x2;
    UObject* Found =
        UObject::LoadObjectByPath(Class, nullptr, *MapPicturePath(Map, Kind, Side, Index), nullptr, QuietLoad);
    // The loader can answer with a marker in place of a real object. Script must not receive that
    // pointer as an object, so it becomes null.
    return Found == LoadExportExistsMarker ? nullptr : Found;
}

// The local address as dotted text, or an empty string when there are no network services or they
// report no address.
FString GetNetworkNumber()
{
    uint32_t Address = 0;
    if (!GEngineServices.Network || !GEngineServices.Network->GetLocalNetworkAddress(Address))
        return FString();
    return FString::FromFormat(u"%i.%i.%i.%i", int((Address >> 24) & 0xff), int((Address >> 16) & 0xff),
                               int((Address >> 8) & 0xff), int(Address & 0xff));
}

// Bit 0 of LogFlags switches the log manager on; with it clear, saving, loading, opening and
// logging do nothing.
void ASLogManager::SaveTagLog()
{
    if (!(LogFlags & 1))
        return;
    // An empty file name is passed as null. LoadTagLog follows the same rule, so both name the
    // same file.
    SaveConfigProperties(PropConfig, TagLogFile.IsEmpty() ? nullptr : *TagLogFile);
}

void ASLogManager::LoadTagLog()
{
    if (!(LogFlags & 1))
        return;
    ReadConfig(GetClass(), 0, TagLogFile.IsEmpty() ? nullptr : *TagLogFile);
}

void ASLogManager::OpenEventLog()
{
    // This test precedes the close, so a call that cannot open a log leaves a current writer as it
    // is.
    if (!(LogFlags & 1) || !GFileService)
        return;
    // A second open replaces the writer: the first is closed, not lost.
    CloseEventLog();
    // Appending keeps the lines of earlier sessions. If no writer comes back, EventLog is null and
    // LogEvent drops its lines.
    EventLog = GFileService->OpenForWriting(*EventLogFile, FILEWRITE_Append | FILEWRITE_EvenIfReadOnly, nullptr);
}

void ASLogManager::CloseEventLog()
{
    // A writer opened before the flag was cleared is still closed; only a manager with neither
    // flag nor writer returns here.
    if (!(LogFlags & 1) && !EventLog)
        return;
    delete EventLog;
    EventLog = nullptr;
}

// Without an open writer the line is dropped, not kept for later.
void ASLogManager::LogEvent(const FString& Line)
{
    if (!(LogFlags & 1) || !EventLog)
        return;
    std::string Bytes;
    // The 2 extra bytes are for the CR LF.
    Bytes.reserve(size_t(Line.Len()) + 2);
    // Each character becomes one byte: 65 and 233 keep their values, 0x4E2D becomes 127.
    for (int32_t Index = 0; Index < Line.Len(); ++Index)
        Bytes.push_back(Line[Index] >= 256 ? char(127) : char(Line[Index]));
    Bytes += "\r\n";
    EventLog->TransferBytes(Bytes.data(), int32_t(Bytes.size()));
}

// The manager owns the writer, so it is deleted whatever LogFlags says, and before the base class
// tears down. Clearing the pointer keeps a later close from deleting it twice.
void ASLogManager::TearDown()
{
    delete EventLog;
    EventLog = nullptr;
    AActor::TearDown();
}

// The count follows the array's size, so a new row needs no other change. The rows are static and
// stay owned here.
const FNativeFunctionRow* GetMapNativeBodies(int32_t& Count)
{
    Count = int32_t(sizeof(MapNativeRows) / sizeof(MapNativeRows[0]));
    return MapNativeRows;
}
