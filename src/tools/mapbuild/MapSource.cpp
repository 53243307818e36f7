// Reading the map source.

#include "tools/mapbuild/MapSource.h"

#include "engine/geometry/GeometryElement.h"
#include "tools/mapbuild/MapLights.h"
#include "tools/mapbuild/MapProjectors.h"
#include "tools/mapbuild/MapMaterials.h"
#include "tools/mapbuild/MapNavMesh.h"
#include "tools/mapbuild/ToolText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{

// A progression level: 0 .. 1000.
bool ReadUnlock(const std::string& Text, int& Out)
{
    // Reaching the end of the text shows that nothing follows the number: "12" passes, "12a" stops
    // at the a and fails. Out may already be changed when the range test fails.
    std::istringstream In(Text);
    return In >> Out && In.eof() && Out >= 0 && Out <= 1000;
}

// Reads three numbers in a row. On failure the first ones may already be stored, so callers must
// drop the record, as those here do.
bool ReadFloats(std::istringstream& Line, std::array<float, 3>& Out)
{
    for (float& Value : Out)
        if (!(Line >> Value))
            return false;
    return true;
}

// Gives the position in Source.Rooms, or -1. Portals store these positions, so rooms may only be
// appended while the source is read.
int RoomIndex(const FMapSource& Source, const std::string& Name)
{
    for (size_t Index = 0; Index < Source.Rooms.size(); ++Index)
        if (Source.Rooms[Index].Name == Name)
            return int(Index);
    return -1;
}

// An actor placed, or a particle emitter made, under the name.
bool IsPlacedName(const FMapSource& Source, const std::string& Name)
{
    // Actors and emitters share one set of names here, so a prop statement can address either by
    // name alone.
    return std::any_of(Source.Actors.begin(), Source.Actors.end(), [&](const FMapActor& A) { return A.Name == Name; }) ||
           std::any_of(Source.Emitters.begin(), Source.Emitters.end(),
                       [&](const FMapEmitter& E) { return E.Name == Name; });
}

// Returns 0 for an unknown word, and ParseElementStatement takes 0 as the failure; a kind added to
// the table must therefore not have the value 0.
int ElementKind(const std::string& Word)
{
    static const std::pair<const char*, int> Kinds[] = {
        {"pole", GEK_Pole},     {"fence", GEK_Fence}, {"handoverhand", GEK_HandOverHand}, {"ledge", GEK_Ledge},
        {"ladder", GEK_Ladder}, {"pipe", GEK_Pipe},   {"zipline", GEK_ZipLine},
    };
    for (const auto& [Name, Kind] : Kinds)
        if (Word == Name)
            return Kind;
    return 0;
}

