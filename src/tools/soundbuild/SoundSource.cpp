/*
 * Reads a line-based sound source into maps of resources and events, then compiles it into the
 * sound data files, held in memory by file name. Each resource and event is written three times:
 * into the map file, into its map's bank and into an object file of its own, and each form names
 * other resources in its own way. Those names are numbers derived from a resource's place in its
 * map, so the order in which records are appended must match the order the id functions count in.
 * Parsing must succeed before compiling, and names are resolved only while compiling, so a
 * statement may refer to a resource that comes later. The project file is written last, once for
 * loading by map and once for loading by bank.
 */
#include "tools/soundbuild/SoundSource.h"

#include "tools/soundbuild/SoundWrite.h"

#include "sound_engine/streams/SndMultiTrackDemux.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace soundbuild
{

namespace
{

// Every generated tone and each record that states a rate uses this one value, so frame counts and
// records stay in agreement.
constexpr uint32_t SampleRate = 22050;
constexpr int32_t TypeSample = 1;
constexpr int32_t TypeSilence = 8;
constexpr int32_t TypeSynth = 9;
constexpr int32_t TypeRandom = 4;
constexpr int32_t TypeTheme = 5;
constexpr int32_t TypeMultiLayer = 7;
constexpr int32_t TypeMultitrack = 6;
constexpr uint32_t TrackBytes = 52;
constexpr int32_t EventResource = 1;
// Taken from the record type itself, since WriteObjectFile is handed a bare pointer and needs the
// length beside it.
constexpr size_t RecordBytes = std::tuple_size_v<soundwrite::FRecord120>;

// Gives null for an unknown name, which the id functions turn into 0xFFFFFFFF. Names are unique in
// a parsed source because the parser refuses a map given twice.
const FMapSource* FindMap(const FSoundSource& Source, const std::string& Name)
{
    for (const FMapSource& Map : Source.Maps)
        if (Map.Name == Name)
            return &Map;
    return nullptr;
}

// The cast only takes back the const added for the shared search; the source passed in is itself
// not const.
FMapSource* FindMap(FSoundSource& Source, const std::string& Name)
{
    return const_cast<FMapSource*>(FindMap(static_cast<const FSoundSource&>(Source), Name));
}

// Resources held in memory by a submap go in the second group, the rest in the first.
bool SecondGroup(const FResource& Resource)
{
    return Resource.Kind == "sample" || Resource.Kind == "multitrack";
}

// The sub-block a resource held in memory keeps its data in: samples' 0,
// multitracks' 1.
constexpr uint32_t SampleSubBlock = 0;
constexpr uint32_t MultitrackSubBlock = 1;

// Index of a resource over both groups: first group first.
int32_t ResourceIndex(const FMapSource& Map, const std::string& Name, bool& Second)
{
    // The second group's numbers start after the whole first group, so that group is counted
    // first. For the source order silence A, sample B, random C, sample D the count is 2, and the
    // indices are A 0, C 1, B 2, D 3. CompileSoundSource must append its records in this same
    // order. An unknown name gives -1 and leaves Second as it was.
    int32_t First = 0;
    for (const FResource& Resource : Map.Resources)
        First += !SecondGroup(Resource);
    int32_t FirstAt = 0;
    int32_t SecondAt = First;
    for (const FResource& Resource : Map.Resources)
    {
        const bool InSecond = SecondGroup(Resource);
        if (Resource.Name == Name)
        {
            Second = InSecond;
            return InSecond ? SecondAt : FirstAt;
        }
        (InSecond ? SecondAt : FirstAt)++;
    }
    return -1;
}

// Makes a sine at 0.4 of full scale, so peaks reach about 13107, as 16-bit mono with the low byte
// first. One second is 22050 frames or 44100 bytes; a length of 0 gives an empty block.
std::vector<uint8_t> Tone(const FResource& Resource, float Frequency)
{
    const uint32_t Frames = uint32_t(std::lround(Resource.Seconds * SampleRate));
    std::vector<uint8_t> Bytes(size_t(Frames) * 2);
    for (uint32_t Frame = 0; Frame < Frames; ++Frame)
    {
        const double Value = 0.4 * std::sin(2.0 * 3.14159265358979 * Frequency * Frame / SampleRate);
        const int16_t Sample = int16_t(std::lround(Value * 32767.0));
        Bytes[2 * Frame] = uint8_t(Sample);
        Bytes[2 * Frame + 1] = uint8_t(uint16_t(Sample) >> 8);
    }
    return Bytes;
}

// Each pair is a byte offset in the record and the word to put there. Silence and synth hold no
// data, so callers pass 0 for DataOffset and Bytes. For a sample DataOffset is 0 where something
// else locates the data, as in a map or an object file, and the running offset in a bank.
soundwrite::FRecord120 ResourceRecord(const FResource& Resource, uint32_t Id, uint32_t DataOffset, uint32_t Bytes)
{
    if (Resource.Kind == "silence")
        return soundwrite::ResourceRecord(Id, TypeSilence, {{24, soundwrite::FloatBits(Resource.Seconds)}});
    if (Resource.Kind == "synth")
    {
        // The last case stands for "scraping": the parser lets only the three kinds through.
        const uint32_t Kind = Resource.SynthKind == "impact" ? 0 : Resource.SynthKind == "rolling" ? 1 : 2;
        return soundwrite::ResourceRecord(Id, TypeSynth,
                                          {{24, 1}, {28, 16}, {32, 1}, {36, SampleRate},
                                           {40, soundwrite::FloatBits(100.0f)}, {52, soundwrite::FloatBits(0.5f)},
                                           {84, 200}, {88, 8000}, {100, 1}, {104, Kind}});
    }
    const uint32_t Frames = Bytes / 2;
    // PCM held in memory (kept sub-block 0): in-bank word clear, sub-block words 0 and 5. Mixed in
    // software: the sound output gives no sample a voice of its own.
    return soundwrite::ResourceRecord(Id, TypeSample,
                                      {{24, 1}, {28, 16}, {32, 1}, {36, SampleRate}, {40, Resource.Loop ? 1u : 0u},
                                       {48, 1}, {56, DataOffset}, {68, Bytes}, {72, Frames}, {84, 0xFFFFFFFF}, {96, 1},
                                       {112, 0}, {116, 5}});
}

// A multitrack's record; its track table and its stream (every track a
// 16-bit PCM tone at the sample rate) are appended to the data block its
// offsets count from.
soundwrite::FRecord120 MultitrackRecord(const FResource& Resource, uint32_t Id, std::vector<uint8_t>& Data)
{
    // Offsets count from the start of Data, so the table begins at its present end: 0 for an empty
    // block, or behind the earlier multitracks in a bank's shared one. Each track adds 13 words,
    // or 52 bytes, so two tracks in an empty block put the stream at 104.
    const uint32_t Table = uint32_t(Data.size());
    std::vector<std::vector<uint8_t>> Tracks;
    for (const FTrack& Track : Resource.Tracks)
    {
        soundwrite::Append32(Data, SampleRate);
        soundwrite::Append32(Data, 16);
        soundwrite::Append32(Data, 1);
        soundwrite::Append32(Data, Track.Routed ? 1u : 0u); // kind: positioned
        soundwrite::Append32(Data, Track.Routed ? 0u : 3u); // routing: a speaker, or mixed into the voice
        soundwrite::Append32(Data, 0);
        soundwrite::Append32(Data, 0);
        for (int Value = 0; Value < 4; ++Value)
            soundwrite::Append32(Data, 0xFFFFFFFFu);
        // A 16.16 fixed-point number, signed: -6 dB becomes -393216. The step through int32_t
        // keeps the negative bit pattern, since converting a negative float straight to unsigned
        // is undefined.
        soundwrite::Append32(Data, uint32_t(int32_t(std::lround(Track.VolumeOffset * 65536.0f))));
        soundwrite::Append32(Data, 1); // PCM
        Tracks.push_back(Tone(Resource, Track.Frequency));
    }
    // The first track speaks for all of them, as they share the resource's length; there must be
    // at least one. A chunk is 2205 frames, so one second gives 10 chunks, and anything under 100
    // ms divides to 0 and is raised to 1.
    const uint32_t Frames = uint32_t(Tracks[0].size() / 2);
    // About one chunk per 100 ms.
    const uint32_t Chunks = std::max(1u, Frames / (SampleRate / 10));
    const std::vector<uint8_t> Stream = SndWriteMultiTrackStream(Tracks, Chunks);
    const uint32_t Start = uint32_t(Data.size());
    Data.insert(Data.end(), Stream.begin(), Stream.end());
    return soundwrite::ResourceRecord(Id, TypeMultitrack,
                                      {{24, uint32_t(Resource.Tracks.size())},
                                       {32, Table},
                                       {36, Resource.Loop ? 1u : 0u},
                                       {52, Start},
                                       {64, uint32_t(Stream.size())},
                                       {68, Frames},
                                       {72, SampleRate},
                                       {76, 1},
                                       {80, Resource.Channel}});
}

// The record of a random container, multi-layer or theme, its tables
// appended to the data block its offsets count from; children are named by
// Child (the map's editor ids, or a bank's indices).
template <class FChildId>
soundwrite::FRecord120 TableRecord(const FResource& Resource, uint32_t Id, std::vector<uint8_t>& Data,
                                   const FChildId& Child)
{
    // Table is where this resource's rows will begin, so it has to be read before anything is
    // appended. The caller runs this function once per output form, with a different Data and
    // Child each time; an id that Child cannot find is still written, and the caller has to refuse
    // it.
    const uint32_t Table = uint32_t(Data.size());
    if (Resource.Kind == "random")
    {
        // Three words an entry: the child, its weight in 16.16 (0.5 becomes 32768) and a constant
        // 1. The record holds the entry count and the table's offset, so a reader needs no end
        // mark.
        for (const FRandomEntry& Entry : Resource.Entries)
        {
            soundwrite::Append32(Data, Child(Entry.Resource));
            soundwrite::Append32(Data, uint32_t(std::lround(Entry.Weight * 65536.0)));
            soundwrite::Append32(Data, 1);
        }
        return soundwrite::ResourceRecord(Id, TypeRandom,
                                          {{24, uint32_t(std::lround(Resource.SilenceWeight * 65536.0))},
                                           {28, 0},
                                           {32, Resource.Shuffle ? 1u : 0u},
                                           {36, uint32_t(Resource.Entries.size())},
                                           {40, Table}});
    }
    if (Resource.Kind == "multilayer")
    {
        // The layer table, then each layer's one curve, then its two points.
        const uint32_t Count = uint32_t(Resource.Layers.size());
        // The rows point forward to curves and points not yet written, so their offsets are worked
        // out from the row sizes: 28 bytes a layer, 24 a curve, 16 for a pair of points. With
        // Table 0 and two layers, Curves is 56 and Points 104, and the second layer uses 80 and
        // 120. Adding a word to a row means changing its size here.
        const uint32_t Curves = Table + Count * 28;
        const uint32_t Points = Curves + Count * 24;
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            soundwrite::Append32(Data, Child(Resource.Layers[Index].Resource));
            soundwrite::Append32(Data, 1);
            soundwrite::Append32(Data, Curves + Index * 24);
            soundwrite::Append32(Data, 0xFFFFFFFFu); // never muted
            soundwrite::Append32(Data, 0);
            soundwrite::Append32(Data, 0);
            soundwrite::Append32(Data, 0);
        }
        // The curves follow in layer order, since layer Index was told to look at Curves + Index *
        // 24. The word 2 is the number of points each curve owns.
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            soundwrite::Append32(Data, 0); // volume
            soundwrite::Append32(Data, Resource.Layers[Index].Parameter);
            soundwrite::Append32(Data, 2);
            soundwrite::Append32(Data, Points + Index * 16);
            soundwrite::Append32(Data, 0);
            soundwrite::Append32(Data, 0);
        }
        for (const FLayer& Layer : Resource.Layers)
        {
            // The x values stay whole numbers while the decibels become signed 16.16, so -12 dB is
            // stored as -786432.
            soundwrite::Append32(Data, uint32_t(Layer.X0));
            soundwrite::Append32(Data, uint32_t(int32_t(std::lround(Layer.Db0 * 65536.0))));
            soundwrite::Append32(Data, uint32_t(Layer.X1));
            soundwrite::Append32(Data, uint32_t(int32_t(std::lround(Layer.Db1 * 65536.0))));
        }
        return soundwrite::ResourceRecord(Id, TypeMultiLayer, {{24, Count}, {28, Table}});
    }
    // A theme: its parts, then its transition part; time settings of -1.0
    // take the project's defaults.
    for (const FThemePart& Part : Resource.Parts)
    {
        // Five words a part, 20 bytes. The flags only mark where the theme may be entered or left;
        // the order of the parts is the order in the source line.
        soundwrite::Append32(Data, Child(Part.Resource));
        soundwrite::Append32(Data, Part.Opens ? 1u : 0u);
        soundwrite::Append32(Data, Part.Closes ? 1u : 0u);
        soundwrite::Append32(Data, 0);
        soundwrite::Append32(Data, 0);
    }
    // The offset is taken before the row is added, so it points at the row itself: with three
    // parts and Table 0 it is 60. 0xFFFFFFFF stands for no transition, because 0 could be a real
    // offset.
    const uint32_t Transition = Resource.Transition.empty() ? 0xFFFFFFFFu : uint32_t(Data.size());
    if (!Resource.Transition.empty())
    {
        soundwrite::Append32(Data, Child(Resource.Transition));
        for (int Word = 0; Word < 4; ++Word)
            soundwrite::Append32(Data, 0);
    }
    // The two -65536 words are -1.0 in 16.16, while offset 36 holds -1.0 as a float. Unlike the
    // other two kinds, a theme keeps its table offset at 12, ahead of the fields at 24 and up.
    return soundwrite::ResourceRecord(Id, TypeTheme,
                                      {{12, Table},
                                       {28, 0},
                                       {32, 0},
                                       {36, soundwrite::FloatBits(-1.0f)},
                                       {44, uint32_t(Resource.Parts.size())},
                                       {48, Transition},
                                       {52, uint32_t(-65536)},
                                       {60, uint32_t(-65536)}});
}

