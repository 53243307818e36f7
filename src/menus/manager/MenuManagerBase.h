#pragma once
// FMenuManagerBase: the base of the menu manager. It holds the front-end
// state the menu glue reads and writes and carries the glue that runs
// outside the page system: the seventeen menu buttons fed by keys, mouse
// and pad, the countdowns, the updater hand-over, the event hub queues the
// menus listen on, the pending command of an online or profile flow and its
// completion, and the error page decision. It declares the menu interface
// the program calls, with its base answers; FMenuManager (MenuManager.h)
// adds the page system.
//
// Everything here runs on the game thread.

#include "core/Array.h"
#include "core/String.h"
#include "core/math/Vector.h"
#include "menus/manager/MenuRequest.h"

#include <cstdint>

class AActor;
class FFullScreenVideo;
class FMenuDataElement;
class FMenuSound;
class UGameEngine;
class UGamerProfileDevice;
class ULevel;
class UMenuPage;
class UObject;
class UViewport;
class FHudMessageElement;
struct FPlayerView;

inline constexpr int32_t MenuButtonCount = 17;

// The menu buttons the page system reads.
namespace MenuButton
{
inline constexpr int32_t Accept = 0;
inline constexpr int32_t Back = 2;
inline constexpr int32_t Left = 5;
inline constexpr int32_t Up = 6;
inline constexpr int32_t Right = 7;
inline constexpr int32_t Down = 8;
} // namespace MenuButton

// The video page's pending settings: the working copy and the confirmed one.
struct FVideoSettings
{
    int32_t VSync = 0;
    int32_t ZPrepass = 0;
    int32_t FullHDR = 0;
    int32_t Letterboxing = 0;
    int32_t DepthOfField = 0;
    int32_t ResolutionIndex = 0;
    int32_t ShadowQuality = 0;
    bool operator==(const FVideoSettings&) const = default;
};

// One leaderboard list as the ranking pages page through it.
struct FMenuBoardRow
{
    uint64_t Identity = 0;
    FString Name;
    int32_t Rank = 0;
    int32_t Score = 0;
};
struct FMenuBoardList
{
    TArray<FMenuBoardRow> Rows;
    int32_t FirstRank = 1;
    int32_t PageSize = 10;
    int32_t FriendsOffset = -1;
};

// The process-wide captured key of the key binding capture (0: none).
extern int32_t GMenuCapturedKey;

class FMenuManagerBase
{
public:
    explicit FMenuManagerBase(UGameEngine* InEngine);
    // Releases the three default sounds.
    virtual ~FMenuManagerBase();
    FMenuManagerBase(const FMenuManagerBase&) = delete;
    FMenuManagerBase& operator=(const FMenuManagerBase&) = delete;