// "key=value" options after an actor's fixed fields.
bool ReadOptions(std::istringstream& Line, FMapActor* Actor, std::string& Why)
{
    // Reads words until the line ends and stores each option straight into Actor. Every option
    // asks for an Actor, so with a null one any word is refused. On failure Why is set and the
    // actor may be half filled.
    std::string Word;
    while (Line >> Word)
    {
        // The bare words come before the search for '=', which would refuse them as unknown.
        if (Actor && Word == "static")
        {
            Actor->Static = true;
            continue;
        }
        if (Actor && Word == "solid")
        {
            Actor->Solid = true;
            continue;
        }
        if (Actor && Word == "kept")
        {
            Actor->Kept = true;
            continue;
        }
        if (Actor && Word == "replicated")
        {
            Actor->Replicated = true;
            continue;
        }
        if (Actor && Word == "receives")
        {
            Actor->ReceivesProjectors = true;
            continue;
        }
        // Only the first '=' splits the word, so tag=a=b gives the key tag and the value a=b.
        const size_t Equals = Word.find('=');
        if (Equals == std::string::npos)
        {
            Why = "unknown word '" + Word + "'";
            return false;
        }
        const std::string Key = Word.substr(0, Equals);
        const std::string Value = Word.substr(Equals + 1);
        if (Actor && Key == "yaw")
            Actor->Yaw = std::atoi(Value.c_str());
        else if (Actor && Key == "team")
            Actor->Team = std::atoi(Value.c_str());
        else if (Actor && Key == "tag")
            Actor->Tag = Value;
        else if (Actor && Key == "box")
        {
            // Half sizes: one for a cube, or three.
            float X = 0.0f, Y = 0.0f, Z = 0.0f;
            // sscanf returns how many numbers it read: box=32 gives 1 and becomes a cube of 32,
            // box=32,16,8 gives 3, and box=32,16 gives 2 and is refused.
            const int Read = std::sscanf(Value.c_str(), "%f,%f,%f", &X, &Y, &Z);
            if (Read == 1)
                Y = Z = X;
            // Written as a negated "above 0", the test also refuses a value that is not a number,
            // since such a comparison is false.
            if ((Read != 1 && Read != 3) || !(X > 0.0f && Y > 0.0f && Z > 0.0f))
            {
                Why = "box wants one or three half sizes above 0, not '" + Value + "'";
                return false;
            }
            Actor->BoxHalfSize = {X, Y, Z};
        }
        else if (Actor && Key == "mesh")
        {
            // A figure of data-src/meshes: a plain name, never a path.
            bool bPlain = !Value.empty();
            // Letters, digits and underscores leave no room for a slash or a dot. The cast is
            // needed because isalnum is undefined for negative char values.
            for (const char C : Value)
                bPlain = bPlain && (std::isalnum(static_cast<unsigned char>(C)) || C == '_');
            if (!bPlain)
            {
                Why = "mesh wants the name of a figure source, not '" + Value + "'";
                return false;
            }
            Actor->MeshName = Value;
        }
        else
        {
            Why = "unknown option '" + Key + "'";
            return false;
        }
    }
    return true;
}

// A whole number written in decimal or, after 0x, in hexadecimal; false
// for anything else (trailing text, no digits, out of range).
bool ReadWholeNumber(const std::string& Text, int& Out)
{
    if (Text.empty())
        return false;
    // Base 10 unless written with 0x (a leading 0 is no octal mark here).
    const size_t Digits = (Text[0] == '-' || Text[0] == '+') ? 1 : 0;
    // Looks past a sign for 0x; setting bit 0x20 turns X into x. So "-0x10" is read as -16 and
    // "010" as plain 10.
    const bool bHex = Text.size() > Digits + 1 && Text[Digits] == '0' && (Text[Digits + 1] | 0x20) == 'x';
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* End = nullptr;
    const long Value = std::strtol(Text.c_str(), &End, bHex ? 16 : 10);
    // The explicit limits matter where long is wider than 32 bits: 0xFFFFFFFF fits such a long but
    // not an int, and is refused. "0x" alone fails too, because strtol stops at the x.
    if (errno != 0 || End == Text.c_str() || *End != '\0' || Value < INT32_MIN || Value > INT32_MAX)
        return false;
    Out = int(Value);
    return true;
}

