#pragma once
// The game's answer to the engine audio's question which actors are doors
// between sound zones and how far they stand open (installed with the game's
// services).

class FSndOpeningQuery;

void InstallDoorSoundOpenings();
void RemoveDoorSoundOpenings();
const FSndOpeningQuery* GetDoorSoundOpenings();
