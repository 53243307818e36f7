// The console command chains of the engine and the game engine and their own
// command words.

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "core/Random.h"
#include "core/TaskProfiler.h"
#include "core/math/MathUtil.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"
#include "object/config/SystemObject.h"

#include <algorithm>

namespace
{

// The player-slot port of the "T2TSTART" and "T2TSTOP" commands.
constexpr int32_t PlayerSlotPort = 8888;

// Reads the next token of at most Capacity - 1 characters into a string.
FString ReadToken(const char16_t*& Cursor, int32_t Capacity)
{
    char16_t Buffer[1024];
    const int32_t Size = std::min(Capacity, int32_t(sizeof(Buffer) / sizeof(Buffer[0])));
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
        if (*C < u'0' || *C > u'9')
            return false;
        uint32_t Value = 0;
        int32_t Digits = 0;
        while (*C >= u'0' && *C <= u'9')
        {
            Value = Value * 10 + uint32_t(*C - u'0');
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
    if (!Text || !*Text)
        return nullptr;
    return static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Text, false));
}

} // namespace

int32_t NetworkPeriodForFrequency(int32_t Frequency)
{
    // Above 1,000 updates a second the division would give 0 ms: a thread
    // that never sleeps. One millisecond is the shortest period.
    return std::max(1000 / std::max(Frequency, 10), 1);
}

// ---------------------------------------------------------------------------
// The engine's chain.

int32_t UEngine::Exec(const char16_t* Command, FLogOutput& Output)
{
    if (!Command)
        return 0;
    FCommandServices& Commands = *GEngineServices.Commands;
    if (GSystem && GSystem->ExecPlatformCommand(Command, Output))
        return 1;
    if (Commands.ExecObjectCommand(Command, Output))
        return 1;
    if (Commands.ExecActorPropertyCommand(Command, Output))
        return 1;
    if (Commands.ExecMemoryCacheCommand(Command, Output))
        return 1;
    if (Commands.ExecLauncherCommand(Command, Output))
        return 1;
    if (Client && Client->Exec(Command, Output))
        return 1;
    if (Audio && Audio->Exec(Command, Output))
        return 1;
    if (SpareDevice && SpareDevice->Exec(Command, Output))
        return 1;
    return ExecEngineCommand(Command, Output);
}

