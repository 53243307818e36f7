#pragma once
// The functions behind the menu variables that the text provider and the
// menu actions use too: the network mode, match type, session mode and
// sign-in state in the menus' numbering, and the player and team slots of
// the versus lobby (slot 6 or -1: the selected one).

#include <cstdint>

class FMenuManagerBase;
class VersusMenuFlow;
struct VersusPlayerRecord;

// 2 online, 1 LAN, 0 without the online layer.
int32_t GetNetworkMode();
// 0 without the flow; 2 when the active session's type word is 0, else 1.
int32_t GetMatchType();
// 0 without the flow; 2 when the active session's mode word is 1, else 1.
int32_t GetSessionMode();
// 0 not signed in, 1 locally, 2 online, 3 online without privilege, 4 no
// sign-in record.
int32_t GetSignInState();
VersusPlayerRecord* GetPlayerSlot(const FMenuManagerBase& Manager, int32_t Slot);
VersusPlayerRecord* GetTeamSlot(const FMenuManagerBase& Manager, int32_t Slot);
// The slot 0 to 5 that holds the record; 6 when none does.
int32_t FindPlayerSlot(const FMenuManagerBase& Manager, const VersusPlayerRecord* Record);
// 0 absent; 1 and 2 connecting; 3 or 4 (the local player) named, plus 2 when ready.
int32_t GetPlayerSlotState(const FMenuManagerBase& Manager, int32_t Slot);
// The lobby state word in the menus' numbering (9 without the flow); keeps
// VarWord124 in step.
int32_t GetLobbyState(FMenuManagerBase& Manager);
// The lobby join command (variable 9's set): 2 joins, any other value leaves.
void RunLobbyJoinCommand(FMenuManagerBase& Manager, VersusMenuFlow& Flow, int32_t Value);
// The value the variable reads for an argument (ReadMenuVariable's answer).
int32_t ReadVariableValue(FMenuManagerBase& Manager, int32_t Id, int32_t Argument = 0);
