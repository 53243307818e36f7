#pragma once
// The in-game advertising client the game talks to. This stand-in does
// nothing with its calls; it records them (in order) so the game's use of
// the client can be checked. It knows nothing of the game. Game thread only.

#include <string>
#include <vector>

class CMassiveClientCore
{
public:
    // The process-wide client.
    static CMassiveClientCore& Get();

    // Leaves the multiplayer advertising session (nothing when in none).
    void MPSessionLeave();

    // The calls made so far, by name, oldest first.
    const std::vector<std::string>& RecordedCalls() const { return Calls; }
    // Forgets the recorded calls (tests).
    void ResetForTests() { Calls.clear(); }

private:
    std::vector<std::string> Calls;
};
