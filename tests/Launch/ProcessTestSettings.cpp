/*
 * Edits settings files as plain text, one key at a time. PinProcessTestSettings sends each row of
 * its table through SetIniValue, which reads the whole file, changes one line in memory and writes
 * everything back. Nothing is kept between calls, so each call sees what the one before it wrote.
 */
#include "ProcessTestSettings.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A file that cannot be opened reads as empty text, so SetIniValue then starts it with just the
// new section.
std::string ReadText(const std::filesystem::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

void WriteText(const std::filesystem::path& Path, const std::string& Text)
{
    // The temporary stream truncates the file and closes at the end of this statement, so the next
    // read gets the full text.
    std::ofstream(Path, std::ios::binary) << Text;
}

struct FPinned
{
    const char* Section;
    const char* Key;
    const char* Value;
};

// The values the tests expect, whatever data/ says now.
const FPinned Pinned[] = {
    {"URL", "Map", "Entry_VS.mgx"},
    // Clients draw on the recording backend: no OpenGL context per process.
    {"D3DDrv.D3DRenderDevice", "GraphicsBackend", "Recording"},
    {"URL", "LocalMap", "Depot_VS.mgx"},
    {"URL", "Name", "Player"},
    {"URL", "MapExt", "mgx"},
    {"URL", "SaveExt", "usa"},
    {"NetworkThread", "Port", "0"},
    {"NetworkThread", "BindAddress", ""},
    {"NetworkThread", "LoopbackOnly", "True"},
    {"PeerManager", "MaxClients", "0"},
    {"PeerManager", "SilenceLimit", "5.0"},
    {"Engine.NetDriver", "ConnectionTimeout", "60.0"},
    {"Engine.NetDriver", "InitialConnectTimeout", "60.0"},
    {"Engine.NetDriver", "KeepAliveTime", "0.2"},
    {"Engine.NetDriver", "RelevantTimeout", "5.0"},
    {"Engine.NetDriver", "DefaultPktLoss", "0"},
    {"Engine.NetDriver", "DefaultPktDup", "0"},
    {"Engine.NetDriver", "DefaultPktLag", "0"},
    {"Engine.NetDriver", "DefaultPktOrder", "0"},
    {"FirstRun", "FirstRun", "0"},
    // The demo map's mercenaries leave the players' spies alone: the tests
    // that walk, climb and shoot would otherwise be shot at. Their sight is
    // tested on its own, with this switched back on.
    {"AI", "SeesPlayers", "False"},
};
} // namespace

void SetIniValue(const std::filesystem::path& Ini, const std::string& Section, const std::string& Key,
                 const std::string& Value)
{
    std::string Text = ReadText(Ini);
    const std::string Header = "[" + Section + "]\n";
    const std::string Line = Key + "=" + Value + "\n";
    const size_t At = Text.find(Header);
    if (At == std::string::npos)
    {
        WriteText(Ini, Text + "\n" + Header + Line);
        return;
    }
    const size_t Body = At + Header.size();
    // Without a later section the search gives npos, which min turns into the end of the text.
    const size_t End = std::min(Text.find("\n[", Body), Text.size());
    // Starts at the header's own newline, so a key right below it is found. The leading newline
    // keeps "Port" from matching inside "LanQueryPort=".
    const size_t Old = Text.find("\n" + Key + "=", Body - 1);
    // A match past End belongs to a later section; the key then goes in right under this header.
    if (Old != std::string::npos && Old < End)
    {
        const size_t LineEnd = Text.find('\n', Old + 1);
        // In "[A]\nK=1\n", Old is 3 and LineEnd 7, so the four characters from 4 are replaced,
        // newline included.
        Text.replace(Old + 1, (LineEnd == std::string::npos ? Text.size() : LineEnd + 1) - (Old + 1), Line);
    }
    else
        Text.insert(Body, Line);
    WriteText(Ini, Text);
}

int PinProcessTestSettings(const std::filesystem::path& Ini)
{
    for (const FPinned& Setting : Pinned)
        SetIniValue(Ini, Setting.Section, Setting.Key, Setting.Value);
    // Picked per call, so it cannot stand in the table.
    const int QueryPort = FreeUdpPort();
    SetIniValue(Ini, "PeerManager", "LanQueryPort", std::to_string(QueryPort));
    return QueryPort;
}