    // -----------------------------------------------------------------------
    // The menu interface, with the base answers.
    // 4 in demo mode, else 3.
    virtual int32_t GetModeColumns();
    // Demo mode: the first "MenuParams.ini" server entry is "DEMO_E3".
    virtual int32_t IsDemoMode();
    // Claims the event hub queues.
    virtual void OpenStartPage(ULevel* Level);
    virtual void ResetPages() {}
    virtual int32_t ApplyMenuFOV(UViewport*) { return 0; }
    virtual void SetLevel(int32_t, int32_t, int32_t, int32_t, ULevel*, int32_t, int32_t) {}
    // The front-end glue's frame.
    virtual void TickFrontEnd(float DeltaSeconds, ULevel* Level);
    // The countdowns.
    virtual void Tick(float DeltaSeconds, UViewport* Viewport, ULevel* Level);
    virtual void PrepareView(float DeltaSeconds, UViewport* Viewport);
    virtual void BuildDrawLists(UViewport*) {}
    virtual void Draw(UViewport*) {}
    virtual void ResetForMap(int32_t) {}
    // Back to the versus menus for a reason.
    virtual void SetOnlineMenuState(int32_t Reason);
    // Writes the menu camera's location and rotation into the view.
    virtual void GetCameraView(FPlayerView&) {}
    virtual int32_t IsActive() { return 0; }
    virtual void SetScreenMode(int32_t) {}
    virtual int32_t GetScreenMode() { return 0; }
    virtual void HandleEvent(int32_t /*Kind*/, FMenuRequest& /*Record*/) {}
    virtual void ApplyVariableQuery(int32_t /*Id*/, FMenuQuery& /*Query*/) {}
    virtual void RefreshPageGroup() {}
    virtual void BroadcastMenuEvent(int32_t /*Code*/, int32_t /*Argument*/) {}
    virtual int32_t RunBackAction(int32_t) { return 0; }
    virtual void RefreshCurrentPage() {}
    virtual void OpenLauncherPage() {}
    // The error page decision (DecideErrorPage).
    virtual int32_t OpenErrorPage(int32_t Code);
    virtual int32_t ClearModalPage() { return 0; }
    virtual UObject* GetErrorText(int32_t) { return nullptr; }
    virtual void StartMenuSound() {}
    virtual void EndMenuSound() {}
    // The front-end's key handling (HandleMenuKey).
    virtual int32_t HandleKeyEvent(UViewport* Viewport, int32_t Key, int32_t Action, float Delta);
    virtual int32_t HandleChar(int32_t, char16_t) { return 0; }
    virtual void CloseMenus() {}
    virtual int32_t ShowPopup(FMenuRequest*) { return 0; }
    virtual void FocusCurrentPage() {}
    virtual void SetFocusedItemText(const char16_t*) {}
    virtual void SetScrollOffset(int32_t) {}
    virtual void PageDown() {}
    virtual void ScrollToTop() {}
    virtual void FocusItemById(int32_t, int32_t) {}
    virtual void ClickFocused() {}
    virtual void Scroll(float) {}
    virtual void MouseMove(float) {}
    virtual void RunPageAction(int32_t) {}
    virtual void FocusItemFromEvent(FMenuRequest&) {}
    virtual int32_t GetScrollOffset() { return 0; }
    virtual int32_t ActivateFocused() { return 0; }
    // After a resolution or full-screen change: layouts follow the new screen.
    virtual void ViewChanged(UViewport*) {}

    // -----------------------------------------------------------------------
    // The front-end glue's services to the page system and the content.
    // Runs a menu action (codes 0 to 95) with a request.
    virtual void RunMenuAction(FMenuRequest* Request, int32_t Action);
    // The menu variable getter: answers the query, then hands it to
    // ApplyVariableQuery.
    virtual void GetMenuVariable(int32_t Id, FMenuQuery& Query);
    // The menu variable test: Found 1 when the variable equals Result.
    virtual void TestMenuVariable(FMenuQuery& Query, int32_t ListIndex);
    // The variable Kind (1 to 156) read into Param1 (Param1 gives the argument).
    void ReadMenuVariable(FMenuRequest* Request);
    // Applies Param1 to the variable Kind and reports the answer through
    // HandleEvent by the completion rule.
    void SetMenuVariable(FMenuRequest* Request);
    // The online layer switched to a network mode (1 LAN, 2 online).
    void SwitchNetworkMode(int32_t Mode);
    // Plays a sound on an actor in a sound slot.
    virtual void PlayMenuSound(AActor* Actor, int32_t Slot, UObject* Sound);
    // The text provider: fills the row's text (and by id its tags) for a
    // text id 1 to 95 (menus/glue/MenuTextProvider.cpp).
    virtual void GetMenuText(FMenuListRow* Row, int32_t TextId, int32_t Kind);
    // The list provider: appends the rows of a list id 1 to 86.
    virtual void GetMenuList(TArray<FMenuListRow>* Rows, int32_t ListId, int32_t Kind);
    // Helper texts of the providers (menus/glue/MenuTextProvider.cpp).
    FString GetSignInStatusText();
    void GetSignInErrorText(FString* Out);
    void GetFriendGameInfoText(FString* Out);
    // The first team text of a present player of the side (1: slots 0 to 2,
    // 2: slots 3 to 5); empty without one.
    FString GetTeamNameText(int32_t Side);
    FString GetPlayerSlotName(int32_t Slot);
    FString GetTeamSlotName(int32_t Slot);
    void FillRecentPlayersList(TArray<FMenuListRow>& Rows);
    void FillFriendsList(TArray<FMenuListRow>& Rows);
    // The account form's field 1 to 4 (empty for any other number).
    virtual FString GetFormText(int32_t Field);
    // The map list position of the map chosen in the versus menus; -1 none.
    virtual int32_t GetSelectedMapIndex();
    // The leaderboard row to focus; -1 none.
    virtual int32_t GetFocusedBoardRow();
    // The leaderboard options (menu variables 90, 93 and 94).
    void SetBoardMode(int32_t Value);
    void SetBoardAroundMe(int32_t Value);
    void SetBoardFriends(int32_t Value);
    // A menu sound on channel 8 or 9 of an actor: the voice prefix first on
    // 9; the lead sound first on 8 for a sound that asks for it.
    void PlayMenuChannelSound(AActor* Actor, int32_t Channel, UObject* Sound);

