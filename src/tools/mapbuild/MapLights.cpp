// The map source's lights.

#include "tools/mapbuild/MapLights.h"

#include "core/math/Color.h"
#include "engine/actor/Actor.h"
#include "tools/mapbuild/ToolText.h"

#include <algorithm>
#include <sstream>

using tooltext::ReadNumberIn;

// The light is gathered in a local and added only at the end, so a faulty statement adds none.
// Settings may come in any order, a repeated one takes its last value, and one left out keeps the
// default of FMapLight.
bool ParseLightStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    std::istringstream Line(Rest);
    FMapLight Light;
    if (!ReadPlacedActorWord(Line, Out, "light", Light.Actor, Why))
        return false;
    std::string Word;
    while (Line >> Word)
    {
        std::string Key;
        std::string Value;
        tooltext::SplitSetting(Word, Key, Value);
        float Number = 0.0f;
        // The range test runs before the cast, and the comparison refuses fractions: 2.5 becomes 2
        // and no longer matches. A known key with a bad value fails its condition and falls
        // through to the last branch, which names the word.
        if (Key == "kind" && ReadNumberIn(Value, 0, 6, Number) && Number == float(int(Number)))
            Light.Kind = int(Number);
        else if (Key == "radius" && ReadNumberIn(Value, 0, 1e6f, Number))
            Light.Radius = Number;
        else if (Key == "brightness" && ReadNumberIn(Value, 0, 1e6f, Number))
            Light.Brightness = Number;
        else if (Key == "cone" && ReadNumberIn(Value, 0, 255, Number))
            Light.Cone = Number;
        else if (Key == "color")
        {
            if (!tooltext::ReadByteColor(Value, Light.Color))
            {
                Why = "a light's color is three bytes r,g,b";
                return false;
            }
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

// Lights find their actors by name, so the placements must be filled first. A missing actor stops
// the loop, and lights applied before it stay set. Two lights on one actor leave the later one's
// values.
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
        // The cone goes into both light records of the actor; a change to one has to be made to
        // the other to keep them equal.
        Actor->LightShape.OuterCone = Light.Cone;
    }
    return true;
}
