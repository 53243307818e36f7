// The map source's lights.

#include "tools/mapbuild/MapLights.h"

#include "core/math/Color.h"
#include "engine/actor/Actor.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace
{
// A number from the whole of Text, within [Low, High].
bool ReadNumber(const std::string& Text, float Low, float High, float& Out)
{
    std::istringstream In(Text);
    float Value = 0.0f;
    char Extra = 0;
    if (!(In >> Value) || (In >> Extra) || !(Value >= Low && Value <= High))
        return false;
    Out = Value;
    return true;
}
} // namespace

bool ParseLightStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    std::istringstream Line(Rest);
    FMapLight Light;
    if (!(Line >> Light.Actor))
    {
        Why = "light needs an actor";
        return false;
    }
    if (std::none_of(Out.Actors.begin(), Out.Actors.end(), [&](const FMapActor& A) { return A.Name == Light.Actor; }))
    {
        Why = "light names actor '" + Light.Actor + "' before it is placed";
        return false;
    }
    std::string Word;
    while (Line >> Word)
    {
        const size_t Equals = Word.find('=');
        const std::string Key = Equals == std::string::npos ? Word : Word.substr(0, Equals);
        const std::string Value = Equals == std::string::npos ? std::string() : Word.substr(Equals + 1);
        float Number = 0.0f;
        if (Key == "kind" && ReadNumber(Value, 0, 6, Number) && Number == float(int(Number)))
            Light.Kind = int(Number);
        else if (Key == "radius" && ReadNumber(Value, 0, 1e6f, Number))
            Light.Radius = Number;
        else if (Key == "brightness" && ReadNumber(Value, 0, 1e6f, Number))
            Light.Brightness = Number;
        else if (Key == "cone" && ReadNumber(Value, 0, 255, Number))
            Light.Cone = Number;
        else if (Key == "color")
        {
            int R = -1, G = -1, B = -1;
            char Tail = 0;
            if (std::sscanf(Value.c_str(), "%d,%d,%d%c", &R, &G, &B, &Tail) != 3 || std::min({R, G, B}) < 0 ||
                std::max({R, G, B}) > 255)
            {
                Why = "a light's color is three bytes r,g,b";
                return false;
            }
            Light.Color = {R, G, B};
        }
        else
        {
            Why = "light: '" + Word + "' is no kind (0 .. 6), radius, brightness, cone (0 .. 255) or color";
            return false;
        }
    }
    Out.Lights.push_back(Light);
    return true;
}

bool ApplyMapLights(const FMapSource& Source, const std::map<std::string, AActor*>& Placements, std::string& Error)
{
    for (const FMapLight& Light : Source.Lights)
    {
        const auto Found = Placements.find(Light.Actor);
        if (Found == Placements.end() || !Found->second)
        {
            Error = "light: actor '" + Light.Actor + "' is not placed";
            return false;
        }
        AActor* Actor = Found->second;
        Actor->msLight.LightType = 1; // a steady light
        Actor->msLight.LightRadius = Light.Radius;
        Actor->msLight.LightMultiplier = Light.Brightness;
        Actor->msLight.LightCone = Light.Cone;
        Actor->msLight.LightColor =
            FColor(uint8_t(Light.Color[0]), uint8_t(Light.Color[1]), uint8_t(Light.Color[2]), 255);
        Actor->LightShape.LightKind = uint8_t(Light.Kind);
        Actor->LightShape.OuterCone = Light.Cone;
    }
    return true;
}