    // -----------------------------------------------------------------------
    // Buttons (MenuButtons.cpp).
    void ResetMenuButtons();
    void SetMenuButton(int32_t Button, int32_t Pressed, uint8_t Source);
    void UpdateMenuButtons(UViewport* Viewport);
    void SetMouseActive(int32_t On);
    int32_t HandleMenuKey(UViewport* Viewport, int32_t Key, int32_t Action, float Delta);
    // The binding the next captured key goes to (the controls page).
    void StartKeyCapture(int32_t BindingIndex);

    // -----------------------------------------------------------------------
    // The rest of the glue.
    void SetDefaultSounds(UObject* Default, UObject* Accept, UObject* Cancel);
    void ClaimEventQueues();
    // The first free listener queue of a channel of the game event hub; -1
    // when all eight are taken (or there is no hub).
    static int32_t ClaimFreeSlot(int32_t Channel);
    void CompleteStoredCommand(int32_t Ok);
    void StoreCommand(FMenuRequest* Command);
    void StoreCommandAndContinue(FMenuRequest* Command, int32_t Mode);
    void StoreCommandWithTexts(FMenuRequest* Command, const char16_t* A, const char16_t* B);
    // Nonzero when the error page of the code is to be opened over the one
    // that is up (see MenuManagerBase.cpp).
    int32_t DecideErrorPage(int32_t Code);
    void TickCountdowns(float DeltaSeconds);
    // Writes entry Index of the HUD's message table into the element.
    void SetMenuTextFromTable(int32_t Index, FHudMessageElement* Element);
    // The answer of the end-of-game screen for a result 1 to 5; 0 without
    // the versus flow.
    int32_t HandleEndOfGameHud(int32_t Result);
    // The completion rule of every command copy the glue holds.
    void CompleteCommandCopy(const FMenuRequest& Copy, int32_t Ok);
    // The device a progress save runs on: the engine's gamer profile device;
    // null without either (menus/glue/MenuProgressNotices.cpp).
    virtual UGamerProfileDevice* GetProgressSaveDevice() const;

    // -----------------------------------------------------------------------
    // The online flow commands (menus/glue/MenuFlowActions.cpp).
    // Each completes its command once; without an open command nothing.
    void CompletePendingCommand(int32_t Ok);
    void CompleteSignInCommand(int32_t Ok);
    // Runs a console line of the game engine, its output to the log.
    virtual void ExecEngineCommand(const FString& Line);
    // Runs a console line through the client's first viewport (its player
    // and interactions first, then the engine), its output to the log.
    virtual void ExecViewportCommand(const FString& Line);
    // The password every LAN profile signs in with (a setting).
    static FString GetLanProfilePassword();
    // The menu actions that start games and online flows.
    void StartServerAction();
    void JoinServerAction(FMenuRequest* Request);
    void SignInAction(FMenuRequest* Request);
    void LanProfileSignInAction(FMenuRequest* Request);
    // Actions 10, 11, 16, 27 and 28: the flow steps A to E.
    void StartFlowStepAction(FMenuRequest* Request, int32_t Action);
    void ReturnToLobbyAction(FMenuRequest* Request);
    void JoinSelectedServerAction(FMenuRequest* Request);
    void ResetFlowAction(FMenuRequest* Request);
    void SendInvitationAction(FMenuRequest* Request);
    void MatchStartAction(FMenuRequest* Request);
    void OnlineLobbyAction(FMenuRequest* Request);
    void PlayerRequestAction(FMenuRequest* Request);
    void JoinSelectedFriendAction();
    // Copies the request into PendingCommand (open until completed), and
    // with StorePending sets FlowState.
    void StorePendingCommand(FMenuRequest* Request);
    void StorePending(FMenuRequest* Request, int32_t State);

