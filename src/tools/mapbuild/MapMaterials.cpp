// The map source's room materials.

#include "tools/mapbuild/MapMaterials.h"

#include "core/math/Color.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Package.h"
#include "render_base/materials/ModernMaterial.h"
#include "tools/mapbuild/ToolText.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

namespace
{
// Turns the map source's material and surface statements into basic modern materials in two
// passes. Parsing checks each line against what Out already holds and appends one record only when
// the whole line is good, so a refused statement leaves the lists as they were. Later the make
// functions build an object from each record: a room's record refers to its room by index and
// takes its object name from it, while a surface carries its own name. Both statements share one
// settings reader and one material maker, and differ in whether opacity may be given.
bool ReadFloat(const std::string& Text, float High, float& Out)
{
    return tooltext::ReadNumberIn(Text, 0.0f, High, Out);
}

// The settings after a material's name: color=r,g,b (required),
// specular=, power= and, where allowed, opacity=.
bool ParseMaterialSettings(std::istringstream& Line, bool AllowOpacity, const std::string& Statement,
                           FMapMaterial& Material, std::string& Why)
{
    bool HasColor = false;
    std::string Word;
    // Settings may come in any order, and a repeated key overwrites the earlier value. Material is
    // written as the words are read, so after a refusal it may be half filled; both callers pass a
    // local record and drop it then.
    while (Line >> Word)
    {
        std::string Key;
        std::string Value;
        tooltext::SplitSetting(Word, Key, Value);
        if (Key == "color")
        {
            if (!tooltext::ReadByteColor(Value, Material.Color))
            {
                Why = "a " + Statement + "'s color is three bytes r,g,b";
                return false;
            }
            HasColor = true;
        }
        else if (Key == "specular" && ReadFloat(Value, 1e3f, Material.SpecularIntensity))
            continue;
        else if (Key == "power" && ReadFloat(Value, 1e4f, Material.SpecularPower))
            continue;
        else if (AllowOpacity && Key == "opacity" && ReadFloat(Value, 1.0f, Material.Opacity))
            continue;
        else
        {
            // A known key with a bad value lands here too, because its condition fails along with
            // the read. So opacity=0.5 on a material statement and opacity=2 on a surface
            // statement are both refused by this message.
            Why = Statement + ": '" + Word + "' is no color, specular" + (AllowOpacity ? ", power or opacity" : " or power");
            return false;
        }
    }
    if (!HasColor)
    {
        Why = Statement + " needs color=r,g,b";
        return false;
    }
    return true;
}

// A basic modern material (translucent with an opacity) of the settings.
UBasicModernMaterial* MakeMaterial(const FMapMaterial& Made, const std::string& Name, UPackage* Package)
{
    // An opacity of 0 still picks the translucent class; only a negative value, which the settings
    // reader does not accept from the text, picks the opaque one.
    UClass* Class = Made.Opacity >= 0.0f ? UTranspBasicModernMaterial::StaticClass() : UBasicModernMaterial::StaticClass();
    auto* Material = static_cast<UBasicModernMaterial*>(
        UObject::CreateAndConstruct(Class, Package, FName(*FString(tooltext::Wide(Name).c_str())), OF_Public));
    if (!Material)
        return nullptr;
    // One coordinate set (the surface's own), drawn from either side.
    Material->CoordinateSets.AddItem(FTexCoordSet());
    Material->ModernFlags = 1;
    Material->DiffuseColor = FColor(uint8_t(Made.Color[0]), uint8_t(Made.Color[1]), uint8_t(Made.Color[2]), 255);
    Material->SpecularIntensity = Made.SpecularIntensity;
    Material->SpecularPower = Made.SpecularPower;
    // The cast gives null for the opaque class, which has no Opacity to set.
    if (auto* Translucent = Cast<UTranspBasicModernMaterial>(Material))
        Translucent->Opacity = Made.Opacity;
    return Material;
}

// A room "Hall" gives "HallWalls". MakeNamedSurfaces reserves the same names by adding the same
// suffix itself, so the two must change together.
std::string RoomMaterialName(const FMapSource& Source, const FMapMaterial& Made)
{
    return Source.Rooms[size_t(Made.Room)].Name + "Walls";
}
} // namespace