int32_t UEngine::ExecEngineCommand(const char16_t* Command, FLogOutput& Output)
{
    const char16_t* Cursor = Command;
    if (TryConsumeCommand(u"MATH", Cursor))
    {
        // "FRAME_EXCEPTIONS=" first: its tail reads as "EXCEPTIONS=" too.
        int32_t Frames = 0;
        bool Enabled = false;
        if (ReadParamInt(u"FRAME_EXCEPTIONS=", Cursor, Frames))
        {
            ExceptionFramesReload = Frames;
            ExceptionFrames = Frames;
            GMathExceptionsEnabled = Frames > 0;
            return 1;
        }
        if (ReadParamBool(Cursor, u"EXCEPTIONS=", Enabled))
        {
            GMathExceptionsEnabled = Enabled;
            ExceptionFramesReload = -1;
            ExceptionFrames = -1;
            return 1;
        }
        return 0;
    }
    if (TryConsumeCommand(u"AA", Cursor))
    {
        if (RenderDevice)
            RenderDevice->AntiAliasing = ParseDecimalInt(Cursor);
        return 1;
    }
    struct
    {
        const char16_t* Word;
        uint8_t* Flag;
    } const Toggles[] = {
        {u"AAED", &GAntiAliasEdges},
        {u"AABLUR", &GAntiAliasBlur},
        {u"USEPORTALZONE", &GUsePortalZone},
        {u"USEACTIVEZONESFORLIGHTING", &GUseActiveZonesForLighting},
    };
    for (const auto& Toggle : Toggles)
        if (TryConsumeCommand(Toggle.Word, Cursor))
        {
            *Toggle.Flag = *Toggle.Flag ? 0 : 1;
            return 1;
        }
    if (TryConsumeCommand(u"FLUSH", Cursor))
    {
        Flush(1);
        FLogOutput::WriteLine(&Output, u"Flushed engine caches");
        return 1;
    }
    if (TryConsumeCommand(u"CRACKURL", Cursor))
    {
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
    return 0;
}

// ---------------------------------------------------------------------------
// The game engine's chain.

int32_t UGameEngine::Exec(const char16_t* Command, FLogOutput& Output)
{
    if (!Command)
        return 0;
    if (GEngineServices.Online->ExecMenuFlowCommand(Command, Output))
        return 1;
    if (ExecGameEngineCommand(Command, Output))
        return 1;
    if (CurrentLevel && CurrentLevel->ExecLevelCommand(Command, Output))
        return 1;
    ALevelInfo* Info = CurrentLevel ? CurrentLevel->GetLevelInfoActor() : nullptr;
    if (Info && Info->Game && GEngineServices.Commands->ExecScriptCommand(Info->Game, Command, Output))
        return 1;
    if (Info && Info->NetMode == NetMode_Client)
    {
        // A network client may not change the properties of the actors the server owns.
        const char16_t* Cursor = Command;
        if (TryConsumeCommand(u"SET", Cursor))
        {
            const FString ClassName = ReadToken(Cursor, 256);
            UClass* Class = FindClassByText(*ClassName);
            if (Class && Class->IsChildOf(AActor::StaticClass()) && !Class->IsChildOf(AGameInfo::StaticClass()))
                return 0;
        }
    }
    return UEngine::Exec(Command, Output);
}

int32_t UGameEngine::ExecGameEngineCommand(const char16_t* Command, FLogOutput& Output)
{
    FNetworkServices& Network = *GEngineServices.Network;
    FHudServices& Hud = *GEngineServices.Hud;
    UViewport* First = Client ? Client->GetFirstViewport() : nullptr;
    const char16_t* Cursor = Command;

    auto EnterServer = [&](const FString& Map) {
        const FString Text = FString::FromFormat(u"%s?Listen?editeur=true", *Map).Prefix(TravelURLTextChars);
        Network.EnterServerTravel(*Text);
        if (First && First->Actor)
        {
            struct
            {
                FString Text;
            } Params{Text};
            if (UFunction* Function = LookupScriptEvent(First->Actor, FName(u"SwitchLevel")))
                First->Actor->CallScriptFunction(Function, &Params, 0);
        }
    };

    if (TryConsumeCommand(u"SERVER", Cursor))
    {
        EnterServer(FString(Cursor));
        return 1;
    }
    if (TryConsumeCommand(u"CLIENT", Cursor))
    {
        if (First)
            SetClientTravel(First, Cursor, 0, 0);
        return 1;
    }
    if (TryConsumeCommand(u"CHALLENGE", Cursor))
    {
        const FString Number = ReadToken(Cursor, 64);
        FString Map;
        if (Number.IsEmpty() || !GEngineServices.GameActors->FindChallengeMap(ParseDecimalInt(*Number), Map))
            return 0;
        const FString Text = FString::FromFormat(u"%s?Game=2?Number=%s", *Map, *Number);
        EnterServer(Text);
        return 1;
    }
    if (TryConsumeCommand(u"ACTORNETFREQUENCY", Cursor))
    {
        const FString ClassName = ReadToken(Cursor, 65);
        const float Frequency = float(ParseDecimalFloat(Cursor));
        UClass* Class = FindClassByText(*ClassName);
        if (Class && Frequency != 0.0f && CurrentLevel)
            for (AActor* Actor : CurrentLevel->Actors[ActorList_All].Actors)
                if (Actor && Actor->IsA(Class))
                    Actor->msNetwork.NetUpdateRate = Frequency * (1.0f + (RandomUnitFloat() - 0.5f) * 0.2f);
        return 0;
    }
    if (TryConsumeCommand(u"NETFREQUENCY", Cursor))
    {
        const FString Number = ReadToken(Cursor, 9);
        if (!Number.IsEmpty())
            Network.SetThreadPeriod(NetworkPeriodForFrequency(ParseDecimalInt(*Number)));
        return 0;
    }
    const bool SlotStart = TryConsumeCommand(u"T2TSTART", Cursor);
    if (SlotStart || TryConsumeCommand(u"T2TSTOP", Cursor))
    {
        uint32_t Address = 0;
        if (ParseIPv4(Cursor, Address))
        {
            if (SlotStart)
                Network.UsePlayerSlot(Address, PlayerSlotPort);
            else
                Network.FreePlayerSlot(Address, PlayerSlotPort);
        }
        return 1;
    }
    if (TryConsumeCommand(u"DISCOVER", Cursor))
    {
        Network.SendDiscovery();
        return 0;
    }
    if (TryConsumeCommand(u"HUD_TOGGLE", Cursor))
    {
        Hud.ToggleShown();
        return 0;
    }
    if (TryConsumeCommand(u"HUD_SAFEAREA", Cursor))
    {
        Hud.ToggleSafeArea();
        return 0;
    }
    if (TryConsumeCommand(u"HUD_RELOADCOORDS", Cursor))
    {
        Hud.ReloadCoordinates();
        return 0;
    }
    // The longer words first: "HUD_HIDE" would match their start.
    if (TryConsumeCommand(u"HUD_HIDE_PERCENTAGE", Cursor))
    {
        Hud.ToggleHidePercentage();
        return 0;
    }
    if (TryConsumeCommand(u"HUD_HIDE_DISTANCE", Cursor))
    {
        Hud.ToggleHideDistance();
        return 0;
    }
    const bool HideMode = TryConsumeCommand(u"HUD_HIDE", Cursor);
    if (HideMode || TryConsumeCommand(u"HUD_SHOW", Cursor))
    {
        const FString Mode = ReadToken(Cursor, 9);
        if (!Mode.IsEmpty())
            Hud.SetModeHidden(*Mode, HideMode);
        return 0;
    }
    if (TryConsumeCommand(u"MENU_SETVOICE", Cursor))
    {
        const FString Word = ReadToken(Cursor, 9);
        if (Word.MatchesTextNoCase(u"MUTE"))
            GEngineServices.Menu->SetVoiceMode(0);
        else if (Word.MatchesTextNoCase(u"ONCE"))
            GEngineServices.Menu->SetVoiceMode(1);
        else if (Word.MatchesTextNoCase(u"ALL"))
            GEngineServices.Menu->SetVoiceMode(2);
        return 0;
    }
    if (TryConsumeCommand(u"OCCLUSION_TOGGLE", Cursor))
    {
        GOcclusionEnabled = GOcclusionEnabled ? 0 : 1;
        return 0;
    }
    if (TryConsumeCommand(u"LAUNCH", Cursor))
    {
        if (First)
            SetClientTravel(First, u"aqu03", 1, 0);
        else
        {
            FString Error;
            Browse(FTravelURL(&LastURL, u"aqu03", TRAVEL_Partial), nullptr, Error);
        }
        return 1;
    }
    if (TryConsumeCommand(u"SAY", Cursor))
        return IsClientProcess() ? 0 : 1;
    if (TryConsumeCommand(u"EXIT", Cursor) || TryConsumeCommand(u"QUIT", Cursor))
    {
        if (UNetConnection* Server = GNetDriver ? GNetDriver->ServerConnection : nullptr)
        {
            if (Server->HasPendingDownload())
                Server->CancelPendingDownload();
            Server->Close();
        }
        RequestExit();
        return 1;
    }
    if (TryConsumeCommand(u"TASK", Cursor))
    {
        if (TryConsumeCommand(u"LOG", Cursor))
            RequestPerfCapture(ParseDecimalInt(Cursor));
        return 1;
    }
    if (TryConsumeCommand(u"GETCURRENTTICKRATE", Cursor))
    {
        FLogOutput::WriteFormatted(&Output, u"%f", double(CurrentFrameRate));
        return 1;
    }
    if (TryConsumeCommand(u"SAVEGAME", Cursor))
    {
        if (*Cursor >= u'0' && *Cursor <= u'9')
            SaveGame(ParseDecimalInt(Cursor));
        return 1;
    }
    if (TryConsumeCommand(u"SOUND_REBOOT", Cursor))
    {
        if (Audio)
        {
            UViewport* Viewport = Audio->GetViewport();
            UAudioSubsystem* Old = Audio;
            Audio = nullptr;
            Old->Shutdown();
            delete Old;
            StartAudio();
            if (Audio)
                Audio->SetViewport(Viewport);
        }
        return 1;
    }
    return 0;
}
