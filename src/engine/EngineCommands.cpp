// The console command chains of the engine and the game engine and their own
// command words, as tables (core/ConsoleCommands.h) in the order they are tried.

#include "core/CommandParse.h"
#include "core/ConsoleCommands.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "core/Random.h"
#include "core/TaskProfiler.h"
#include "core/math/MathUtil.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/input/Input.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>

namespace
{

// The player-slot port of the "T2TSTART" and "T2TSTOP" commands.
constexpr int32_t PlayerSlotPort = 8888;

// Reads the next token of at most Capacity - 1 characters into a string.
FString ReadToken(const char16_t*& Cursor, int32_t Capacity)
{
    char16_t Buffer[1024];
    // The size counts the terminator, so a capacity of 9 keeps at most eight characters. A
    // capacity above 1,024 is held to the local buffer.
    const int32_t Size = std::min(Capacity, int32_t(sizeof(Buffer) / sizeof(Buffer[0])));
    // Without a token the caller gets an empty string, which the handlers below test with IsEmpty.
    // The cursor is passed by reference, so a handler can go on reading after the token.
    if (!ReadNextToken(Cursor, Buffer, Size, false))
        return FString();
    return FString(Buffer);
}

// "a.b.c.d" as a 32-bit address (first number in the high byte); false for
// anything else.
bool ParseIPv4(const char16_t* Text, uint32_t& Address)
{
    uint32_t Result = 0;
    const char16_t* C = Text;
    for (int32_t Part = 0; Part < 4; ++Part)
    {
        // Each part needs at least one digit, and no blanks are skipped, so "1..2.3" and text with
        // a leading space are refused.
        if (*C < u'0' || *C > u'9')
            return false;
        uint32_t Value = 0;
        int32_t Digits = 0;
        while (*C >= u'0' && *C <= u'9')
        {
            Value = Value * 10 + uint32_t(*C - u'0');
            // Tested after each digit, so Value cannot overflow however long the text is. "255"
            // and "001" pass, "256" fails on its value and "0001" on its fourth digit.
            if (++Digits > 3 || Value > 255)
                return false;
            ++C;
        }
        Result = (Result << 8) | Value;
        if (Part < 3)
        {
            if (*C != u'.')
                return false;
            ++C;
        }
    }
    if (*C && *C != u' ' && *C != u'\t')
        return false;
    Address = Result;
    return true;
}

// The class named by a text (a dotted path or a bare name in any package).
UClass* FindClassByText(const char16_t* Text)
{
    // An empty token from ReadToken ends here as "no class", so callers need to test only the
    // returned pointer.
    if (!Text || !*Text)
        return nullptr;
    return static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Text, false));
}

} // namespace

// The inner limit rules out a division by zero or a negative number and caps the period at 100 ms.
// The division drops the fraction: 60 gives 16 ms, 5 counts as 10 and gives 100 ms, and 2000 gives
// 0, which the outer limit raises to 1.
int32_t NetworkPeriodForFrequency(int32_t Frequency)
{
    // Above 1,000 updates a second the division would give 0 ms: a thread
    // that never sleeps. One millisecond is the shortest period.
    return std::max(1000 / std::max(Frequency, 10), 1);
}

// ---------------------------------------------------------------------------
// The engine's words.

