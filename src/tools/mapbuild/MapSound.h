#pragma once
// The level sound data of a map ("<Map>_sound" beside the map package): one
// sound zone per room, named by the room's zone actor, whose walls are the
// room's plan outline with its doorways (the portals to other rooms on the
// same floor) left open, the doorways that a door opens and closes being
// dynamic openings of the first of their rooms; then the end marker and one
// record per door (its name and its opening's id, 1 upwards).

#include "tools/mapbuild/MapSource.h"

#include <cstdint>
#include <string>
#include <vector>

// Map is the package name the zone actors live in. Needs the sound
// engine's memory hooks (SndInstallToolMemoryHooks in a tool).
bool WriteMapSoundData(const FMapSource& Source, const std::string& Map, std::vector<uint8_t>& Out,
                       std::string& Error);
// The editor id of each sound statement's event, read from the sound
// project source the map names; false with Error for an unknown event or
// an unreadable project.
bool MapSoundEventIds(const FMapSource& Source, std::vector<uint32_t>& Ids, std::string& Error);
// Hands the sound engine's memory to the C library (tools and tests).
void SndInstallToolMemoryHooks();
// "<folder>/<Map>.mgx" -> "<folder>/<Map>_sound.mgx".
std::string MapSoundFileName(const std::string& MapFile);
