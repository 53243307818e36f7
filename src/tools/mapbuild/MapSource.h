#pragma once
// The readable map source the map compiler reads: one statement a line,
// '#' starts a comment.
//
//   title <text>                       the level's title
//   gametype <n>                       the default game type (0 .. 3)
//   geactivation <n>                   the level's geometry activation mask
//   mapid <n> [unlock=<level>]         the map's number in the game's list of
//                                      maps and the progression level that offers it
//   description <text>                 what the map list says of the map (the
//                                      description package, MapDescriptions.h)
//   room <name> <min x y z> <max x y z>   an empty box of space: a zone
//   portal <room> <room>               the two rooms meet through a doorway
//   actor <Package.Class> <name> <x y z> [yaw=<n>] [team=<n>] [tag=<name>] [box=<half size>[,<y>,<z>]] [static]
//                                      [replicated] [kept]: kept, a moving actor a
//                                      client keeps from the map (not sent to it)
//                                      box: the actor shows a box static mesh
//                                      with a box collision shape of those half sizes
//                                      [solid]: a static actor with a box that the
//                                      level's line checks meet by that box (sight
//                                      lines, shots and moving pawns stop at it)
//                                      [mesh=<figure>]: the actor shows the skeletal
//                                      mesh the mesh compiler makes of the figure's
//                                      source (data-src/meshes/<figure>.txt), kept
//                                      in the map package
//                                      [receives]: projectors throw their images on it
//   projector <actor> [flags=] [fov=] [trace=] [blend=] [tag=] [image=] [color=]
//                                      what a placed projector throws (MapProjectors.h)
//   ge <kind> <x y z> <x y z> [mask=<n>] [p3=<x y z>] [flags=<n>] [aux=<n>] [link=<actor>]
//                                      a geometry element (pole, fence,
//                                      handoverhand, ledge, ladder, pipe, zipline):
//                                      its segment; p3 its reference point (the side
//                                      a ledge faces, the way a ladder or pipe faces;
//                                      the second point when not given); flags its
//                                      flag bits, aux its auxiliary word, link an
//                                      actor placed before it that it follows
//   material <room> color=<r>,<g>,<b> [specular=<i>] [power=<p>]
//                                      what the room's walls are drawn with
//                                      (MapMaterials.h)
//   surface <name> color=<r>,<g>,<b> [opacity=<o>] [specular=<i>] [power=<p>]
//                                      a material of the map package that prop
//                                      statements name (Material'<Map>.<name>');
//                                      translucent when it has an opacity
//                                      (MapMaterials.h)
//   light <actor> [kind=..] [radius=..] [brightness=..] [cone=..] [color=r,g,b]
//                                      what a light actor placed before it
//                                      gives off (MapLights.h)
//   patrol <x y z> [tag=<name>]       a patrol point of the mercenaries on the
//                                      navigation mesh (MapNavMesh.h)
//   due <x y z> [period=..] [weight=..] [radius=..]
//                                      a spot the mercenaries visit again once its
//                                      period has passed (MapNavMesh.h)
//   frag <x y z> [speed=<units/s>]     a spot to throw grenades from, and how fast
//                                      they leave the hand there (MapNavMesh.h)
//   prop <actor> <Property>=<value>    a property of an actor named before it, set
//                                      through the property's text import (the
//                                      class declares the property); the actor
//                                      LevelInfo0 is the level's own info (its
//                                      posture cylinders, spawn heights); a room's
//                                      zone actor is zone_<room> (its ambience)
//   opening <actor>                    the actor (a door placed before it) opens
//                                      and closes the doorway it stands in: the
//                                      doorway is a dynamic opening of the sound
//                                      zone of the first of its rooms
//   emitter <actor> <Package.Class> <name>
//                                      a particle emitter of the class, kept in the
//                                      map package, joins the list of an emitter
//                                      actor placed before it; prop statements
//                                      name it like an actor to set its settings
//   sound <name> <sound map> <event>   a sound object of the map package that
//                                      plays the event of the sound project's map
//                                      (an ambient sound actor's or a zone's sound:
//                                      Sound'<Map>.<name>')

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// The name a prop statement gives the level info, which every map has.
inline constexpr const char* MapLevelInfoName = "LevelInfo0";
// The longest description a map list row is given.
inline constexpr size_t MaxMapDescriptionLength = 255;

struct FMapRoom
{
    std::string Name;
    std::array<float, 3> Min{};
    std::array<float, 3> Max{};
};

struct FMapActor
{
    std::string ClassPath;
    std::string Name;
    std::array<float, 3> Location{};
    int Yaw = 0;
    int Team = 0;
    std::string Tag;
    bool Static = false;
    std::array<float, 3> BoxHalfSize{}; // all 0: no box mesh
    std::string MeshName;               // empty: no skeletal mesh
    // The server sends its place to clients, which keep their own copy of it
    // from the map (a movable crate whose body the server simulates).
    bool Replicated = false;
    // A client keeps its own copy from the map, as it keeps the static
    // actors, though the actor moves (the surround ambience that follows
    // the local player).
    bool Kept = false;
    // The level's line checks meet the box (a crate or a shelf that hides
    // what stands behind it); without it only the physics scene knows it.
    bool Solid = false;
    // Projectors reaching it throw their images on it.
    bool ReceivesProjectors = false;
};

