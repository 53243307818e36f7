#pragma once
// The versus-mode online menu flow: the state the menus of the versus mode
// will drive. This build has no menus, so the flow only keeps the state
// that the engine and the game read (the level-frozen bit, the LAN bit and
// sessions, the match option, the return reason) and has no command words.

#include <cstdint>
#include <vector>

struct LiveSession;

class VersusMenuFlow
{
public:
    static constexpr uint32_t StateLevelFrozen = 0x20;

    static VersusMenuFlow* Get() { return GInstance; }
    // Replaces any earlier flow.
    static VersusMenuFlow* Create();
    static void Destroy();

    void Update();
    // Runs a command word of the flow; 0 when it is not one (none yet).
    int32_t ExecOnlineMenuCommand(const char16_t* Command);
    void SetReturnReason(int32_t Reason) { ReturnReason = Reason; }
    bool IsLevelFrozen() const { return (StateFlags & StateLevelFrozen) != 0; }
    // The current session (the LAN one when the LAN bit is set).
    LiveSession* GetCurrentSession() const;

    uint32_t StateFlags = 0;
    uint8_t bLan = 1;
    int32_t MatchOption = 0;
    // The occupied slots of the two teams of the match (three each).
    int32_t TeamSlotsOccupied[2] = {};
    int32_t ReturnReason = 0;
    std::vector<int32_t> PlayerSkins;

private:
    static VersusMenuFlow* GInstance;
};
