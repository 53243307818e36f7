#pragma once
// The dispatch points of the menu actions whose glue pages are not built
// yet: the video and controls pages, chat and quitting, teams and friends,
// progression, leaderboards. The messages, the idle timer and the menu
// movies are declared here too and built in MenuMessages.cpp and
// MenuMoviesIdle.cpp.
// Each group is reached through exactly one function here; until its page
// is built the function does nothing, so the action changes no state. The
// page's own work replaces the body of its function.

#include <cstdint>

class FMenuManagerBase;
struct FMenuRequest;

// Video options: 9 apply, 58 prepare, 64 toggle, 74 keep, 75 revert
// (MenuVideoPage.cpp).
void RunVideoPageAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request);
// Controls page: 45 key capture, 50 key set (MenuControlsPage.cpp).
void RunControlsPageAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request);
// Chat and quitting: 51 quit, 70 updater hand-over, 72 chat line
// (MenuChatQuit.cpp).
void RunChatQuitAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request);
// Teams and friends: 17 to 22, 36 to 42, 44, 47, 63, 65, 91, 92
// (MenuFriendsTeams.cpp).
void RunTeamFriendAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request);
// Progression and achievements: 23, 26, 35, 56, 68, 69
// (MenuProgressionPages.cpp).
void RunProgressionAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request);
// Leaderboards: 66 request, 67 page (MenuLobbyBoards.cpp).
void RunBoardAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request);
// Messages and the idle timer: 31, 33, 34, 59, 73, 84.
void RunMessageAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request);
// A menu movie by name with its mode, value, flags and extra word.
void RequestMenuMovie(FMenuManagerBase& Manager, const char16_t* Name, int32_t Mode, int32_t Value, int32_t Flags,
                      int32_t Extra);
// Stops the menu movie that plays.
void CancelMenuMovie(FMenuManagerBase& Manager);
// Polls the storage device's pending save (progression;
// MenuProgressNotices.cpp).
void PollDeviceSave(FMenuManagerBase& Manager);
// The team answer of an online team request (event code 28).
void HandleTeamAnswer(FMenuManagerBase& Manager, int32_t Result);
// The leaderboard flow's events (codes 34, 36, 37 and 40;
// MenuLobbyBoards.cpp).
void HandleBoardEvent(FMenuManagerBase& Manager, int32_t Code);
// The end of a message list or message request (events 24, 25) and of a
// messaging request (event 27).
void FinishMessageRequest(FMenuManagerBase& Manager, int32_t Ok);
void FinishMessagingRequest(FMenuManagerBase& Manager, int32_t Ok);
// Team validity (event code 31 shows message 11 when it is 2; see
// MenuFriendsTeams.cpp).
int32_t GetTeamValidity(FMenuManagerBase& Manager);
