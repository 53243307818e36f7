#pragma once
// A level that a client loads for the server it joined is a client's from
// the start: its net mode is the client's before any actor begins play, so
// it spawns no game info, keeps only the static and undeletable actors of
// the map (their roles swapped: the server owns them) and makes no local
// player. The join by address has no online session to say so: the net
// code marks the load with a scope while it runs.

class FServerMapLoadScope
{
public:
    FServerMapLoadScope();
    ~FServerMapLoadScope();
    FServerMapLoadScope(const FServerMapLoadScope&) = delete;
    FServerMapLoadScope& operator=(const FServerMapLoadScope&) = delete;

private:
    bool bWasLoading;
};

// A joined server's map is being loaded (a scope above is open).
bool IsLoadingServerMap();
// The level being brought up is a client's: the joined server's map, or any
// map while an online session hosted elsewhere holds this machine.
bool LoadsClientLevel();
