/*
 * Carries out the launcher's console commands by searching the live objects for an engine,
 * viewport, class or actor and acting on what is found. Exec runs a command through
 * LauncherCommands, whose handlers share the hook; targets found by class or name go to a property
 * window or, as text, to the clipboard. The hook keeps the one Preferences window until
 * WindowDestroyed clears it. RouteLauncherCommandsToHook puts a forwarding layer over the engine's
 * command services, so these must be in GEngineServices before it is called.
 */
#include "Launch/LauncherCommands.h"

#include "Launch/Launcher.h"
#include "core/CommandParse.h"
#include "core/ConsoleCommands.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/text/ObjectText.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/LogWindow.h"
#include "windows_client/WindowsViewport.h"

using namespace plat;

// Both openers start null, so each use tests its pointer before calling through it.
FLauncherPropertyWindows GLauncherPropertyWindows;

namespace
{

// The first live engine.
UEngine* FirstEngine()
{
    for (FObjectIterator It(UEngine::StaticClass()); It; ++It)
        if (auto* Engine = static_cast<UEngine*>(*It))
            return Engine;
    return nullptr;
}

UViewport* FirstViewport()
{
    UEngine* Engine = FirstEngine();
    return Engine && Engine->Client ? Engine->Client->GetFirstViewport() : nullptr;
}

// Null without an engine, client or viewport, and also when the first viewport is not a
// UWindowsViewport, because the cast then yields null.
HWND FirstViewportWindow()
{
    auto* Viewport = dynamic_cast<UWindowsViewport*>(FirstViewport());
    return Viewport ? Viewport->GetWindow() : nullptr;
}

// Without an actor the answer is a default-constructed vector. ChooseClassTarget does not measure
// against it, since it takes every distance as 0 when it has no reference actor.
FVector LocationOf(AActor* Actor)
{
    FVector Location;
    FRotator Rotation;
    if (Actor)
        Actor->GetLocationAndRotation(Location, Rotation);
    return Location;
}

// "Class=" with "Defaults" after it: the class's default object; otherwise
// the nearest live actor of the class in the first viewport's level (the
// first found among equal distances).
UObject* ChooseClassTarget(UClass* Class, const char16_t* Arguments)
{
    // The class name is read as a token and dropped, so "Defaults" counts only directly after it:
    // "Class=Light Defaults" gives the default object, "Defaults Class=Light" goes on to the
    // search for an actor.
    const char16_t* Rest = FindParamValue(Arguments, u"CLASS=");
    char16_t Skipped[512];
    if (Rest && ReadNextToken(Rest, Skipped, 512, false) && TryConsumeCommand(u"Defaults", Rest))
        return Class->GetDefaultObject();
    UViewport* Viewport = FirstViewport();
    AActor* Reference = Viewport ? Viewport->Actor : nullptr;
    const FVector ReferenceLocation = LocationOf(Reference);
    // Only an actor nearer than this start value can be chosen. The strict comparison below keeps
    // the first of equals: distances 300, 120 and 120 choose the second actor. Without a viewport
    // actor all distances are 0, so the first live actor found wins.
    float Best = 999999.0f;
    UObject* Chosen = nullptr;
    for (FObjectIterator It(Class); It; ++It)
    {
        // Class may be any class, not just an actor's. Objects that are not actors cast to null
        // and are skipped, so such a class ends with a null answer, which the callers report.
        auto* Actor = dynamic_cast<AActor*>(*It);
        if (!Actor || Actor->IsBeingDeleted())
            continue;
        // Distances are compared within one level only. The viewport's own actor takes part as
        // well: if it is of the class, its distance is 0.
        if (Reference && Actor->OwningLevel != Reference->OwningLevel)
            continue;
        const float Distance = Reference ? (LocationOf(Actor) - ReferenceLocation).Length() : 0.0f;
        if (Distance < Best)
        {
            Best = Distance;
            Chosen = Actor;
        }
    }
    return Chosen;
}

// Class is written only on success, so a caller's null stays null on failure. The static cast
// relies on the lookup being restricted to UClass objects.
bool ReadClass(const char16_t* Arguments, UClass*& Class)
{
    UObject* Found = nullptr;
    if (!ReadParamObject(Arguments, Found, u"CLASS=", UClass::StaticClass(), nullptr) || !Found)
        return false;
    Class = static_cast<UClass*>(Found);
    return true;
}

// Target must not be null, as the fallback reads its path name. The message appears both when no
// opener is installed and when the opener answers false.
void OpenPropertyWindow(UObject* Target, FLogOutput& Output)
{
    if (GLauncherPropertyWindows.OpenObjectWindow &&
        GLauncherPropertyWindows.OpenObjectWindow(Target, FirstViewportWindow()))
        return;
    char16_t Path[512] = {};
    Target->WritePathName(nullptr, Path, 512);
    FLogOutput::WriteFormatted(&Output, u"No property editor to show %s", Path);
}

// Falls back to the null device, so callers have a reference to pass even before a global log is
// set.
FLogOutput& LogOutput()
{
    return GLogOutput ? *GLogOutput : *NullLogOutput();
}

int32_t ShowLog(FLauncherCommandHook&, const char16_t*, FLogOutput&)
{
    if (!LogWindow)
        return 1;
    // Full screen is left before the log window is shown and focused. Without a log window the
    // command has already returned, so the viewport keeps its mode.
    if (UViewport* Viewport = FirstViewport())
        Viewport->Exec(u"ENDFULLSCREEN", LogOutput());
    LogWindow->SetVisible(true);
    if (LogWindow->Handle)
        SetFocus(LogWindow->Handle);
    return 1;
}

int32_t TakeFocus(FLauncherCommandHook&, const char16_t*, FLogOutput&)
{
    if (HWND Window = FirstViewportWindow())
        SetForegroundWindow(Window);
    return 1;
}

int32_t EditDefault(FLauncherCommandHook&, const char16_t* Arguments, FLogOutput& Output)
{
    UClass* Class = nullptr;
    // The engine is tested first, so no class is looked up without one. Both failures give the
    // same message.
    if (!FirstEngine() || !ReadClass(Arguments, Class))
    {
        FLogOutput::WriteLine(&Output, u"Missing class");
        return 1;
    }
    if (UObject* Defaults = Class->GetDefaultObject())
        OpenPropertyWindow(Defaults, Output);
    return 1;
}

int32_t EditActor(FLauncherCommandHook&, const char16_t* Arguments, FLogOutput& Output)
{
    if (!FirstEngine())
        return 1;
    UObject* Target = nullptr;
    UClass* Class = nullptr;
    FName Name;
    // A class that resolves decides the search: if it has no fitting actor, "Name=" is not tried.
    // The name is read only when "Class=" is absent or unknown, and then the first live actor of
    // that name is taken, whatever its level.
    if (ReadClass(Arguments, Class))
        Target = ChooseClassTarget(Class, Arguments);
    else if (ReadParamName(Arguments, u"NAME=", Name))
        for (FObjectIterator It(AActor::StaticClass()); It; ++It)
        {
            auto* Actor = static_cast<AActor*>(*It);
            if (!Actor->IsBeingDeleted() && Actor->GetFName() == Name)
            {
                Target = Actor;
                break;
            }
        }
    if (!Target)
        FLogOutput::WriteLine(&Output, u"Target not found");
    else
        OpenPropertyWindow(Target, Output);
    return 1;
}

int32_t CopyToClipboard(FLauncherCommandHook&, const char16_t* Arguments, FLogOutput& Output)
{
    UClass* Class = nullptr;
    if (!FirstEngine() || !ReadClass(Arguments, Class))
    {
        FLogOutput::WriteLine(&Output, u"Missing class");
        return 1;
    }
    UObject* Target = ChooseClassTarget(Class, Arguments);
    if (!Target)
    {
        FLogOutput::WriteLine(&Output, u"Actor not found");
        return 1;
    }
    FStringLogOutput Text;
    // The exporter found here only answers whether a T3D export exists for the target. The export
    // call receives the type name, not this object, which is therefore deleted here.
    if (UExporter* Exporter = LookupExporterClass(Target, u"T3D"))
    {
        ExportObjectAsText(Target, u"T3D", Text, GWarningOutput);
        delete Exporter;
    }
    else
    {
        char16_t Path[512] = {};
        Target->WritePathName(nullptr, Path, 512);
        FLogOutput::WriteFormatted(GWarningOutput, u"No %s exporter found for %s", u"T3D", Path);
    }
    CopyTextToClipboard(Text.Collected.CharsOrEmpty());
    return 1;
}

int32_t HideLog(FLauncherCommandHook&, const char16_t*, FLogOutput&)
{
    if (LogWindow)
        LogWindow->SetVisible(false);
    return 1;
}

int32_t Preferences(FLauncherCommandHook& Hook, const char16_t*, FLogOutput& Output)
{
    if (UViewport* Viewport = FirstViewport())
        Viewport->Exec(u"ENDFULLSCREEN", LogOutput());
    // The window is opened once and then reused by later commands. Passing the hook as the notify
    // lets WindowDestroyed clear the pointer, so the next command opens a new window instead of
    // using a destroyed one.
    if (!Hook.PreferencesWindow && GLauncherPropertyWindows.OpenPreferences)
        Hook.PreferencesWindow =
            GLauncherPropertyWindows.OpenPreferences(LogWindow ? LogWindow->Handle : nullptr, &Hook);
    if (!Hook.PreferencesWindow)
    {
        FLogOutput::WriteLine(&Output, u"No property editor to show the Advanced Options");
        return 1;
    }
    Hook.PreferencesWindow->SetVisible(true);
    if (Hook.PreferencesWindow->Handle)
        SetFocus(Hook.PreferencesWindow->Handle);
    return 1;
}

// Each row holds the command's name, its handler and its help text. Exec and the help listing read
// this same table, so a new command needs only a handler and a row.
const TConsoleCommand<FLauncherCommandHook> LauncherCommands[] = {
    {u"SHOWLOG", &ShowLog, u"Shows the log window"},
    {u"TakeFocus", &TakeFocus, u"Brings the game window to the front"},
    {u"EditDefault", &EditDefault, u"EditDefault Class=<class>: edits a class's defaults"},
    {u"EditActor", &EditActor, u"EditActor Class=<class> [Defaults] | Name=<name>: edits an actor"},
    {u"CopyToClipboard", &CopyToClipboard, u"CopyToClipboard Class=<class> [Defaults]: copies an actor as text"},
    {u"HideLog", &HideLog, u"Hides the log window"},
    {u"Preferences", &Preferences, u"Opens the Advanced Options window"},
};
const FCommandHelpRegistration LauncherCommandHelp(u"Launcher", &ListCommandTableHelp<LauncherCommands>);

} // namespace