bool ParseMaterialStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    std::istringstream Line(Rest);
    std::string Room;
    if (!(Line >> Room))
    {
        Why = "material needs a room";
        return false;
    }
    FMapMaterial Material;
    Material.Room = -1;
    // Only rooms already read are found, so the order of statements in the source matters. The
    // index stays valid as long as rooms are only appended to the list.
    for (size_t Index = 0; Index < Out.Rooms.size(); ++Index)
        if (Out.Rooms[Index].Name == Room)
            Material.Room = int(Index);
    if (Material.Room < 0)
    {
        Why = "material names room '" + Room + "' before it is made";
        return false;
    }
    // One material a room keeps the derived object names apart and leaves one entry to fill in
    // MakeRoomMaterials.
    if (std::any_of(Out.Materials.begin(), Out.Materials.end(),
                    [&](const FMapMaterial& M) { return M.Room == Material.Room; }))
    {
        Why = "room '" + Room + "' has a material already";
        return false;
    }
    if (!ParseMaterialSettings(Line, false, "material", Material, Why))
        return false;
    Out.Materials.push_back(Material);
    return true;
}

bool ParseSurfaceStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    std::istringstream Line(Rest);
    FMapMaterial Surface;
    if (!(Line >> Surface.Name))
    {
        Why = "surface needs a name";
        return false;
    }
    // The name becomes the object's name unchanged, so it is checked here, before anything is
    // made.
    if (Surface.Name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
            std::string::npos ||
        Surface.Name.size() > 63)
    {
        Why = "surface: '" + Surface.Name + "' is no object name (letters, digits and '_', at most 63)";
        return false;
    }
    if (std::any_of(Out.Surfaces.begin(), Out.Surfaces.end(),
                    [&](const FMapMaterial& M) { return M.Name == Surface.Name; }))
    {
        Why = "surface '" + Surface.Name + "' is named twice";
        return false;
    }
    if (!ParseMaterialSettings(Line, true, "surface", Surface, Why))
        return false;
    Out.Surfaces.push_back(Surface);
    return true;
}

std::vector<UObject*> MakeRoomMaterials(const FMapSource& Source, UPackage* Package, std::string& Error)
{
    std::vector<UObject*> Out(Source.Rooms.size(), nullptr);
    for (const FMapMaterial& Made : Source.Materials)
    {
        UObject* Material = MakeMaterial(Made, RoomMaterialName(Source, Made), Package);
        if (!Material)
        {
            Error = "material of room '" + Source.Rooms[size_t(Made.Room)].Name + "' could not be made";
            // A source without rooms gives an empty list as well, so it is Error that marks the
            // failure.
            return {};
        }
        Out[size_t(Made.Room)] = Material;
    }
    return Out;
}

bool MakeNamedSurfaces(const FMapSource& Source, UPackage* Package, std::string& Error)
{
    // The other objects the writer names in the package: a surface must not
    // take one over.
    std::set<std::string> Taken = {"MyLevel", "Model", "MapDescription"};
    // Every room's wall name is reserved, even when the room has no material statement.
    for (const FMapRoom& Room : Source.Rooms)
        Taken.insert(Room.Name + "Walls");
    for (const FMapActor& Actor : Source.Actors)
        Taken.insert(Actor.Name);
    for (const FMapEmitter& Emitter : Source.Emitters)
        Taken.insert(Emitter.Name);
    for (const FMapSound& Sound : Source.Sounds)
        Taken.insert(Sound.Name);
    for (const FMapMaterial& Made : Source.Surfaces)
    {
        if (Taken.count(Made.Name))
        {
            Error = "surface '" + Made.Name + "' takes the name of another object of the map";
            return false;
        }
        // The pointer is not kept: actors' properties reach the surface by its name in the
        // package.
        if (!MakeMaterial(Made, Made.Name, Package))
        {
            Error = "surface '" + Made.Name + "' could not be made";
            return false;
        }
    }
    return true;
}