// Fills the fields shared by the simple kinds; the parser passes 0, false or an empty string for
// those a kind does not use. Tracks, entries, layers and parts are left for the caller to add.
FResource Plain(const std::string& Name, const std::string& Kind, int32_t Submap, float Frequency, float Seconds,
                bool Loop, const std::string& SynthKind)
{
    FResource Resource;
    Resource.Name = Name;
    Resource.Kind = Kind;
    Resource.Submap = Submap;
    Resource.Frequency = Frequency;
    Resource.Seconds = Seconds;
    Resource.Loop = Loop;
    Resource.SynthKind = SynthKind;
    return Resource;
}

// Finds the sub-block or appends an empty one, so the first multitrack of a submap makes its block
// on demand. Callers use the reference at once, before another block can be added.
soundwrite::FSubBlock& SubBlockOf(soundwrite::FSubmap& Submap, uint32_t Id)
{
    for (soundwrite::FSubBlock& Block : Submap.SubBlocks)
        if (Block.Id == Id)
            return Block;
    Submap.SubBlocks.push_back({Id, 0, {}});
    return Submap.SubBlocks.back();
}

// The kinds whose records name other resources. It must list just those TableRecord handles, which
// takes whatever is neither random nor multi-layer for a theme.
bool HasTables(const FResource& Resource)
{
    return Resource.Kind == "random" || Resource.Kind == "multilayer" || Resource.Kind == "theme";
}