int32_t FLauncherCommandHook::Exec(const char16_t* Command, FLogOutput& Output)
{
    return ExecCommandTable(LauncherCommands, *this, Command, Output);
}

// Notices from other windows are ignored. The pointer is only cleared, not deleted, since the
// window is already going.
void FLauncherCommandHook::WindowDestroyed(WWindow* Source)
{
    if (Source == PreferencesWindow)
        PreferencesWindow = nullptr;
}

FLauncherCommandHook& LauncherCommandHook()
{
    static FLauncherCommandHook Hook;
    return Hook;
}

namespace
{
// CommandHook is read on each call, so setting or clearing it takes effect without routing again;
// while it is null, launcher commands go to the covered services. Covered must be set before the
// first call, as the forwarding uses it directly.
class FLauncherCommandServices final : public FCommandServices
{
public:
    explicit FLauncherCommandServices(FCommandServices* InCovered) : Covered(InCovered) {}
    int32_t ExecObjectCommand(const char16_t* Command, FLogOutput& Output) override
    {
        return Covered->ExecObjectCommand(Command, Output);
    }
    int32_t ExecActorPropertyCommand(const char16_t* Command, FLogOutput& Output) override
    {
        return Covered->ExecActorPropertyCommand(Command, Output);
    }
    int32_t ExecMemoryCacheCommand(const char16_t* Command, FLogOutput& Output) override
    {
        return Covered->ExecMemoryCacheCommand(Command, Output);
    }
    int32_t ExecLauncherCommand(const char16_t* Command, FLogOutput& Output) override
    {
        return CommandHook ? CommandHook->Exec(Command, Output) : Covered->ExecLauncherCommand(Command, Output);
    }
    int32_t ExecScriptCommand(UObject* Object, const char16_t* Command, FLogOutput& Output) override
    {
        return Covered->ExecScriptCommand(Object, Command, Output);
    }

    FCommandServices* Covered;
};
} // namespace

void RouteLauncherCommandsToHook()
{
    // Static because GEngineServices keeps its address after this function returns.
    static FLauncherCommandServices Services(nullptr);
    // A second call must stop here: otherwise Covered would point at the layer itself and every
    // forwarded command would call itself without end.
    if (GEngineServices.Commands == &Services)
        return;
    Services.Covered = GEngineServices.Commands;
    GEngineServices.Commands = &Services;
}