namespace
{

int32_t ExecMath(UEngine&, const char16_t* Cursor, FLogOutput&)
{
    // "FRAME_EXCEPTIONS=" first: its tail reads as "EXCEPTIONS=" too.
    int32_t Frames = 0;
    bool Enabled = false;
    if (ReadParamInt(u"FRAME_EXCEPTIONS=", Cursor, Frames))
    {
        // Both counters take the same number, and a number of 0 or less turns the checks off: 5
        // stores 5 twice and enables them, 0 stores 0 twice and disables them.
        GExceptionFramesReload = Frames;
        ExceptionFrames = Frames;
        GMathExceptionsEnabled = Frames > 0;
        return 1;
    }
    if (ReadParamBool(Cursor, u"EXCEPTIONS=", Enabled))
    {
        // The plain switch also writes -1 to both counters, so a count left by an earlier
        // FRAME_EXCEPTIONS= does not stay behind.
        GMathExceptionsEnabled = Enabled;
        GExceptionFramesReload = -1;
        ExceptionFrames = -1;
        return 1;
    }
    return 0;
}

int32_t ExecAntiAliasing(UEngine& Engine, const char16_t* Cursor, FLogOutput&)
{
    // The engine may run without a render device; the word then changes nothing but still counts
    // as handled.
    if (Engine.RenderDevice)
        Engine.RenderDevice->AntiAliasing = ParseDecimalInt(Cursor);
    return 1;
}

// The flag is a template argument, so each global gets its own function with the plain handler
// signature the table needs. Any non-zero value becomes 0, and 0 becomes 1.
template <uint8_t& Flag>
int32_t ExecToggle(UEngine&, const char16_t*, FLogOutput&)
{
    Flag = Flag ? 0 : 1;
    return 1;
}

int32_t ExecFlush(UEngine& Engine, const char16_t*, FLogOutput& Output)
{
    Engine.Flush(1);
    FLogOutput::WriteLine(&Output, u"Flushed engine caches");
    return 1;
}

int32_t ExecCrackURL(UEngine&, const char16_t* Cursor, FLogOutput& Output)
{
    // Parsed as an absolute URL with no base, so the parts shown come from the typed text and not
    // from the level being played. The command only prints and starts no travel.
    const FTravelURL URL(nullptr, Cursor, TRAVEL_Absolute);
    if (!URL.Valid)
    {
        FLogOutput::WriteLine(&Output, u"BAD URL");
        return 1;
    }
    FLogOutput::WriteFormatted(&Output, u"     Protocol: %s", *URL.Protocol);
    FLogOutput::WriteFormatted(&Output, u"         Host: %s", *URL.Host);
    FLogOutput::WriteFormatted(&Output, u"         Port: %i", URL.Port);
    FLogOutput::WriteFormatted(&Output, u"          Map: %s", *URL.Map);
    FLogOutput::WriteFormatted(&Output, u"   NumOptions: %i", URL.Op.Num());
    for (int32_t I = 0; I < URL.Op.Num(); ++I)
        FLogOutput::WriteFormatted(&Output, u"     Option %i: %s", I, *URL.Op[I]);
    FLogOutput::WriteFormatted(&Output, u"       Portal: %s", *URL.Portal);
    FLogOutput::WriteFormatted(&Output, u"       String: '%s'", *URL.ToString());
    return 1;
}

int32_t ExecHelp(UEngine&, const char16_t* Cursor, FLogOutput& Output)
{
    // Word stays in a named local because the pointer passed on points into it. Null instead of an
    // empty text stands for HELP without a word, and a result of 0 means that nothing matched.
    const FString Word = FirstCommandWord(Cursor);
    if (WriteCommandHelp(Output, Word.IsEmpty() ? nullptr : *Word) == 0)
        FLogOutput::WriteFormatted(&Output, u"HELP: no command named %s", *Word);
    return 1;
}

// Both the dispatch in ExecEngineCommand and the help registration below read this table, so a new
// word needs one row and its handler. The handlers get the text after the word as their cursor.
const TConsoleCommand<UEngine> EngineCommands[] = {
    {u"MATH", &ExecMath, u"MATH FRAME_EXCEPTIONS=n | EXCEPTIONS=on|off: floating-point exception checks"},
    {u"AA", &ExecAntiAliasing, u"AA n: the render device's anti-aliasing level"},
    {u"AAED", &ExecToggle<GAntiAliasEdges>, u"toggles anti-aliased edges"},
    {u"AABLUR", &ExecToggle<GAntiAliasBlur>, u"toggles the anti-aliasing blur"},
    {u"USEPORTALZONE", &ExecToggle<GUsePortalZone>, u"toggles the portal zone"},
    {u"USEACTIVEZONESFORLIGHTING", &ExecToggle<GUseActiveZonesForLighting>, u"toggles lighting by active zones"},
    {u"FLUSH", &ExecFlush, u"flushes the engine's caches"},
    {u"CRACKURL", &ExecCrackURL, u"CRACKURL url: prints the parts of a travel URL"},
    {u"HELP", &ExecHelp, u"HELP [word]: the console's commands with what they do"},
};
const FCommandHelpRegistration EngineCommandHelp(u"Engine", &ListCommandTableHelp<EngineCommands>);

// The engine's chain: the platform, the object system, the neighbouring
// subsystems, the client, the audio, the spare device, then its own words.
const TCommandChainLink<UEngine> EngineChain[] = {
    {u"platform",
     [](UEngine&, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return GSystem && GSystem->ExecPlatformCommand(Command, Output) ? 1 : 0; }},
    {u"objects",
     [](UEngine&, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return GEngineServices.Commands->ExecObjectCommand(Command, Output) != 0 ? 1 : 0; }},
    {u"actor properties",
     [](UEngine&, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return GEngineServices.Commands->ExecActorPropertyCommand(Command, Output) != 0 ? 1 : 0; }},
    {u"memory cache",
     [](UEngine&, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return GEngineServices.Commands->ExecMemoryCacheCommand(Command, Output) != 0 ? 1 : 0; }},
    {u"launcher",
     [](UEngine&, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return GEngineServices.Commands->ExecLauncherCommand(Command, Output) != 0 ? 1 : 0; }},
    {u"client",
     [](UEngine& Engine, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return Engine.Client && Engine.Client->Exec(Command, Output) ? 1 : 0; }},
    {u"audio",
     [](UEngine& Engine, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return Engine.Audio && Engine.Audio->Exec(Command, Output) ? 1 : 0; }},
    {u"spare device",
     [](UEngine& Engine, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return Engine.SpareDevice && Engine.SpareDevice->Exec(Command, Output) ? 1 : 0; }},
    {u"engine",
     [](UEngine& Engine, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return Engine.ExecEngineCommand(Command, Output); }},
};

} // namespace