// Parses "<frequency>[:<dB>][:routed]".
bool ParseTrack(const std::string& Word, FTrack& Out)
{
    // "440:-6:routed" gives 440 Hz, -6 dB and a routed track; the parts after the frequency may
    // come in either order. Text that is no number, even an empty part between two colons, makes
    // stof throw, which ParseSoundSource reports as a bad number. A frequency of 0 or less returns
    // false.
    std::stringstream Parts(Word);
    std::string Part;
    std::getline(Parts, Part, ':');
    Out.Frequency = std::stof(Part);
    while (std::getline(Parts, Part, ':'))
    {
        if (Part == "routed")
            Out.Routed = true;
        else
            Out.VolumeOffset = std::stof(Part);
    }
    return Out.Frequency > 0;
}

// The false result lets the parser report and leave in one return statement.
bool Fail(std::string& Error, size_t Line, const std::string& Text)
{
    Error = "line " + std::to_string(Line) + ": " + Text;
    return false;
}

} // namespace

// Cut to 26 characters, the name with its 6-character ending stays within 32. The parser allows no
// longer project name, so for a parsed source nothing is cut and the name cannot clash with the
// map-mode project file.
std::string BankProjectName(const std::string& Project)
{
    return Project.substr(0, 26) + "_Banks";
}