// "ge <kind> <x y z> <x y z> [options]": the element's options are read here
// rather than with the actors' (p3 takes three words).
void ParseElementStatement(std::istringstream& Line, FMapSource& Out, std::string& Why)
{
    // Collects the element locally and appends it only at the end, so a refused line adds nothing.
    // Failure shows only in Why, as there is no return value.
    FMapElement Element;
    std::string Kind;
    // A missing kind leaves the word empty, which ElementKind does not know, so it needs no check
    // of its own.
    Line >> Kind;
    Element.Kind = ElementKind(Kind);
    if (!Element.Kind)
    {
        Why = "unknown geometry element kind '" + Kind + "'";
        return;
    }
    if (!ReadFloats(Line, Element.Point1) || !ReadFloats(Line, Element.Point2))
    {
        Why = "ge needs two points";
        return;
    }
    // Without a p3 option the third point coincides with the second.
    Element.Point3 = Element.Point2;
    std::string Word;
    while (Line >> Word)
    {
        const size_t Equals = Word.find('=');
        if (Equals == std::string::npos)
        {
            Why = "unknown word '" + Word + "'";
            return;
        }
        const std::string Key = Word.substr(0, Equals);
        const std::string Value = Word.substr(Equals + 1);
        if (Key == "p3")
        {
            // The first coordinate is joined to "p3="; the other two follow.
            std::istringstream First(Value);
            // For "p3=10 20 30" the word holds only 10, and 20 and 30 are taken from Line itself,
            // so the loop goes on behind them. "p3= 10 20 30" is refused, because the joined part
            // is empty.
            if (!(First >> Element.Point3[0]) || !First.eof() || !(Line >> Element.Point3[1] >> Element.Point3[2]))
            {
                Why = "p3 wants a point: p3=<x y z>";
                return;
            }
        }
        else if (Key == "mask" || Key == "flags" || Key == "aux")
        {
            // Target refers to the element's own field, so the number is stored before the mask's
            // range is tested. That does no harm, as a refused element is dropped. Only mask has a
            // range narrower than int.
            int& Target = Key == "mask" ? Element.Mask : Key == "flags" ? Element.Flags : Element.Aux;
            if (!ReadWholeNumber(Value, Target) || (Key == "mask" && (Target < 0 || Target > 255)))
            {
                Why = Key + " wants a whole number" + (Key == "mask" ? " from 0 to 255" : "") + ", not '" + Value +
                      "'";
                return;
            }
        }
        else if (Key == "link")
        {
            // Only actors already read are searched, so the link must come after the actor
            // statement. Emitter names do not count.
            if (std::none_of(Out.Actors.begin(), Out.Actors.end(),
                             [&](const FMapActor& A) { return A.Name == Value; }))
            {
                Why = "link names actor '" + Value + "' before it is placed";
                return;
            }
            Element.Link = Value;
        }
        else
        {
            Why = "unknown option '" + Key + "'";
            return;
        }
    }
    Out.Elements.push_back(Element);
}

} // namespace

// Shared by statements whose first word is an actor; Statement serves only the messages. It takes
// that one word and leaves Line just behind it, so the caller can go on with its options, as
// ParseProjectorStatement does.
bool ReadPlacedActorWord(std::istream& Line, const FMapSource& Source, const char* Statement, std::string& Actor,
                         std::string& Why)
{
    if (!(Line >> Actor))
    {
        Why = std::string(Statement) + " needs an actor";
        return false;
    }
    if (std::none_of(Source.Actors.begin(), Source.Actors.end(), [&](const FMapActor& A) { return A.Name == Actor; }))
    {
        Why = std::string(Statement) + " names actor '" + Actor + "' before it is placed";
        return false;
    }
    return true;
}

