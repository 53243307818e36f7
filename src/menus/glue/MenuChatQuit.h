#pragma once
// The lobby chat history and chat line, quitting the program and the
// hand-over to an external updater.
//
// The history holds the chat lines oldest first; it is padded at the front
// with "." lines so that after an append it holds exactly 15 lines (14
// fillers and the first real line when it was empty), and the oldest line
// goes when a 16th arrives.
//
// The updater hand-over: an updater that runs already waits on the named
// event "AUTOPATCH_LAUNCH" for the program to finish; the menus signal it
// and quit. A missing event, like a missing updater program at exit, is
// logged and never stops the quit.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

class FMenuManagerBase;
struct FMenuListRow;
struct FMenuRequest;

inline constexpr int32_t ChatHistoryLines = 15;
inline constexpr const char16_t* UpdaterEventName = u"AUTOPATCH_LAUNCH";

void AppendToChatHistory(TArray<FString>& History, FString Line);
void ResetChatHistory(TArray<FString>& History);
// One row per line (value = index), then a row " " (value = count).
void FillChatRows(TArray<FMenuListRow>& Rows, FMenuManagerBase& Manager);
// "SAY <text>" through the first viewport's console; an empty text sends
// nothing.
void SendChatLine(const FMenuRequest& Request, FMenuManagerBase& Manager);
// Returns the versus flow to its lobby, drops any program set to start at
// exit and asks the main loop to end.
void QuitGame();
// Launch: signal the waiting updater and quit. Otherwise (the player
// declined): stop a recorded updater and trigger the page's item 0.
void HandOverToUpdater(FMenuManagerBase& Manager, bool Launch);

// Lets the lobby chat's lines (typed here or sent by the other players)
// reach the global menu manager's chat history; the uninstall takes it back.
void InstallMenuChatSink();
void UninstallMenuChatSink();

// Signals the updater's named event; tests install their own. The default
// opens the event without creating it.
using FUpdaterSignal = bool (*)(const char16_t* Name);
void SetUpdaterSignal(FUpdaterSignal Signal);