    // -----------------------------------------------------------------------
    // The reactions to game and online events (menus/glue/MenuEvents.cpp).
    void ProcessChannel1Events();
    void ProcessChannel2Events();
    void ProcessChannel3Events();
    void HandleChannel1Event(int32_t Code);
    void HandleChannel2Event(int32_t Code, int32_t Value);
    void HandleChannel3Event(int32_t Code, int32_t Value, struct VersusPlayerRecord* Player);
    // The versus flow's session answer (channel 3, code 16).
    void HandleSessionAnswer(int32_t Value);
    // GuidText: the session name's digest text.
    void MakeGuidText(const FString& Name);
    void PostUsageEvent(int32_t Id);
    // Pushes a typed state for the game's in-game screens.
    void PushInGameState(int32_t Index, bool FlagGame);
    // Shows entry Index of the HUD's message table on the local HUD.
    virtual void ShowHudMessage(int32_t Index);
    // The localized invitation text on the local HUD, when the current
    // profile lets notifications show.
    void ShowInvitationReceived();

    // -----------------------------------------------------------------------
    // Fields.
    UGameEngine* Engine = nullptr;
    uint8_t ButtonPressed[MenuButtonCount] = {};
    uint8_t ButtonSource[MenuButtonCount] = {};
    uint8_t ButtonLatch[MenuButtonCount] = {};
    uint8_t ButtonDown[MenuButtonCount] = {};
    int32_t ButtonsArmed = 0;
    int32_t ButtonReset = 0;
    int32_t MouseActive = 0;
    int32_t KeyCaptureActive = 0;
    int32_t KeyCaptureBinding = -1;
    int32_t EndOfGameAnswer = 0;
    int32_t QueueChannel2 = -1;
    int32_t QueueChannel1 = -1;
    int32_t QueueChannel3 = -1;
    FMenuSound* DefaultSound = nullptr; // owned
    FMenuSound* AcceptSound = nullptr;  // owned
    FMenuSound* CancelSound = nullptr;  // owned
    double IdleSince = 0.0;
    int32_t MoviePending = 0;
    // The menu movie and the idle timer (menus/glue/MenuMoviesIdle.cpp):
    // the request's name and four numbers, and the player while it runs.
    int32_t IdleTimerArmed = 0;
    FString MovieName;
    int32_t MovieMode = 0;
    int32_t MovieValue = 0;
    int32_t MovieFlags = 0;
    int32_t MovieExtra = 0;
    FFullScreenVideo* MoviePlayer = nullptr;
    // The message pages (menus/glue/MenuMessages.cpp): the requests of the
    // message list and sending actions, the selected message and the
    // messaging object's three messages as last copied.
    FMenuRequest PendingMessageRequest;
    FMenuRequest PendingSendRequest;
    int32_t SelectedMessage = -1;
    struct FMenuMessage* MessageSlots[3] = {};
    int32_t LauncherCountdown = -1;
    int32_t PopupReason = 0;
    int32_t ForceTeamSelect = 0;
    FMenuRequest StoredCommand;
    int32_t DeferredSignIn = 0;
    float MessageCountdown = 0.0f;
    FMenuRequest MessageCommand;
    FString MessageTitle;
    FString MessageBody;
    FString MessageExtra;
    int32_t InGame = 0;
    // Where the menu launcher stands: the in-game menu's anchor.
    FVector LauncherLocation;
    int32_t FOVPending = 1;
    int32_t ActivatePending = 0;
    int32_t LastMouseX = 0;
    int32_t LastMouseY = 0;
    float EventTimer = -1.0f;
    float ResolutionTimer = -1.0f;
    UObject* MenuSound = nullptr;
    UObject* MenuSoundEnd = nullptr;
    FString Title;
    TArray<FString> Resolutions;
    int32_t ScreenMode = 0;
    int32_t VoiceMode = 1;
    UObject* LeadSound = nullptr;
    UObject* VoicePrefixSound = nullptr;
    // The highlighted item of the scene (menu commands 7 and 8) and when.
    FMenuDataElement* ActiveOverlay = nullptr;
    double OverlayStartTime = 0.0;
    // What the focus-by-code command reads: the menu mode (0 to 5) and the
    // selection words of the two lists it can focus, picked by the switch.
    int32_t MenuMode = 0;
    int32_t SelectionSwitch = 0;
    int32_t SelectionWords[4] = {-1, -1, -1, -1};