// An event's id holds its place in the map's event list, so moving an event in the source changes
// the ids of those after it. An unknown map or event gives 0xFFFFFFFF.
uint32_t EventEditorId(const FSoundSource& Source, const std::string& MapName, const std::string& Event)
{
    const FMapSource* Map = FindMap(Source, MapName);
    for (size_t Index = 0; Map && Index < Map->Events.size(); ++Index)
        if (Map->Events[Index].Name == Event)
            return soundwrite::MapEditorId(Map->Fix, false, false, Map->MapId, uint32_t(Index));
    return 0xFFFFFFFFu;
}

// Counts in plain source order, without the two groups ResourceEditorId uses. In a map with
// silence A, sample B and random C, sample B has object index 1 but editor index 2, so the two
// kinds of id must not be mixed.
uint32_t ObjectId(const FSoundSource& Source, const std::string& MapName, const std::string& Name, bool Event)
{
    const FMapSource* Map = FindMap(Source, MapName);
    if (!Map)
        return 0xFFFFFFFFu;
    const size_t Count = Event ? Map->Events.size() : Map->Resources.size();
    for (size_t Index = 0; Index < Count; ++Index)
        if ((Event ? Map->Events[Index].Name : Map->Resources[Index].Name) == Name)
            return soundwrite::ObjectEditorId(Event ? soundwrite::ObjectTypeEvent : soundwrite::ObjectTypeResource,
                                              Map->Fix, Map->MapId, uint32_t(Index));
    return 0xFFFFFFFFu;
}

// The low 16 bits are the index over both groups, which is what the banks cut out again with
// 0xFFFF. An unknown map or resource gives 0xFFFFFFFF, the value the compiler tests for before it
// trusts an id.
uint32_t ResourceEditorId(const FSoundSource& Source, const std::string& MapName, const std::string& Resource)
{
    const FMapSource* Map = FindMap(Source, MapName);
    bool Second = false;
    const int32_t Index = Map ? ResourceIndex(*Map, Resource, Second) : -1;
    return Index < 0 ? 0xFFFFFFFFu : soundwrite::MapEditorId(Map->Fix, false, Second, Map->MapId, uint32_t(Index));
}

