// The map source's room materials.

#include "tools/mapbuild/MapMaterials.h"

#include "core/math/Color.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Package.h"
#include "render_base/materials/ModernMaterial.h"
#include "tools/mapbuild/ToolText.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace
{
bool ReadFloat(const std::string& Text, float High, float& Out)
{
    std::istringstream In(Text);
    float Value = 0.0f;
    char Extra = 0;
    if (!(In >> Value) || (In >> Extra) || !(Value >= 0.0f && Value <= High))
        return false;
    Out = Value;
    return true;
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
    for (size_t Index = 0; Index < Out.Rooms.size(); ++Index)
        if (Out.Rooms[Index].Name == Room)
            Material.Room = int(Index);
    if (Material.Room < 0)
    {
        Why = "material names room '" + Room + "' before it is made";
        return false;
    }
    if (std::any_of(Out.Materials.begin(), Out.Materials.end(),
                    [&](const FMapMaterial& M) { return M.Room == Material.Room; }))
    {
        Why = "room '" + Room + "' has a material already";
        return false;
    }
    bool HasColor = false;
    std::string Word;
    while (Line >> Word)
    {
        const size_t Equals = Word.find('=');
        const std::string Key = Equals == std::string::npos ? Word : Word.substr(0, Equals);
        const std::string Value = Equals == std::string::npos ? std::string() : Word.substr(Equals + 1);
        if (Key == "color")
        {
            int R = -1, G = -1, B = -1;
            char Tail = 0;
            if (std::sscanf(Value.c_str(), "%d,%d,%d%c", &R, &G, &B, &Tail) != 3 || std::min({R, G, B}) < 0 ||
                std::max({R, G, B}) > 255)
            {
                Why = "a material's color is three bytes r,g,b";
                return false;
            }
            Material.Color = {R, G, B};
            HasColor = true;
        }
        else if (Key == "specular" && ReadFloat(Value, 1e3f, Material.SpecularIntensity))
            continue;
        else if (Key == "power" && ReadFloat(Value, 1e4f, Material.SpecularPower))
            continue;
        else
        {
            Why = "material: '" + Word + "' is no color, specular or power";
            return false;
        }
    }
    if (!HasColor)
    {
        Why = "material needs color=r,g,b";
        return false;
    }
    Out.Materials.push_back(Material);
    return true;
}

std::vector<UObject*> MakeRoomMaterials(const FMapSource& Source, UPackage* Package, std::string& Error)
{
    std::vector<UObject*> Out(Source.Rooms.size(), nullptr);
    for (const FMapMaterial& Made : Source.Materials)
    {
        const std::string Name = Source.Rooms[size_t(Made.Room)].Name + "Walls";
        auto* Material = static_cast<UBasicModernMaterial*>(UObject::CreateAndConstruct(
            UBasicModernMaterial::StaticClass(), Package, FName(*FString(tooltext::Wide(Name).c_str())), OF_Public));
        if (!Material)
        {
            Error = "material of room '" + Source.Rooms[size_t(Made.Room)].Name + "' could not be made";
            return {};
        }
        // One coordinate set (the surface's own), drawn from either side as
        // the room's walls are.
        Material->CoordinateSets.AddItem(FTexCoordSet());
        Material->ModernFlags = 1;
        Material->DiffuseColor =
            FColor(uint8_t(Made.Color[0]), uint8_t(Made.Color[1]), uint8_t(Made.Color[2]), 255);
        Material->SpecularIntensity = Made.SpecularIntensity;
        Material->SpecularPower = Made.SpecularPower;
        Out[size_t(Made.Room)] = Material;
    }
    return Out;
}