    // The menu variables' own words (menus/glue/MenuVariables.cpp). The
    // selected players point into the versus flow's records and are only
    // compared, never followed: the flow may go away under them.
    int32_t SelectedRow = -1; // 1-based row of the friend list
    int32_t TeamEditMode = 0;
    int32_t TeamMemberIndex = 6;
    int32_t TeamSecondIndex = 6;
    int32_t TeamListIndex = -1;
    int32_t TeamResult = 0;
    int32_t FlowState = 0; // online flow step 0 to 20
    int32_t SelectedSlot = 6;
    int32_t SelectedSlotB = 6;
    int32_t SelectedTeamSlot = 6;
    int32_t SelectedTeamSlotB = 6;
    const struct VersusPlayerRecord* SelectedPlayer = nullptr;
    const struct VersusPlayerRecord* SelectedPlayerB = nullptr;
    int32_t VarWord29 = -1;
    int32_t VarWord30 = -1;
    int32_t SelectedServer = -1;
    int32_t LobbyPhase = 0;
    int32_t VarWord124 = 1;
    int32_t VarWord79 = -1;
    int32_t VarWord116 = 3;
    int32_t VarWord141 = 3;
    int32_t VarWord32 = 0;
    // The texts the menu launcher sets at level start (game strings; null
    // until then): lobby status words, match kinds and sign-in states.
    UObject* TextWaiting = nullptr;
    UObject* TextStatusB = nullptr;
    UObject* TextStatusA = nullptr;
    UObject* TextStandard = nullptr;
    UObject* TextRanking = nullptr;
    UObject* TextNotSignedIn = nullptr;
    UObject* TextSignedInLocally = nullptr;
    UObject* TextSignedInOnline = nullptr;
    UObject* TextInvitationTitle = nullptr;
    UObject* TextInvitationTitleMatch = nullptr;
    // The leaderboard page's options: its mode (the lobby join clears it),
    // pages around the local player (0: from the top), the friends view
    // (1), the selected row (-1 none) and the last request's result.
    int32_t BoardMode = 0;
    int32_t BoardAroundMe = 2;
    int32_t BoardFriends = 2;
    int32_t BoardSelectedRow = -1;
    int32_t BoardResult = 0;

    // The profile and account forms (menus/glue/MenuProfilePages.cpp): the
    // last error code (-1 none), the four form fields (the new profile's
    // name, the account name, the password and its repetition), the edited
    // team's name and second text. A password the player keeps lives in the
    // profile (sealed in its file).
    int32_t ProfileError = -1;
    FString FormText[4];
    FString TeamEditName;
    FString TeamEditSecond;

    // The online flow commands: the running step's, the sign-in's; the
    // session identifier text of the usage events; the message flow's flags.
    FMenuRequest PendingCommand;
    FMenuRequest SignInCommand;
    int32_t PendingOpen = 0;
    int32_t SignInOpen = 0;
    FString GuidText;
    int32_t MessagesLoading = 0;
    int32_t MessageOpened = 2;
    int32_t MessageShown = 0;

    // The lobby chat lines, oldest first (menus/glue/MenuChatQuit.cpp), and
    // an updater process somebody recorded (process id and thread id; the
    // menus never record one).
    TArray<FString> ChatHistory;
    int32_t UpdaterProcess = 0;
    int32_t UpdaterThreadId = 0;
    // The team request waiting for its answer (MenuFriendsTeams.cpp).
    FMenuRequest PendingTeamRequest;

    // The video page (menus/glue/MenuVideoPage.cpp).
    FVideoSettings VideoSettings;
    FVideoSettings ConfirmedVideoSettings;
    int32_t SavedMouseY = 0;

    // The challenge and progression pages (menus/glue/MenuProgressionPages.cpp).
    int32_t ChallengeSlot = -1;
    int32_t ChallengePage = -1;
    int32_t ChallengeListMode = 0;
    int32_t SessionChallengeIndex = -1;
    int32_t BrowseSlot = -1;
    int32_t BrowsePage = -1;
    int32_t Browsing = 0;
    int32_t UseSessionChallenge = 0;
    int32_t UnlockOverride = -1;
    int32_t SelectedAchievement = -1;
    int32_t ProgressOverrides[8] = {};
    // The request of a running progress save and whether the device runs it
    // (menus/glue/MenuProgressNotices.cpp).
    FMenuRequest PendingSaveRequest;
    int32_t SaveRunning = 0;

    // The leaderboard requests (menus/glue/MenuLobbyBoards.cpp).
    FMenuRequest PendingBoardRequest;
    int32_t BoardPhase = 0;
    FMenuBoardList GeneralBoard;
    FMenuBoardList ChallengeBoard;
};

// The present time in seconds (the performance counter).
double MenuSeconds();