// Adds to Out as it goes and does not clear it, so start with an empty source, and drop it after a
// failure because the earlier lines stay in it. A map has to be declared above the lines that name
// it.
bool ParseSoundSource(const std::string& Text, FSoundSource& Out, std::string& Error)
{
    std::istringstream Lines(Text);
    std::string Line;
    size_t Number = 0;
    while (std::getline(Lines, Line))
    {
        ++Number;
        // The cut comes before the line is split, so a '#' inside a word ends the line too.
        if (const size_t Hash = Line.find('#'); Hash != std::string::npos)
            Line.resize(Hash);
        // Splitting on white space also drops the carriage return of files with Windows line ends,
        // which matters because soundbuild reads its source in binary mode.
        std::istringstream Words(Line);
        std::vector<std::string> W;
        for (std::string Word; Words >> Word;)
            W.push_back(Word);
        if (W.empty())
            continue;
        // The count includes the keyword: Need(2) means one argument. A branch whose count is not
        // met falls through to the error at the end of its chain.
        auto Need = [&](size_t Count) { return W.size() >= Count; };
        // The number conversions throw on text they cannot read or values out of range, so one
        // handler turns all of these into an error with the line number.
        try
        {
            if (W[0] == "project" && Need(2))
                Out.Project = W[1];
            else if (W[0] == "streams" && Need(2))
                Out.Streams = uint32_t(std::stoul(W[1]));
            else if (W[0] == "reverb" && Need(4))
                Out.Reverbs.push_back({uint32_t(std::stoul(W[1])), std::stoi(W[2]), std::stof(W[3])});
            else if (W[0] == "occlusion" && Need(6))
                Out.Occlusions.push_back(
                    {uint32_t(std::stoul(W[1])), std::stoi(W[2]), {std::stof(W[3]), std::stof(W[4]), std::stof(W[5])}});
            else if (W[0] == "slot" && Need(3))
                Out.Slots.emplace_back(W[1], uint32_t(std::stoul(W[2])));
            else if (W[0] == "map" && Need(3))
            {
                if (FindMap(Out, W[1]))
                    return Fail(Error, Number, "map " + W[1] + " given twice");
                FMapSource Map;
                Map.Name = W[1];
                Map.Fix = W[2] == "fix";
                // A "fix" map has no number of its own and takes 0; in any other map the third
                // word must be a number.
                Map.MapId = Map.Fix ? 0 : uint32_t(std::stoul(W[2]));
                Out.Maps.push_back(Map);
            }
            else if (W[0] == "texture" && Need(4))
                Out.Textures.push_back({uint32_t(std::stoul(W[1])), W[2], W[3]});
            else if (W[0] == "bankset" && Need(3))
                Out.BankSets.emplace_back(W[1], std::vector<std::string>(W.begin() + 2, W.end()));
            else if ((W[0] == "submap" || W[0] == "sample" || W[0] == "silence" || W[0] == "synth" || W[0] == "event" ||
                      W[0] == "random" || W[0] == "layer" || W[0] == "theme" || W[0] == "multitrack") &&
                     Need(3))
            {
                FMapSource* Map = FindMap(Out, W[1]);
                if (!Map)
                    return Fail(Error, Number, "unknown map " + W[1]);
                // These nested branches are reached with three words or more; a statement that
                // needs more than it has ends at "too few words".
                if (W[0] == "submap" && Need(4))
                    Map->Submaps.emplace_back(std::stoi(W[2]), W[3]);
                else if (W[0] == "sample" && Need(6))
                {
                    // A sample's length is given in milliseconds, so 1500 becomes 1.5 seconds,
                    // while a silence below is given in seconds. The seventh word loops the sample
                    // only if it is "loop".
                    Map->Resources.push_back(Plain(W[3], "sample", std::stoi(W[2]), std::stof(W[4]),
                                                   std::stof(W[5]) / 1000.0f, Need(7) && W[6] == "loop", ""));
                }
                else if (W[0] == "silence" && Need(4))
                    Map->Resources.push_back(Plain(W[2], "silence", -1, 0, std::stof(W[3]), false, ""));
                else if (W[0] == "synth" && Need(4))
                {
                    // Refused here because ResourceRecord has no error of its own and would write
                    // an unknown kind as scraping.
                    if (W[3] != "impact" && W[3] != "rolling" && W[3] != "scraping")
                        return Fail(Error, Number, "unknown synth kind " + W[3]);
                    Map->Resources.push_back(Plain(W[2], "synth", -1, 0, 0, false, W[3]));
                }
                else if (W[0] == "multitrack" && Need(7))
                {
                    FResource Resource = Plain(W[2], "multitrack", -1, 0, std::stof(W[3]) / 1000.0f, false, "");
                    Resource.Channel = uint32_t(std::stoul(W[4]));
                    for (size_t At = 5; At < W.size(); ++At)
                    {
                        FTrack Track;
                        if (!ParseTrack(W[At], Track))
                            return Fail(Error, Number, "bad track " + W[At]);
                        Resource.Tracks.push_back(Track);
                    }
                    // The lower bound of two tracks comes from Need(7): words 5 and 6 are the
                    // first two tracks.
                    if (Resource.Tracks.size() > 11 || Resource.Seconds <= 0)
                        return Fail(Error, Number, "a multitrack has 2 to 11 tracks and a length");
                    Map->Resources.push_back(Resource);
                }
                else if (W[0] == "event" && Need(4))
                {
                    // "event <map> <name> <resource> [inaudible <metres>]"
                    FEvent Event{W[2], W[3]};
                    // Four words mean no option. Five words end in the error below even if the
                    // option is "inaudible", since its distance is missing.
                    if (W.size() >= 6 && W[4] == "inaudible")
                        Event.InaudibleDistance = std::stof(W[5]);
                    else if (W.size() != 4)
                        return Fail(Error, Number, "unknown event option " + W[4]);
                    Map->Events.push_back(Event);
                }
                else if (W[0] == "random" && Need(7) && W.size() % 2 == 1)
                {
                    FResource Resource;
                    Resource.Name = W[2];
                    Resource.Kind = "random";
                    Resource.Shuffle = W[3] == "shuffle";
                    Resource.SilenceWeight = std::stof(W[4]);
                    // Five fixed words are followed by pairs of resource and weight, which is why
                    // the branch asks for an odd word count: 7 words give one entry, 9 give two.
                    // An even count means a resource without its weight and is refused.
                    for (size_t At = 5; At + 1 < W.size(); At += 2)
                        Resource.Entries.push_back({W[At], std::stof(W[At + 1])});
                    Map->Resources.push_back(Resource);
                }
                else if (W[0] == "layer" && Need(9))
                {
                    // A multi-layer is built up over several lines: the first with a new name
                    // creates the resource, and later ones add a layer to it. Its index follows
                    // from where that first line stands. A name already used by another kind is
                    // refused.
                    FResource* Multi = nullptr;
                    for (FResource& Each : Map->Resources)
                        if (Each.Name == W[2])
                            Multi = &Each;
                    if (!Multi)
                    {
                        FResource Resource;
                        Resource.Name = W[2];
                        Resource.Kind = "multilayer";
                        Map->Resources.push_back(Resource);
                        Multi = &Map->Resources.back();
                    }
                    else if (Multi->Kind != "multilayer")
                        return Fail(Error, Number, W[2] + " is not a multi-layer");
                    // The words are the child, its parameter, then two points as x and decibels:
                    // "0 -60 100 0" runs from -60 dB at 0 to 0 dB at 100.
                    Multi->Layers.push_back({W[3], uint32_t(std::stoul(W[4])), std::stoi(W[5]), std::stof(W[6]),
                                             std::stoi(W[7]), std::stof(W[8])});
                }
                else if (W[0] == "theme" && Need(5))
                {
                    FResource Resource;
                    Resource.Name = W[2];
                    Resource.Kind = "theme";
                    Resource.Transition = W[3] == "-" ? "" : W[3];
                    for (size_t At = 4; At < W.size(); ++At)
                    {
                        std::stringstream Part(W[At]);
                        FThemePart Read;
                        std::string Flag;
                        // The text before the first colon is the child; the rest are flags.
                        // "intro:open" may start the theme, and "solo:open:close" sets both.
                        std::getline(Part, Read.Resource, ':');
                        while (std::getline(Part, Flag, ':'))
                        {
                            if (Flag != "open" && Flag != "close")
                                return Fail(Error, Number, "unknown theme part flag " + Flag);
                            (Flag == "open" ? Read.Opens : Read.Closes) = true;
                        }
                        Resource.Parts.push_back(Read);
                    }
                    Map->Resources.push_back(Resource);
                }
                else
                    return Fail(Error, Number, "too few words for " + W[0]);
            }
            else
                return Fail(Error, Number, "unknown or short line '" + W[0] + "'");
        }
        catch (const std::exception&)
        {
            return Fail(Error, Number, "bad number");
        }
    }
    // Checked after the last line, as the project statement may stand anywhere; the error
    // therefore carries the number of the last line read. If the statement is repeated, the last
    // one counts.
    if (Out.Project.empty() || Out.Project.size() > 26)
        return Fail(Error, Number, "a project name of 1 to 26 characters is needed");
    return true;
}

