// The front-end glue of the menu manager's base: construction, the stored
// command of a flow, the error page decision, the countdowns and the
// updater hand-over, the event hub queues, the default sounds.

#include "menus/manager/MenuManagerBase.h"

#include "menus/glue/MenuChatQuit.h"

#include "menus/glue/MenuMapList.h"
#include "menus/glue/MenuMoviesIdle.h"

#include "Live/Live.h"
#include "Live/LiveTypes.h"
#include "Live/VersusMenuFlow.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/GameEventHub.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/InfoActors.h"
#include "menus/glue/MenuChatQuit.h"
#include "menus/manager/ExitLauncher.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/commands/MenuSound.h"
#include "hud/HudElements.h"
#include "menus/manager/MenuGameLink.h"
#include "object/startup/GameString.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "platform/win32/Clock.h"

int32_t GMenuCapturedKey = 0;
FMenuGameLink GMenuGameLink;

// Both counter values become double before the division, so the fractions of a second survive; a
// whole-number division would drop them.
double MenuSeconds()
{
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

namespace
{
// The updater the menus hand over to at exit, and the folder it runs in.
constexpr const char16_t* UpdaterProgram = u"MGDPLauncher.exe";
constexpr const char16_t* UpdaterFolder = u"..\\..\\";
// The message the message countdown shows.
constexpr int32_t DelayedMessage = 12;
} // namespace

FMenuManagerBase::FMenuManagerBase(UGameEngine* InEngine) : Engine(InEngine)
{
    ButtonsArmed = 0;
    // The member initializers leave every source at 0, so the starting value of 255 has to be
    // written here.
    for (uint8_t& Source : ButtonSource)
        Source = 255;
    // The configuration of the menus (their map and server lists) lives in
    // its own file; a missing file keeps what the settings object holds.
    if (GSystem)
        GSystem->ReadConfig(nullptr, 0, u"MenuParams.ini");
    Title = u"Marrowgate Duplane";
    MessageTitle = FString();
    MessageBody = FString();
    MessageExtra = FString();
    Resolutions.Empty();
    Resolutions.AddItem(FString(u"640x480"));
    ResetChatHistory(ChatHistory);
}

// Each pointer is null until SetDefaultSounds has run, and deleting null does nothing, so a
// manager that never got its sounds can still be destroyed.
FMenuManagerBase::~FMenuManagerBase()
{
    delete DefaultSound;
    delete AcceptSound;
    delete CancelSound;
    DefaultSound = AcceptSound = CancelSound = nullptr;
}

// ---------------------------------------------------------------------------
// The interface's base answers.

int32_t FMenuManagerBase::GetModeColumns()
{
    return IsDemoMode() ? 4 : 3;
}

int32_t FMenuManagerBase::IsDemoMode()
{
    return IsMenuDemoMode();
}

int32_t FMenuManagerBase::GetSelectedMapIndex()
{
    return FindSelectedMapIndex();
}

void FMenuManagerBase::OpenStartPage(ULevel*)
{
    ClaimEventQueues();
}

void FMenuManagerBase::Tick(float DeltaSeconds, UViewport*, ULevel*)
{
    TickCountdowns(DeltaSeconds);
}

void FMenuManagerBase::PrepareView(float, UViewport*)
{
    UpdateMenuMovie(*this);
}

int32_t FMenuManagerBase::OpenErrorPage(int32_t Code)
{
    return DecideErrorPage(Code);
}

int32_t FMenuManagerBase::HandleKeyEvent(UViewport* Viewport, int32_t Key, int32_t Action, float Delta)
{
    return HandleMenuKey(Viewport, Key, Action, Delta);
}

void FMenuManagerBase::PlayMenuSound(AActor* Actor, int32_t Slot, UObject* Sound)
{
    PlayActorSound(Actor, Slot, Sound);
}

void FMenuManagerBase::PlayMenuChannelSound(AActor* Actor, int32_t Channel, UObject* Sound)
{
    // Without an actor or a sound nothing plays, not even the prefix or lead sound.
    if (!Actor || !Sound)
        return;
    // The extra sound goes straight to PlayMenuSound rather than through this method, so it never
    // asks for a prefix of its own. It is started before the requested sound and on the same
    // channel number.
    if (Channel == 9 && VoicePrefixSound)
        PlayMenuSound(Actor, 9, VoicePrefixSound);
    else if (Channel == 8 && LeadSound && MenuSoundWantsLead(Sound))
        PlayMenuSound(Actor, 8, LeadSound);
    PlayMenuSound(Actor, Channel, Sound);
}

// ---------------------------------------------------------------------------
// Sounds and queues.

void FMenuManagerBase::SetDefaultSounds(UObject* Default, UObject* Accept, UObject* Cancel)
{
    // The slots are addresses of the members, so the loop replaces the members themselves. A
    // repeated call frees the earlier FMenuSound first, and a null argument still creates one,
    // with a null Sound.
    FMenuSound** Slots[3] = {&DefaultSound, &AcceptSound, &CancelSound};
    UObject* Sounds[3] = {Default, Accept, Cancel};
    for (int32_t I = 0; I < 3; ++I)
    {
        delete *Slots[I];
        *Slots[I] = CreateMenuSound(1);
        (*Slots[I])->Sound = Sounds[I];
    }
}

int32_t FMenuManagerBase::ClaimFreeSlot(int32_t Channel)
{
    GameEventChannel* Queues = GGameEventHub ? GGameEventHub->GetChannel(Channel) : nullptr;
    return Queues ? Queues->Subscribe() : -1;
}

void FMenuManagerBase::ClaimEventQueues()
{
    // An index of -1 means no queue is held. Only missing queues are claimed, so calling this
    // again does not subscribe twice, and a claim that failed is tried again.
    if (QueueChannel2 == -1)
        QueueChannel2 = ClaimFreeSlot(2);
    if (QueueChannel3 == -1)
        QueueChannel3 = ClaimFreeSlot(3);
    if (QueueChannel1 == -1)
        QueueChannel1 = ClaimFreeSlot(1);
}

// ---------------------------------------------------------------------------
// Stored commands.

void FMenuManagerBase::CompleteCommandCopy(const FMenuRequest& Copy, int32_t Ok)
{
    // The answer is built in a local record, so a handler that changes it or stores a new command
    // leaves this answer's source values out of play. RowValue -1 gives Kind 4 for success and 5
    // for failure; any other row gives 2 or 3. With RowValue 7, Extra 3 and Ok 0, the event has
    // Kind 3, Param1 3 and Param2 7.
    FMenuRequest Result;
    const bool NoTarget = Copy.RowValue == -1;
    Result.Kind = NoTarget ? (Ok ? 4 : 5) : (Ok ? 2 : 3);
    Result.Param1 = Copy.Extra;
    Result.Param2 = Copy.RowValue;
    HandleEvent(Result.Kind, Result);
}

void FMenuManagerBase::CompleteStoredCommand(int32_t Ok)
{
    CompleteCommandCopy(StoredCommand, Ok);
}

void FMenuManagerBase::StoreCommand(FMenuRequest* Command)
{
    // A null command keeps the one stored before, and the completion below then reports that one.
    if (Command)
        StoredCommand = *Command;
    CompleteStoredCommand(1);
}

void FMenuManagerBase::StoreCommandAndContinue(FMenuRequest* Command, int32_t Mode)
{
    if (Mode >= 1 && Mode <= 4)
    {
        StoreCommand(Command);
        return;
    }
    // Mode 5 goes to ShowPopup alone: StoredCommand keeps its value and no completion is sent from
    // here. Every other mode stores and completes at once.
    if (Mode == 5)
    {
        ShowPopup(Command);
        return;
    }
    if (Command)
        StoredCommand = *Command;
    CompleteStoredCommand(1);
}

void FMenuManagerBase::StoreCommandWithTexts(FMenuRequest* Command, const char16_t* A, const char16_t* B)
{
    // This command is kept apart from StoredCommand, so CompleteStoredCommand does not answer it,
    // and nothing is completed here.
    if (Command)
        MessageCommand = *Command;
    MessageTitle = A ? A : u"";
    MessageBody = B ? B : u"";
    MessageExtra = FString();
}

// ---------------------------------------------------------------------------
// The error page decision.

int32_t FMenuManagerBase::DecideErrorPage(int32_t Code)
{
    // The idle time restarts and the pending movie is dropped for every code, even when the answer
    // is 0.
    IdleSince = MenuSeconds();
    MoviePending = 0;
    enum EGroup
    {
        GroupNone,
        GroupA,
        GroupB,
        GroupC
    };
    // The group ranks the new code against the page that is up. The flags in this switch are
    // cleared before the decision, so they change even if the page is then refused.
    EGroup Group = GroupNone;
    switch (Code)
    {
    case 1:
    case 6:
    case 7:
    case 8:
    case 14:
        Group = GroupA;
        ForceTeamSelect = 0;
        DeferredSignIn = 0;
        break;
    case 2:
    case 3:
    case 4:
    case 11:
    case 13:
        Group = GroupB;
        DeferredSignIn = 0;
        break;
    case 5:
    case 9:
    case 12: Group = GroupC; break;
    default: break;
    }
    // PopupReason uses the same codes as Code. With reason 6 up, code 9 (GroupC) returns 0 but
    // sets DeferredSignIn; a following code 7 (GroupA) clears that flag and returns 1.
    switch (PopupReason)
    {
    case 1:
    case 6:
    case 7:
    case 8:
        if (Group == GroupC)
            DeferredSignIn = 1;
        return Group == GroupA ? 1 : 0;
    case 2:
    case 3:
    case 4:
    case 11:
    case 13: return Group == GroupA || Group == GroupC ? 1 : 0;
    // Any grouped code replaces reason 10. Code 10 itself has no group, so it does not reopen its
    // own page.
    case 10: return Group != GroupNone ? 1 : 0;
    case 14:
        if (Group == GroupC)
            DeferredSignIn = 1;
        return 0;
    // Reasons without a case, among them 0, 5, 9 and 12, give way to every code, grouped or not.
    default: return 1;
    }
}

// ---------------------------------------------------------------------------
// Countdowns.

void FMenuManagerBase::TickCountdowns(float DeltaSeconds)
{
    CheckIdleTimer(*this);
    // Zero or less means off, so the action runs once: 0.05 left and a frame of 0.1 gives -0.05,
    // runs it, and later frames skip the block.
    if (MessageCountdown > 0.0f)
    {
        MessageCountdown -= DeltaSeconds;
        if (MessageCountdown <= 0.0f)
            RunBackAction(DelayedMessage);
    }
    // This one counts calls, not seconds, and is off below 0. Set to 2, it goes to 1, then 0, and
    // the third call finds 0, leaves -1 and requests the exit.
    if (LauncherCountdown >= 0)
    {
        const bool RunOut = LauncherCountdown == 0;
        --LauncherCountdown;
        if (RunOut)
        {
            // The updater starts after the main loop has ended.
            GExitLauncher->ClearActions();
            GExitLauncher->SetCommandInFolder(UpdaterProgram, UpdaterFolder);
            RequestExit();
        }
    }
}

// ---------------------------------------------------------------------------
// The versus menus and the end-of-game screen.

void FMenuManagerBase::SetOnlineMenuState(int32_t Reason)
{
    UViewport* Viewport = Engine && Engine->Client ? Engine->Client->GetFirstViewport() : nullptr;
    if (AActor* Controller = Viewport ? Viewport->Actor : nullptr)
        GMenuGameLink.LeaveRemoteView(Controller);
    // Unmuted: the profile's volumes again.
    if (Engine && Engine->Audio)
        Engine->ApplyProfileAudio();
    if (VersusMenuFlow* Flow = VersusMenuFlow::Get())
    {
        // A nonzero reason is left with the flow and resets the end-of-game answer; reason 0 opens
        // the page directly and keeps that answer.
        if (Reason != 0)
        {
            EndOfGameAnswer = 0;
            Flow->SetReturnReason(Reason);
        }
        else
            GMenuGameLink.OpenVersusPage(u"Menu_VS");
    }
    FOVPending = 1;
}

int32_t FMenuManagerBase::HandleEndOfGameHud(int32_t Result)
{
    if (!VersusMenuFlow::Get())
        return 0;
    EndOfGameAnswer = 0;
    // In session mode 1 Result is not used: the answer comes from the HUD element, and stays 2
    // when there is none.
    if (GMenuGameLink.SessionMode() == 1)
    {
        EndOfGameAnswer = 2;
        if (void* Element = GMenuGameLink.EndOfGameElement(Engine))
        {
            const int32_t Outcome = GMenuGameLink.ScoreOutcome(Element);
            EndOfGameAnswer = GMenuGameLink.EndOfGameTest(Element, Outcome) ? 1 : 2;
        }
        return EndOfGameAnswer;
    }
    const LiveSession* Session = GLiveSession;
    const int32_t Side = Session && Session->LocalPeer ? Session->LocalPeer->Team : 0;
    if (Side != 0)
    {
        // Results 1 and 2 count for side 1, results 3 to 5 for side 2. Result 4 gives 1 on side 2
        // and 2 on side 1. Side 0 or a result outside 1 to 5 leaves 0.
        if (Result == 1 || Result == 2)
            EndOfGameAnswer = Side == 1 ? 1 : 2;
        else if (Result >= 3 && Result <= 5)
            EndOfGameAnswer = Side == 2 ? 1 : 2;
    }
    return EndOfGameAnswer;
}

void FMenuManagerBase::SetMenuTextFromTable(int32_t Index, FHudMessageElement* Element)
{
    if (!Element)
        return;
    const TArray<UGameString*>* Table = GMenuGameLink.MessageTable(Engine);
    // The text is written to entry 0 below, so an empty list needs one entry first.
    if (Element->ItemTexts.Num() == 0)
        Element->ItemTexts.Add(1);
    if (!Table || Index < 0 || Index >= Table->Num())
        Element->ItemTexts[0] = u"ERROR";
    else
        Element->ItemTexts[0] = MenuTextOf((*Table)[Index]);
    // The index is recorded as passed, even when it was out of range and the text is the error
    // word.
    Element->MessageIndex = Index;
    Element->MessageKind = 0;
    Element->MessageLifetime = 0.0f;
    Element->MessageTime = MenuSeconds();
    // The refresh comes last, once the text, index and time are all in the element.
    GMenuGameLink.RefreshHud(Engine, HudElement_Message);
}