// Takes the statements from top to bottom, each branch refusing its line by filling Why. Names are
// looked up in what has been read so far, so rooms and actors must precede the statements that
// refer to them. Out is not cleared first, and after a failure it keeps what was read before.
bool ParseMapSource(const std::string& Text, FMapSource& Out, std::string& Error)
{
    const bool Read = tooltext::ForEachSourceStatement(
        Text, Error,
        [&Out](const std::string& Word, std::istringstream& Line, std::string& Why)
        {
            if (Word == "title")
            {
                // Skipping the blanks first and then taking the rest of the line keeps the spaces
                // inside the title.
                std::getline(Line >> std::ws, Out.Title);
            }
            else if (Word == "description")
            {
                std::getline(Line >> std::ws, Out.Description);
                // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0,
                // so the whole text is erased and the empty test below catches it. The length is
                // thus measured without trailing blanks.
                Out.Description.erase(Out.Description.find_last_not_of(" \t\r") + 1);
                if (Out.Description.empty() || Out.Description.size() > MaxMapDescriptionLength)
                    Why = "description needs a text of 1 .. " + std::to_string(MaxMapDescriptionLength) + " characters";
            }
            else if (Word == "gametype")
            {
                if (!(Line >> Out.GameType) || Out.GameType < 0 || Out.GameType > 3)
                    Why = "gametype needs 0 .. 3";
            }
            else if (Word == "mapid")
            {
                // The word after the id is optional, but when present it must begin with the seven
                // characters of "unlock=", which substr(7) skips: unlock=25 hands "25" to
                // ReadUnlock.
                if (!(Line >> Out.MapId) || Out.MapId < 0 || Out.MapId > 0xFFFFFFFFll)
                    Why = "mapid needs 0 .. 4294967295";
                else if (std::string Key; Line >> Key && (Key.rfind("unlock=", 0) != 0 ||
                                                           !ReadUnlock(Key.substr(7), Out.UnlockLevel)))
                    Why = "mapid takes only unlock=<level>";
            }
            else if (Word == "geactivation")
            {
                if (!(Line >> Out.GEActivation) || Out.GEActivation < 0 || Out.GEActivation > 255)
                    Why = "geactivation needs 0 .. 255";
            }
            else if (Word == "room")
            {
                // The corners must differ on each axis, so no room is flat; WriteMapSoundData
                // counts on Min lying below Max when it lays out the walls. Names must be unique
                // because portals and zone names find a room by name.
                FMapRoom Room;
                if (!(Line >> Room.Name) || !ReadFloats(Line, Room.Min) || !ReadFloats(Line, Room.Max))
                    Why = "room needs a name and two corners";
                else if (Room.Min[0] >= Room.Max[0] || Room.Min[1] >= Room.Max[1] || Room.Min[2] >= Room.Max[2])
                    Why = "a room's minimum corner must lie below its maximum";
                else if (RoomIndex(Out, Room.Name) >= 0)
                    Why = "room '" + Room.Name + "' is named twice";
                else if (Out.Rooms.size() >= 250)
                    Why = "too many rooms";
                else
                    Out.Rooms.push_back(Room);
            }
            else if (Word == "portal")
            {
                // Missing words stay empty and match no room, so a short line fails the same test
                // as an unknown name. The portal stores the two positions in Out.Rooms, not the
                // names.
                std::string A;
                std::string B;
                Line >> A >> B;
                const int First = RoomIndex(Out, A);
                const int Second = RoomIndex(Out, B);
                if (First < 0 || Second < 0 || First == Second)
                    Why = "portal needs two different rooms named before it";
                else
                    Out.Portals.emplace_back(First, Second);
            }
            else if (Word == "actor")
            {
                // The solid test waits until ReadOptions is done, since the options may come in
                // any order. Looking at one half size is enough, because box accepts only sizes
                // above 0 on all three axes. The empty branch after ReadOptions stops the chain:
                // Why is already set and the actor must not be added.
                FMapActor Actor;
                if (!(Line >> Actor.ClassPath >> Actor.Name) || !ReadFloats(Line, Actor.Location))
                    Why = "actor needs a class, a name and a location";
                else if (Actor.ClassPath.find('.') == std::string::npos)
                    Why = "an actor's class is written Package.Class";
                else if (!ReadOptions(Line, &Actor, Why))
                    ;
                else if (Actor.Solid && !(Actor.Static && Actor.BoxHalfSize[0] > 0.0f))
                    Why = "a solid actor is a static one with a box";
                else
                    Out.Actors.push_back(Actor);
            }
            else if (Word == "ge")
                ParseElementStatement(Line, Out, Why);
            else if (Word == "light")
            {
                // The parser gets the remaining text as a string of its own. Its result is not
                // looked at here, so a refusal has to arrive through Why.
                std::string Rest;
                std::getline(Line, Rest);
                ParseLightStatement(Rest, Out, Why);
            }
            else if (Word == "projector")
            {
                std::string Rest;
                std::getline(Line, Rest);
                ParseProjectorStatement(Rest, Out, Why);
            }
            else if (Word == "material")
            {
                std::string Rest;
                std::getline(Line, Rest);
                ParseMaterialStatement(Rest, Out, Why);
            }
            else if (Word == "surface")
            {
                std::string Rest;
                std::getline(Line, Rest);
                ParseSurfaceStatement(Rest, Out, Why);
            }
            else if (const FNavStatementParser Parse = NavStatementParser(Word))
            {
                // A word that NavStatementParser does not know yields a null parser, and the chain
                // moves on to the statements below.
                std::string Rest;
                std::getline(Line, Rest);
                Parse(Rest, Out, Why);
            }
            else if (Word == "prop")
            {
                // The assignment is a single word, so a value cannot contain blanks, though it may
                // be empty or hold further '=' signs. An '=' in first place is refused, as it
                // leaves no property name.
                FMapProperty Property;
                std::string Assignment;
                Line >> Property.Actor >> Assignment;
                const size_t Equals = Assignment.find('=');
                // Besides actors and emitters, the level info and the zone actor of each room read
                // so far can be addressed, although no statement places them.
                const bool bNamed = Property.Actor == MapLevelInfoName || IsPlacedName(Out, Property.Actor) ||
                                    std::any_of(Out.Rooms.begin(), Out.Rooms.end(), [&](const FMapRoom& R)
                                                { return MapZoneActorName(R.Name) == Property.Actor; });
                if (Property.Actor.empty() || Equals == std::string::npos || Equals == 0)
                    Why = "prop needs an actor and Property=value";
                else if (!bNamed)
                    Why = "prop names actor '" + Property.Actor + "' before it is placed";
                else
                {
                    Property.Property = Assignment.substr(0, Equals);
                    Property.Value = Assignment.substr(Equals + 1);
                    Out.Properties.push_back(Property);
                }
            }
            else if (Word == "opening")
            {
                // The order of these statements fixes the ids of the doors in the sound data, the
                // first being 1. A name given twice would give one door two ids.
                std::string Name;
                Line >> Name;
                if (std::none_of(Out.Actors.begin(), Out.Actors.end(), [&](const FMapActor& A) { return A.Name == Name; }))
                    Why = "opening names actor '" + Name + "' before it is placed";
                else if (std::find(Out.Openings.begin(), Out.Openings.end(), Name) != Out.Openings.end())
                    Why = "opening '" + Name + "' is named twice";
                else
                    Out.Openings.push_back(Name);
            }
            else if (Word == "emitter")
            {
                // Reading into Extra must fail for the line to be accepted; a fourth word is an
                // error and is not dropped silently.
                FMapEmitter Emitter;
                std::string Extra;
                if (!(Line >> Emitter.Actor >> Emitter.ClassPath >> Emitter.Name) || (Line >> Extra))
                    Why = "emitter needs an actor, a class and a name";
                else if (Emitter.ClassPath.find('.') == std::string::npos)
                    Why = "an emitter's class is written Package.Class";
                else if (std::none_of(Out.Actors.begin(), Out.Actors.end(),
                                      [&](const FMapActor& A) { return A.Name == Emitter.Actor; }))
                    Why = "emitter names actor '" + Emitter.Actor + "' before it is placed";
                else if (IsPlacedName(Out, Emitter.Name) || Emitter.Name == MapLevelInfoName)
                    Why = "emitter '" + Emitter.Name + "' is named twice";
                else
                    Out.Emitters.push_back(Emitter);
            }
            else if (Word == "sound")
            {
                // The statements keep their order, which MapSoundEventIds follows when it fills
                // its list of ids.
                FMapSound Sound;
                std::string Extra;
                if (!(Line >> Sound.Name >> Sound.SoundMap >> Sound.Event) || (Line >> Extra))
                    Why = "sound needs a name, a sound map and an event";
                else if (std::any_of(Out.Sounds.begin(), Out.Sounds.end(),
                                     [&](const FMapSound& S) { return S.Name == Sound.Name; }))
                    Why = "sound '" + Sound.Name + "' is named twice";
                else
                    Out.Sounds.push_back(Sound);
            }
            else
                Why = "unknown statement '" + Word + "'";
        });
    if (!Read)
        return false;
    // Can only be tested after the last statement, since a room may appear anywhere in the text.
    if (Out.Rooms.empty())
    {
        Error = "a map needs at least one room";
        return false;
    }
    return true;
}
