/*
 * Owns the single flow object, looks up the current session through the online layer on each
 * request, and stores the last lobby command and the players' end-of-game counters.
 */
#include "Live/VersusMenuFlow.h"

#include "Live/Live.h"

VersusMenuFlow* VersusMenuFlow::GInstance = nullptr;

VersusMenuFlow* VersusMenuFlow::Create()
{
    // Deletes the earlier flow, so pointers taken from it before this call dangle.
    Destroy();
    GInstance = new VersusMenuFlow();
    return GInstance;
}

void VersusMenuFlow::Destroy()
{
    delete GInstance;
    GInstance = nullptr;
}

int32_t VersusMenuFlow::ExecOnlineMenuCommand(const char16_t*)
{
    return 0;
}

LiveSession* VersusMenuFlow::GetCurrentSession() const
{
    Live* Layer = Live::Get();
    return Layer ? Layer->getSession() : nullptr;
}

FString VersusMenuFlow::GetSessionName() const
{
    const LiveSession* Session = GetCurrentSession();
    return Session ? Session->HostName : FString();
}

void VersusMenuFlow::ProcessCommand(int32_t Flags, int32_t Command)
{
    LastCommandFlags = Flags;
    LastCommand = Command;
}

bool VersusMenuFlow::RecordEndOfGame(uint64_t Identity, const VersusScoreCounters& Counters)
{
    // 0 is the default identity of an unfilled record, so it would otherwise match one.
    if (Identity == 0)
        return false;
    for (VersusPlayerRecord& Player : Players)
        if (Player.Identity == Identity)
        {
            Player.Counters = Counters;
            return true;
        }
    return false;
}