// Fills Out file by file and returns at the first unknown name, so after a failure Out may hold
// part of the files and must not be written.
bool CompileSoundSource(const FSoundSource& Source, FOutputFiles& Out, std::string& Error)
{
    std::vector<soundwrite::FMap> Maps;
    std::vector<soundwrite::FEventTableMap> Names;
    // The list starts with two files whose contents come last, since they gather all maps; the
    // bank of each map is added as it is made.
    std::vector<soundwrite::FTocName> Files = {{Source.Project + ".ET0", false}, {"MAPS.SM0", false}};
    for (const FMapSource& Map : Source.Maps)
    {
        soundwrite::FMap Written;
        Written.Name = Map.Name;
        Written.Fix = Map.Fix;
        Written.MapId = Map.MapId;
        soundwrite::FBank Bank;
        // Resources: first group records, then second group records with their PCM in submaps.
        std::map<int32_t, soundwrite::FSubmap> Submaps;
        // Each submap starts with an empty sub-block 0, ready for samples. The ordered map makes
        // the submaps come out by rising id, whatever their order in the source.
        for (const auto& [Id, Name] : Map.Submaps)
            Submaps[Id] = soundwrite::FSubmap{uint32_t(Id), {}, {{0, 0, {}}}};
        std::vector<uint8_t> BankPcm;
        std::vector<uint8_t> BankMultitracks;
        // The two groups are collected apart and joined only at the end, because the source may
        // mix them while a bank's index counts the whole first group before the second.
        std::vector<soundwrite::FRecord120> BankFirst;
        std::vector<soundwrite::FRecord120> BankSecond;
        for (const FResource& Resource : Map.Resources)
        {
            const uint32_t Id = ResourceEditorId(Source, Map.Name, Resource.Name);
            if (HasTables(Resource))
            {
                // TableRecord cannot fail, so the lookup notes the missing name here and the check
                // after the call refuses it. With several unknown names the last one is reported.
                std::string Unknown;
                const auto MapChild = [&](const std::string& Name) {
                    const uint32_t Child = ResourceEditorId(Source, Map.Name, Name);
                    if (Child == 0xFFFFFFFFu)
                        Unknown = Name;
                    return Child;
                };
                Written.First.push_back(TableRecord(Resource, Id, Written.Data, MapChild));
                if (!Unknown.empty())
                    return (Error = Resource.Name + " names an unknown resource " + Unknown), false;
                // A bank names its resources by their index.
                BankFirst.push_back(TableRecord(Resource, Id, Bank.Data, [&](const std::string& Name) {
                    // The names were checked just above for the map's table, so the mask never
                    // hides a missing resource.
                    return ResourceEditorId(Source, Map.Name, Name) & 0xFFFF;
                }));
                // An object file names them by their object ids and holds its tables.
                std::vector<uint8_t> Tables;
                // The tables go into an empty block of their own, so the offsets in this record
                // start at 0 and differ from those of the map and bank records.
                const soundwrite::FRecord120 Object = TableRecord(Resource, Id, Tables, [&](const std::string& Name) {
                    return ObjectId(Source, Map.Name, Name, false);
                });
                Out[soundwrite::ObjectFileName(ObjectId(Source, Map.Name, Resource.Name, false))] =
                    soundwrite::WriteObjectFile(soundwrite::ObjectTypeResource, Object.data(), RecordBytes, Tables);
                continue;
            }
            if (!SecondGroup(Resource))
            {
                // Silence and synth records hold no offset and name no other resource, so the same
                // bytes serve the map, the object file and the bank.
                Written.First.push_back(ResourceRecord(Resource, Id, 0, 0));
                Out[soundwrite::ObjectFileName(ObjectId(Source, Map.Name, Resource.Name, false))] =
                    soundwrite::WriteObjectFile(soundwrite::ObjectTypeResource, Written.First.back().data(),
                                                RecordBytes, {});
                BankFirst.push_back(Written.First.back());
                continue;
            }
            const auto Submap = Submaps.find(Resource.Submap);
            if (Submap == Submaps.end())
                return (Error = Resource.Kind + " " + Resource.Name + " names an unknown submap of " + Map.Name), false;
            if (Resource.Kind == "multitrack")
            {
                // Its track table and stream lie in the submap's sub-block 1 from
                // its reference's offset, in the bank's sub-block 1, or after the
                // object file's record.
                std::vector<uint8_t>& Held = SubBlockOf(Submap->second, MultitrackSubBlock).Bytes;
                // The offset is the block's size before this multitrack is added, and Own is built
                // from empty so that its inner offsets count from that point.
                Submap->second.References.emplace_back(Id, uint32_t(Held.size()));
                std::vector<uint8_t> Own;
                Written.Second.push_back(MultitrackRecord(Resource, Id, Own));
                Held.insert(Held.end(), Own.begin(), Own.end());
                Out[soundwrite::ObjectFileName(ObjectId(Source, Map.Name, Resource.Name, false))] =
                    soundwrite::WriteObjectFile(soundwrite::ObjectTypeResource, Written.Second.back().data(),
                                                RecordBytes, Own);
                // Built a second time because a bank has no references: the offsets must count
                // from the start of the shared block, behind the multitracks already there.
                BankSecond.push_back(MultitrackRecord(Resource, Id, BankMultitracks));
                continue;
            }
            const std::vector<uint8_t> Pcm = Tone(Resource, Resource.Frequency);
            std::vector<uint8_t>& Held = SubBlockOf(Submap->second, SampleSubBlock).Bytes;
            // In a map the sample's data starts at its reference's offset in the sub-block.
            Submap->second.References.emplace_back(Id, uint32_t(Held.size()));
            // Must follow the reference above, which records the size the block had before this
            // sample.
            Held.insert(Held.end(), Pcm.begin(), Pcm.end());
            Written.Second.push_back(ResourceRecord(Resource, Id, 0, uint32_t(Pcm.size())));
            // An object file holds the sample's data right after its record.
            Out[soundwrite::ObjectFileName(ObjectId(Source, Map.Name, Resource.Name, false))] =
                soundwrite::WriteObjectFile(soundwrite::ObjectTypeResource, Written.Second.back().data(), RecordBytes,
                                            Pcm);
            // In a bank every sample's data lies in the one kept sub-block.
            BankSecond.push_back(ResourceRecord(Resource, Id, uint32_t(BankPcm.size()), uint32_t(Pcm.size())));
            // Added after the record has taken the old size as its offset: of two one-second
            // samples, the first lies at 0 and the second at 44100.
            BankPcm.insert(BankPcm.end(), Pcm.begin(), Pcm.end());
        }
        for (auto& [Id, Submap] : Submaps)
        {
            // Removes the sub-block 0 that was made in advance wherever no sample used it.
            std::erase_if(Submap.SubBlocks, [](const soundwrite::FSubBlock& Block) { return Block.Bytes.empty(); });
            Written.Submaps.push_back(Submap);
        }
        soundwrite::FEventTableMap Table{Map.Name, {}};
        std::vector<std::pair<uint32_t, soundwrite::FRecord104>> BankEvents;
        for (const FEvent& Event : Map.Events)
        {
            const uint32_t Id = EventEditorId(Source, Map.Name, Event.Name);
            const uint32_t Resource = ResourceEditorId(Source, Map.Name, Event.Resource);
            // Refused before any record is made; otherwise the mask for the bank would turn the
            // missing id into the index 0xFFFF.
            if (Resource == 0xFFFFFFFFu)
                return (Error = "event " + Event.Name + " plays an unknown resource " + Event.Resource), false;
            // The event's own roll-off (words 28 to 40) is "the default" (-2.0):
            // zeros would be a roll-off that silences it beyond 0 m.
            // An event may give its own inaudible distance (16.16 metres).
            constexpr uint32_t RollOffDefault = 0xFFFE0000u;
            // A distance of 30 m becomes 1966080. A negative one cannot be meant as a distance and
            // selects the default, while 0 counts as a distance given.
            const uint32_t Inaudible = Event.InaudibleDistance >= 0.f
                                           ? uint32_t(int32_t(Event.InaudibleDistance * 65536.0f))
                                           : RollOffDefault;
            // The words common to all three forms of the event. Each form adds only offset 8, the
            // resource played, because each names resources in its own way.
            const std::vector<std::pair<uint32_t, uint32_t>> Words = {
                {12, 0},  {16, 0x10000}, {28, RollOffDefault}, {32, RollOffDefault}, {36, RollOffDefault},
                {40, Inaudible}, {48, 0xFFFFFFFF}, {52, 1}, {56, 1}, {68, 1}, {76, 1}, {84, 50}};
            auto MapWords = Words;
            MapWords.emplace_back(8, Resource);
            Written.Events.push_back(soundwrite::EventRecord(Id, EventResource, MapWords));
            // An object file names its resource by the resource's object id.
            auto ObjectWords = Words;
            ObjectWords.emplace_back(8, ObjectId(Source, Map.Name, Event.Resource, false));
            const soundwrite::FRecord104 ObjectEvent =
                soundwrite::EventRecord(ObjectId(Source, Map.Name, Event.Name, true), EventResource, ObjectWords);
            Out[soundwrite::ObjectFileName(ObjectId(Source, Map.Name, Event.Name, true))] =
                soundwrite::WriteObjectFile(soundwrite::ObjectTypeEvent, ObjectEvent.data(), ObjectEvent.size(), {});
            // A bank refers to its own resources by index.
            auto BankWords = Words;
            // Counts over the joined list Bank.Resources, first group first.
            BankWords.emplace_back(8, Resource & 0xFFFF);
            BankEvents.emplace_back(Id, soundwrite::EventRecord(Id, EventResource, BankWords));
            Table.Events.emplace_back(Event.Name, Id);
        }
        // The bank takes its events by rising id, while the map's own records and the name table
        // keep the source order.
        std::sort(BankEvents.begin(), BankEvents.end(),
                  [](const auto& A, const auto& B) { return A.first < B.first; });
        for (const auto& [Id, Record] : BankEvents)
            Bank.Events.push_back(Record);
        Bank.Resources = BankFirst;
        // Appending the second group after the first is what makes the indices cut from the editor
        // ids point at the right records.
        Bank.Resources.insert(Bank.Resources.end(), BankSecond.begin(), BankSecond.end());
        // A bank without samples or without multitracks leaves out that sub-block altogether.
        if (!BankPcm.empty())
            Bank.SubBlocks.push_back({SampleSubBlock, 0, BankPcm});
        if (!BankMultitracks.empty())
            Bank.SubBlocks.push_back({MultitrackSubBlock, 0, BankMultitracks});
        Out[Map.Name + ".SB0"] = soundwrite::WriteBank(Bank);
        Files.push_back({Map.Name + ".SB0", false});
        Maps.push_back(Written);
        Names.push_back(Table);
    }
    Out["MAPS.SM0"] = soundwrite::WriteMaps(Maps);
    Out[Source.Project + ".ET0"] = soundwrite::WriteEventTable(Names);

    soundwrite::FProject Project;
    Project.StreamCount = Source.Streams;
    for (const auto& Reverb : Source.Reverbs)
    {
        std::vector<uint8_t> Bytes;
        soundwrite::Append32(Bytes, Reverb.Id);
        soundwrite::Append32(Bytes, uint32_t(Reverb.Room));
        // Sizing the block up fills the gap with zeros and puts the decay at byte 20, after the id
        // at 0 and the room at 4. The second resize pads to the fixed 112 bytes that are copied
        // below; the array must be filled completely, as it starts uninitialised.
        Bytes.resize(20, 0);
        soundwrite::AppendFloat(Bytes, Reverb.Decay);
        Bytes.resize(112, 0);
        std::array<uint8_t, 112> Record;
        std::copy(Bytes.begin(), Bytes.end(), Record.begin());
        Project.Reverbs.push_back(Record);
    }
    for (const auto& Occlusion : Source.Occlusions)
    {
        std::vector<uint8_t> Bytes;
        soundwrite::Append32(Bytes, Occlusion.Id);
        soundwrite::Append32(Bytes, uint32_t(Occlusion.Level));
        for (float Ratio : Occlusion.Ratios)
            soundwrite::AppendFloat(Bytes, Ratio);
        // Closes the record with a zero word: id, level, three ratios and this make six words,
        // just the 24 bytes of the array.
        soundwrite::AppendFloat(Bytes, 0);
        std::array<uint8_t, 24> Record;
        std::copy(Bytes.begin(), Bytes.end(), Record.begin());
        Project.Occlusions.push_back(Record);
    }
    Project.Slots = Source.Slots;
    for (const auto& Texture : Source.Textures)
    {
        // A texture names its map as well as the resource, since resource names need only differ
        // within one map. The lookup waits until here, so texture lines may stand above the map
        // they use.
        const uint32_t Resource = ResourceEditorId(Source, Texture.Map, Texture.Resource);
        if (Resource == 0xFFFFFFFFu)
            return (Error = "texture " + std::to_string(Texture.Id) + " names an unknown resource"), false;
        Project.Textures.push_back({Texture.Id, Resource, {1.0f, 1.0f}});
    }
    Project.Files = Files;
    // Load modes are four characters long, hence the space at the end.
    Project.LoadMode = "MAP ";
    Out[Source.Project + ".SP0"] = soundwrite::WriteProject(Project);

    // The same data in the BANK mode: one bank per map, grouped in the bank sets.
    Project.LoadMode = "BANK";
    // The project is reused for the second file and keeps its files, reverbs, occlusions, slots
    // and textures. These changes have to come after the first WriteProject, or they would end up
    // in the map-mode file as well.
    Project.EventNames = 0;
    for (const auto& [Name, Banks] : Source.BankSets)
    {
        // Every map has a bank of the same name, so checking for the map is enough to know that
        // the bank exists.
        for (const std::string& Bank : Banks)
            if (!FindMap(Source, Bank))
                return (Error = "bank set " + Name + " names an unknown map " + Bank), false;
        Project.BankSets.push_back({Name, Banks});
    }
    Out[BankProjectName(Source.Project) + ".SP0"] = soundwrite::WriteProject(Project);
    return true;
}

} // namespace soundbuild