// UGameEngine overrides this and reaches it from the last link of its own chain, so these links
// come after all of the game engine's.
int32_t UEngine::Exec(const char16_t* Command, FLogOutput& Output)
{
    return ExecCommandChain(EngineChain, *this, Command, Output);
}

// Kept apart from Exec so that the chain's last link can search the table without starting the
// chain again.
int32_t UEngine::ExecEngineCommand(const char16_t* Command, FLogOutput& Output)
{
    return ExecCommandTable(EngineCommands, *this, Command, Output);
}

// ---------------------------------------------------------------------------
// The game engine's words.

namespace
{

// Null covers both an engine without a client, such as a dedicated server, and a client without a
// viewport, so every caller tests the result.
UViewport* FirstViewport(UGameEngine& Engine)
{
    return Engine.Client ? Engine.Client->GetFirstViewport() : nullptr;
}

void EnterServer(UGameEngine& Engine, const FString& Map)
{
    // The listen options go after whatever options the map text already carries, and the whole is
    // cut to the travel URL's length limit. "Dock" becomes "Dock?Listen?editeur=true".
    const FString Text = FString::FromFormat(u"%s?Listen?editeur=true", *Map).Prefix(TravelURLTextChars);
    // The network service is told first, and even when there is no local player; the level switch
    // below needs a viewport with an actor.
    GEngineServices.Network->EnterServerTravel(*Text);
    UViewport* First = FirstViewport(Engine);
    if (First && First->Actor)
    {
        // The script call reads its arguments from raw memory, so this struct must match the
        // parameters of SwitchLevel in order and type: a single string. It has to live until the
        // call returns.
        struct
        {
            FString Text;
        } Params{Text};
        if (UFunction* Function = LookupScriptEvent(First->Actor, FName(u"SwitchLevel")))
            First->Actor->CallScriptFunction(Function, &Params, 0);
    }
}

int32_t ExecServer(UGameEngine& Engine, const char16_t* Cursor, FLogOutput&)
{
    EnterServer(Engine, FString(Cursor));
    return 1;
}

int32_t ExecClient(UGameEngine& Engine, const char16_t* Cursor, FLogOutput&)
{
    // Both travel flags are 0 here, while LAUNCH passes 1 for the first. Without a viewport
    // nothing travels, yet the word is still taken.
    if (UViewport* First = FirstViewport(Engine))
        Engine.SetClientTravel(First, Cursor, 0, 0);
    return 1;
}

int32_t ExecChallenge(UGameEngine& Engine, const char16_t* Cursor, FLogOutput&)
{
    const FString Number = ReadToken(Cursor, 64);
    FString Map;
    FGameActorServices* GameActors = GEngineServices.GameActors;
    // The tests run left to right, so the map lookup happens only with a number and a game actor
    // service at hand. On failure the 0 lets the later links of the chain see the command.
    if (Number.IsEmpty() || !GameActors || !GameActors->FindChallengeMap(ParseDecimalInt(*Number), Map))
        return 0;
    // The number goes in as typed, not as parsed. If challenge 7 has the map "Dock", this gives
    // "Dock?Game=2?Number=7", and EnterServer adds its listen options behind it.
    const FString Text = FString::FromFormat(u"%s?Game=2?Number=%s", *Map, *Number);
    EnterServer(Engine, Text);
    return 1;
}

int32_t ExecActorNetFrequency(UGameEngine& Engine, const char16_t* Cursor, FLogOutput&)
{
    // Reading the name moves the cursor on, so the rate on the next line is read from what follows
    // it.
    const FString ClassName = ReadToken(Cursor, 65);
    const float Frequency = float(ParseDecimalFloat(Cursor));
    UClass* Class = FindClassByText(*ClassName);
    // The actor list can hold null entries, hence the test inside the loop. Each matching actor,
    // subclasses included, draws its own factor between 0.9 and 1.1, so a rate of 10 becomes
    // something from 9 to 11 and the actors do not all share one interval. A rate of 0 changes
    // nothing.
    if (Class && Frequency != 0.0f && Engine.CurrentLevel)
        for (AActor* Actor : Engine.CurrentLevel->Actors[ActorList_All].Actors)
            if (Actor && Actor->IsA(Class))
                Actor->msNetwork.NetUpdateRate = Frequency * (1.0f + (RandomUnitFloat() - 0.5f) * 0.2f);
    // Answers 0 even after changing rates, so the rest of the chain still gets the text.
    return 0;
}

int32_t ExecNetFrequency(UGameEngine&, const char16_t* Cursor, FLogOutput&)
{
    const FString Number = ReadToken(Cursor, 9);
    // Without a number the thread keeps its period. A value of 30 sets 33 ms, and 0 counts as 10
    // and sets 100 ms.
    if (!Number.IsEmpty())
        GEngineServices.Network->SetThreadPeriod(NetworkPeriodForFrequency(ParseDecimalInt(*Number)));
    return 0;
}

template <bool Start>
int32_t ExecPlayerSlot(UGameEngine&, const char16_t* Cursor, FLogOutput&)
{
    uint32_t Address = 0;
    // A malformed address leaves the slots alone, but the word is still consumed.
    if (ParseIPv4(Cursor, Address))
    {
        if (Start)
            GEngineServices.Network->UsePlayerSlot(Address, PlayerSlotPort);
        else
            GEngineServices.Network->FreePlayerSlot(Address, PlayerSlotPort);
    }
    return 1;
}

int32_t ExecDiscover(UGameEngine&, const char16_t*, FLogOutput&)
{
    GEngineServices.Network->SendDiscovery();
    return 0;
}

// The member function is a template argument, so one body serves all the HUD switches in the
// table. They do nothing while there is no HUD service, and they answer 0 in either case.
template <void (FHudServices::*Toggle)()>
int32_t ExecHudToggle(UGameEngine&, const char16_t*, FLogOutput&)
{
    if (GEngineServices.Hud)
        (GEngineServices.Hud->*Toggle)();
    return 0;
}

template <bool Hidden>
int32_t ExecHudMode(UGameEngine&, const char16_t* Cursor, FLogOutput&)
{
    const FString Mode = ReadToken(Cursor, 9);
    // Hidden is fixed by the table row, so HUD_HIDE and HUD_SHOW share this body and differ only
    // in the value they pass for the named mode.
    if (!Mode.IsEmpty() && GEngineServices.Hud)
        GEngineServices.Hud->SetModeHidden(*Mode, Hidden);
    return 0;
}

int32_t ExecMenuSetVoice(UGameEngine&, const char16_t* Cursor, FLogOutput&)
{
    const FString Word = ReadToken(Cursor, 9);
    FMenuServices* Menu = GEngineServices.Menu;
    if (!Menu)
        return 0;
    // The comparison ignores case, and any other word leaves the voice mode as it was.
    if (Word.MatchesTextNoCase(u"MUTE"))
        Menu->SetVoiceMode(0);
    else if (Word.MatchesTextNoCase(u"ONCE"))
        Menu->SetVoiceMode(1);
    else if (Word.MatchesTextNoCase(u"ALL"))
        Menu->SetVoiceMode(2);
    return 0;
}

int32_t ExecOcclusionToggle(UGameEngine&, const char16_t*, FLogOutput&)
{
    // Unlike the ExecToggle words, this one answers 0 after switching, so later handlers are
    // offered the text as well.
    GOcclusionEnabled = GOcclusionEnabled ? 0 : 1;
    return 0;
}

int32_t ExecLaunch(UGameEngine& Engine, const char16_t*, FLogOutput&)
{
    // With a viewport the travel goes through the player's client. Without one the engine browses
    // directly, with LastURL as the base that the partial URL builds on.
    if (UViewport* First = FirstViewport(Engine))
        Engine.SetClientTravel(First, u"aqu03", 1, 0);
    else
    {
        FString Error;
        Engine.Browse(FTravelURL(&Engine.LastURL, u"aqu03", TRAVEL_Partial), nullptr, Error);
    }
    return 1;
}

int32_t ExecSay(UGameEngine&, const char16_t*, FLogOutput&)
{
    // A client answers 0 so that the text moves on to the next links; elsewhere the command ends
    // here.
    return IsClientProcess() ? 0 : 1;
}

int32_t ExecExit(UGameEngine&, const char16_t*, FLogOutput&)
{
    // Without a net driver or a server connection, as in a local game, only the exit request
    // remains.
    if (UNetConnection* Server = GNetDriver ? GNetDriver->ServerConnection : nullptr)
    {
        // A download still pending on the connection is cancelled before the connection itself is
        // closed.
        if (Server->HasPendingDownload())
            Server->CancelPendingDownload();
        Server->Close();
    }
    RequestExit();
    return 1;
}

int32_t ExecTask(UGameEngine&, const char16_t* Cursor, FLogOutput&)
{
    // On a match the cursor moves past LOG, so the number is read from what follows: "TASK LOG 60"
    // asks for 60. Other TASK words are consumed without effect.
    if (TryConsumeCommand(u"LOG", Cursor))
        RequestPerfCapture(ParseDecimalInt(Cursor));
    return 1;
}

int32_t ExecGetCurrentTickRate(UGameEngine& Engine, const char16_t*, FLogOutput& Output)
{
    // Converted because %f reads a double.
    FLogOutput::WriteFormatted(&Output, u"%f", double(Engine.CurrentFrameRate));
    return 1;
}

// A typed key press or release goes to the first viewport's input, as its
// devices would send it (a client without a keyboard is driven this way).
template <bool Down>
int32_t ExecViewportKey(UGameEngine& Engine, const char16_t* Cursor, FLogOutput& Output)
{
    UViewport* Viewport = Engine.Client ? Engine.Client->GetFirstViewport() : nullptr;
    // Without a viewport or its input object the key has nowhere to go, and the word is taken
    // silently.
    if (!Viewport || !Viewport->Input)
        return 1;
    // The dispatch has already removed the command word, but the input object expects a full line,
    // so the word is put back: "IK_W" becomes "KEYDOWN IK_W".
    const FString Line = FString(Down ? u"KEYDOWN " : u"KEYUP ") + Cursor;
    return Viewport->Input->Exec(*Line, Output) ? 1 : 0;
}

int32_t ExecSaveGame(UGameEngine& Engine, const char16_t* Cursor, FLogOutput&)
{
    // A slot must start with a digit, so a bare SAVEGAME or a negative number saves nothing
    // instead of writing to a slot nobody named.
    if (*Cursor >= u'0' && *Cursor <= u'9')
        Engine.SaveGame(ParseDecimalInt(Cursor));
    return 1;
}

int32_t ExecSoundReboot(UGameEngine& Engine, const char16_t*, FLogOutput&)
{
    if (Engine.Audio)
    {
        // Read before the old subsystem is destroyed, because its replacement has to be given the
        // same viewport again.
        UViewport* Viewport = Engine.Audio->GetViewport();
        UAudioSubsystem* Old = Engine.Audio;
        // Cleared before the shutdown, so code that looks at the engine's audio meanwhile finds
        // none instead of an object being torn down. The shutdown must come before the delete.
        Engine.Audio = nullptr;
        Old->Shutdown();
        delete Old;
        Engine.StartAudio();
        // StartAudio leaves Audio null when sound is off or cannot start, so the pointer is tested
        // again.
        if (Engine.Audio)
            Engine.Audio->SetViewport(Viewport);
    }
    return 1;
}

// A handler's answer decides what happens next: 1 ends the command, 0 lets the level, the game
// script and the engine's chain see it. These words are tried before the engine's, so an equal
// word here that answers 1 hides the one there.
const TConsoleCommand<UGameEngine> GameEngineCommands[] = {
    {u"SERVER", &ExecServer, u"SERVER map: enters the map as a listen server"},
    {u"CLIENT", &ExecClient, u"CLIENT url: travels the first viewport to the URL"},
    {u"CHALLENGE", &ExecChallenge, u"CHALLENGE n: enters the map of challenge n as a listen server"},
    {u"ACTORNETFREQUENCY", &ExecActorNetFrequency, u"ACTORNETFREQUENCY class rate: network update rate of actors"},
    {u"NETFREQUENCY", &ExecNetFrequency, u"NETFREQUENCY n: network thread updates per second"},
    {u"T2TSTART", &ExecPlayerSlot<true>, u"T2TSTART a.b.c.d: takes a player slot for the address"},
    {u"T2TSTOP", &ExecPlayerSlot<false>, u"T2TSTOP a.b.c.d: frees the address's player slot"},
    {u"DISCOVER", &ExecDiscover, u"sends a session discovery"},
    {u"HUD_TOGGLE", &ExecHudToggle<&FHudServices::ToggleShown>, u"shows or hides the HUD"},
    {u"HUD_SAFEAREA", &ExecHudToggle<&FHudServices::ToggleSafeArea>, u"toggles the HUD's safe area"},
    {u"HUD_RELOADCOORDS", &ExecHudToggle<&FHudServices::ReloadCoordinates>, u"reloads the HUD's coordinates"},
    {u"HUD_HIDE_PERCENTAGE", &ExecHudToggle<&FHudServices::ToggleHidePercentage>, u"toggles the HUD percentages"},
    {u"HUD_HIDE_DISTANCE", &ExecHudToggle<&FHudServices::ToggleHideDistance>, u"toggles the HUD distances"},
    {u"HUD_HIDE", &ExecHudMode<true>, u"HUD_HIDE mode: hides the HUD in a game mode"},
    {u"HUD_SHOW", &ExecHudMode<false>, u"HUD_SHOW mode: shows the HUD in a game mode"},
    {u"MENU_SETVOICE", &ExecMenuSetVoice, u"MENU_SETVOICE MUTE|ONCE|ALL: the menus' voice mode"},
    {u"OCCLUSION_TOGGLE", &ExecOcclusionToggle, u"toggles occlusion"},
    {u"LAUNCH", &ExecLaunch, u"travels to the launch map"},
    {u"SAY", &ExecSay, u"SAY text: chat (a client passes it on)"},
    {u"EXIT", &ExecExit, u"closes the server connection and ends the program"},
    {u"QUIT", &ExecExit, u"as EXIT"},
    {u"TASK", &ExecTask, u"TASK LOG n: captures the task profile of n frames"},
    {u"GETCURRENTTICKRATE", &ExecGetCurrentTickRate, u"prints the current frame rate"},
    {u"SAVEGAME", &ExecSaveGame, u"SAVEGAME n: saves the game in slot n"},
    {u"KEYDOWN", &ExecViewportKey<true>, u"KEYDOWN key: presses the key (IK_W) on the first viewport"},
    {u"KEYUP", &ExecViewportKey<false>, u"KEYUP key: releases the key on the first viewport"},
    {u"SOUND_REBOOT", &ExecSoundReboot, u"restarts the audio subsystem"},
};
const FCommandHelpRegistration GameEngineCommandHelp(u"Game engine", &ListCommandTableHelp<GameEngineCommands>);

ALevelInfo* CurrentLevelInfo(UGameEngine& Engine)
{
    return Engine.CurrentLevel ? Engine.CurrentLevel->GetLevelInfoActor() : nullptr;
}

// The game engine's chain: the online menu flow, its own words, the level,
// the game info's script commands, then the engine's chain.
const TCommandChainLink<UGameEngine> GameEngineChain[] = {
    {u"online menu flow",
     [](UGameEngine&, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return GEngineServices.Online && GEngineServices.Online->ExecMenuFlowCommand(Command, Output) != 0 ? 1 : 0; }},
    {u"game engine",
     [](UGameEngine& Engine, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return Engine.ExecGameEngineCommand(Command, Output) != 0 ? 1 : 0; }},
    {u"level",
     [](UGameEngine& Engine, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return Engine.CurrentLevel && Engine.CurrentLevel->ExecLevelCommand(Command, Output) ? 1 : 0; }},
    {u"game script",
     [](UGameEngine& Engine, const char16_t* Command, FLogOutput& Output) -> int32_t
     {
         ALevelInfo* Info = CurrentLevelInfo(Engine);
         // The script object is the level's game info, so this link passes the command on when no
         // level is loaded or the level has no game info.
         return Info && Info->Game && GEngineServices.Commands->ExecScriptCommand(Info->Game, Command, Output) ? 1 : 0;
     }},
    // A network client may not change the properties of the actors the server owns.
    {u"client property guard",
     [](UGameEngine& Engine, const char16_t* Command, FLogOutput&) -> int32_t
     {
         ALevelInfo* Info = CurrentLevelInfo(Engine);
         const char16_t* Cursor = Command;
         // The guard steps aside for anything but a SET typed on a network client.
         if (!Info || Info->NetMode != NetMode_Client || !TryConsumeCommand(u"SET", Cursor))
             return 0;
         const FString ClassName = ReadToken(Cursor, 256);
         UClass* Class = FindClassByText(*ClassName);
         // AGameInfo and its subclasses are exempt, and so are classes that are not actors. An
         // unknown class name counts as not server-owned and passes on.
         const bool ServerOwned =
             Class && Class->IsChildOf(AActor::StaticClass()) && !Class->IsChildOf(AGameInfo::StaticClass());
         // Refusing must end the chain: the engine link behind this one leads to the object
         // commands, so the guard has to stay ahead of it.
         return ServerOwned ? CommandRefused : 0;
     }},
    {u"engine",
     [](UGameEngine& Engine, const char16_t* Command, FLogOutput& Output) -> int32_t
     { return Engine.UEngine::Exec(Command, Output); }},
};

} // namespace

// The chain's last link calls UEngine::Exec by its qualified name; a plain virtual call would come
// back here and never end.
int32_t UGameEngine::Exec(const char16_t* Command, FLogOutput& Output)
{
    return ExecCommandChain(GameEngineChain, *this, Command, Output);
}

// Called from the chain's second link, after the online menu flow has had its chance to take the
// command.
int32_t UGameEngine::ExecGameEngineCommand(const char16_t* Command, FLogOutput& Output)
{
    return ExecCommandTable(GameEngineCommands, *this, Command, Output);
}
