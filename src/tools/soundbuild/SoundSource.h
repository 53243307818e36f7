// The readable source of a sound project and its compilation into the
// sound data files: the project files of the MAP and BANK modes, the event
// table, the MAPS file with the maps' submaps, and one bank per map.
//
// Source lines (words separated by blanks, '#' starts a comment):
//   project <name>
//   streams <count>
//   reverb <id> <room mB> <decay s>
//   occlusion <id> <level mB> <lf ratio> <room ratio> <direct ratio>
//   slot <name> <id>
//   map <name> fix | map <name> <map id>
//   submap <map> <id> <name>            (id -1 is the map's submap fix)
//   sample <map> <submap id> <name> <frequency Hz> <milliseconds> [loop]
//   silence <map> <name> <seconds>
//   synth <map> <name> impact|rolling|scraping
//   multitrack <map> <name> <milliseconds> <channel> <track> <track> ...
//                  track: <frequency Hz>[:<volume offset dB>][:routed]
//                  (2 to 11 tones in one multitrack stream; a routed track
//                  is a voice of its own)
//   random <map> <name> shuffle|weighted <silence weight> <resource> <weight> ...
//   layer <map> <multi-layer> <resource> <parameter> <x0> <dB0> <x1> <dB1>
//                                        (the first layer line makes the multi-layer)
//   theme <map> <name> <transition resource or -> <resource>[:open][:close] ...
//   event <map> <name> <resource>
//   texture <id> <map> <resource>
//   bankset <name> <map> ...
// Samples are 16-bit mono PCM at 22050 Hz, held in their submap's sub-block.

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace soundbuild
{

struct FRandomEntry
{
    std::string Resource;
    float Weight = 0;
};

// A layer of a multi-layer: its resource and one volume curve over a game
// parameter, from (X0, Db0) to (X1, Db1).
struct FLayer
{
    std::string Resource;
    uint32_t Parameter = 0;
    int32_t X0 = 0;
    float Db0 = 0;
    int32_t X1 = 0;
    float Db1 = 0;
};

struct FTrack
{
    float Frequency = 0;
    float VolumeOffset = 0; // dB
    bool Routed = false;
};

struct FThemePart
{
    std::string Resource;
    bool Opens = false;
    bool Closes = false;
};

struct FResource
{
    std::string Name;
    std::string Kind; // sample, silence, synth, random, multilayer, theme, multitrack
    int32_t Submap = -1;
    float Frequency = 0;
    float Seconds = 0;
    bool Loop = false;
    std::string SynthKind;
    // random
    bool Shuffle = false;
    float SilenceWeight = 0;
    std::vector<FRandomEntry> Entries;
    // multilayer
    std::vector<FLayer> Layers;
    // multitrack
    uint32_t Channel = 0;
    std::vector<FTrack> Tracks;
    // theme
    std::vector<FThemePart> Parts;
    std::string Transition;
};

struct FEvent
{
    std::string Name;
    std::string Resource;
    float InaudibleDistance = -1.f; // metres; negative: the project's default
};

struct FMapSource
{
    std::string Name;
    bool Fix = false;
    uint32_t MapId = 0;
    std::vector<std::pair<int32_t, std::string>> Submaps;
    std::vector<FResource> Resources;
    std::vector<FEvent> Events;
};

struct FSoundSource
{
    std::string Project;
    uint32_t Streams = 2;
    struct FReverb
    {
        uint32_t Id;
        int32_t Room;
        float Decay;
    };
    std::vector<FReverb> Reverbs;
    struct FOcclusion
    {
        uint32_t Id;
        int32_t Level;
        float Ratios[3];
    };
    std::vector<FOcclusion> Occlusions;
    std::vector<std::pair<std::string, uint32_t>> Slots;
    std::vector<FMapSource> Maps;
    struct FTexture
    {
        uint32_t Id;
        std::string Map;
        std::string Resource;
    };
    std::vector<FTexture> Textures;
    std::vector<std::pair<std::string, std::vector<std::string>>> BankSets;
};

// Parses the source; false with the first error ("line N: ...").
bool ParseSoundSource(const std::string& Text, FSoundSource& Out, std::string& Error);

// Every output file by name.
using FOutputFiles = std::map<std::string, std::vector<uint8_t>>;
// Compiles the source; false with the first error.
bool CompileSoundSource(const FSoundSource& Source, FOutputFiles& Out, std::string& Error);

// The editor ids the compiler gives a map's events and resources.
uint32_t EventEditorId(const FSoundSource& Source, const std::string& Map, const std::string& Event);
uint32_t ResourceEditorId(const FSoundSource& Source, const std::string& Map, const std::string& Resource);
// The ids of a map's events and resources as objects of their own (the
// atomic mode's "%08x.bao" files); 0xFFFFFFFF for an unknown name.
uint32_t ObjectId(const FSoundSource& Source, const std::string& Map, const std::string& Name, bool Event);
// The project of the BANK mode beside the MAP mode's.
std::string BankProjectName(const std::string& Project);

} // namespace soundbuild
