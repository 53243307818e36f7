#pragma once
// What the process tests pin for themselves, so that they never depend on
// the machine or on what a user changed in data/: free UDP ports (another
// copy of the program on the machine may hold the defaults), and the
// settings they rely on, written over the shipped settings of each scratch
// game folder. New process tests take their ports from here too.

#include "platform/FreeUdpPort.h"

#include <filesystem>
#include <string>

// FreeUdpPort gives a port for a setting that both ends of a test must
// share (the LAN query port). Where one program alone needs a port (the
// game port), the settings' 0 lets it bind any free port instead.

// Sets Key=Value in the section of the settings file (replacing the key's
// line there), adding the section when the file has none.
void SetIniValue(const std::filesystem::path& Ini, const std::string& Section, const std::string& Key,
                 const std::string& Value);

// Writes the settings the process tests rely on into the system settings
// file: the start maps, any free game port, a free LAN query port, the
// loopback-only switch, the peer and driver limits and time-outs, no packet
// simulation, the first run done. The LAN query port it chose.
int PinProcessTestSettings(const std::filesystem::path& Ini);