struct FMapElement
{
    int Kind = 0;
    std::array<float, 3> Point1{};
    std::array<float, 3> Point2{};
    std::array<float, 3> Point3{}; // the reference point (Point2 unless p3= gives one)
    int Mask = 0;
    int Flags = 0;
    int Aux = 0;
    std::string Link; // the name of a placed actor, or empty
};

struct FMapProperty
{
    std::string Actor;
    std::string Property;
    std::string Value;
};

// A particle emitter of an emitter actor.
struct FMapEmitter
{
    std::string Actor;
    std::string ClassPath;
    std::string Name;
};

struct FMapSound
{
    std::string Name;
    std::string SoundMap;
    std::string Event;
};

struct FMapLight
{
    std::string Actor;
    int Kind = 0;
    float Radius = 0.0f;
    float Brightness = 1.0f;
    float Cone = 0.0f;
    std::array<int, 3> Color{255, 255, 255};
};

struct FMapProjector
{
    std::string Actor;
    uint32_t Flags = 0;
    int Fov = 0;
    int TraceDistance = 1000;
    int BlendKind = 0;
    std::string Tag;
    int ImageSize = 64;
    std::array<int, 3> Color{255, 255, 255};
};

struct FMapMaterial
{
    int Room = 0;     // room index (a room's material)
    std::string Name; // the object's name (a named surface)
    float Opacity = -1.0f; // a translucent surface's opacity (0 .. 1); below 0: opaque
    std::array<int, 3> Color{255, 255, 255};
    float SpecularIntensity = 0.0f;
    float SpecularPower = 0.0f;
};

struct FMapPatrolPoint
{
    std::array<float, 3> Location{};
    std::string Tag;
};

// A spot the mercenaries visit again once its period has passed since the
// last visit (the due statement).
struct FMapDueSpot
{
    std::array<float, 3> Location{};
    float Period = 30.0f; // seconds
    float Weight = 1.0f;  // [0, 1]
    float Radius = 150.0f; // a mercenary this near counts as visiting
};

// A spot the mercenaries throw grenades from (the frag statement).
struct FMapFragSpot
{
    std::array<float, 3> Location{};
    int32_t Speed = 0; // units a second a grenade thrown from here leaves with
};

// A spot the mercenaries hold while enemies are about (the contested
// statement): due again once its period has passed since the last visit,
// the alternative period for the bodies that ask for it.
struct FMapContestedSpot
{
    std::array<float, 3> Location{};
    float Weight = 1.0f;      // [0, 1]
    float Period = 30.0f;     // whole seconds
    float AltPeriod = 30.0f;  // whole seconds
};

// A spot the mercenaries keep watch from (the window statement): reached, it
// holds a mercenary there for its hold time; due again after its period.
struct FMapWindowSpot
{
    std::array<float, 3> Location{};
    float Weight = 1.0f;  // [0, 1]
    float Period = 30.0f; // seconds
    float Hold = 10.0f;   // whole seconds
};

// A stretch of floor the mercenaries would rather not stand on (the costly
// statement): the floor cells whose centres lie in the rectangle.
struct FMapCostlyGround
{
    std::array<float, 2> Min{};
    std::array<float, 2> Max{};
};

struct FMapSource
{
    std::string Title;
    int GameType = 0;
    int GEActivation = 0;
    // The map's number in the game's list of maps and the progression level
    // that offers it (no description without a number), and what the list
    // says of it.
    int64_t MapId = -1;
    int UnlockLevel = 0;
    std::string Description;
    std::vector<FMapRoom> Rooms;
    std::vector<std::pair<int, int>> Portals; // room indices
    std::vector<FMapActor> Actors;
    std::vector<FMapElement> Elements;
    std::vector<FMapProperty> Properties;
    std::vector<FMapLight> Lights;
    std::vector<FMapProjector> Projectors;
    std::vector<FMapMaterial> Materials;
    std::vector<FMapMaterial> Surfaces;
    std::vector<FMapPatrolPoint> PatrolPoints;
    std::vector<FMapDueSpot> DueSpots;
    std::vector<FMapFragSpot> FragSpots;
    std::vector<FMapContestedSpot> ContestedSpots;
    std::vector<FMapWindowSpot> WindowSpots;
    std::vector<FMapCostlyGround> CostlyGround;
    std::vector<FMapSound> Sounds;
    std::vector<FMapEmitter> Emitters;
    std::vector<std::string> Openings; // actor names
    // Where the figures that actors name with mesh= are read from.
    std::string MeshFolder;
    // The sound project source whose events the sound statements name.
    std::string SoundProjectFile;
};

// The name a prop statement gives a room's zone actor.
inline std::string MapZoneActorName(const std::string& Room)
{
    return "zone_" + Room;
}

// The first word of a statement about a placed actor (Statement names the
// statement in the messages): false with Why when it is missing or names no
// actor placed so far.
bool ReadPlacedActorWord(std::istream& Line, const FMapSource& Source, const char* Statement, std::string& Actor,
                         std::string& Why);

// Reads a source text; false with Error ("line N: why") on the first fault.
bool ParseMapSource(const std::string& Text, FMapSource& Out, std::string& Error);
