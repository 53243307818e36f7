// The orders the AI's mercenaries publish, as the program logs them (one
// line per order).

#pragma once

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

struct FLoggedAIOrder
{
    std::string Who;
    int Serial, Mode, GoalX, GoalY, Triangles, Points;
    // The network nodes whose candidates were selected: movement mode,
    // action, destination, gaze (-1: none).
    int Nodes[4];
};

inline std::vector<FLoggedAIOrder> LoggedAIOrders(const std::string& Text)
{
    std::vector<FLoggedAIOrder> Found;
    const std::regex Pattern("AI: (merc_[a-z]+_AI) order ([0-9]+) mode ([0-9]+) goal \\((-?[0-9]+),(-?[0-9]+),"
                             "(-?[0-9]+)\\) path ([0-9]+) triangles ([0-9]+) points nodes "
                             "(-?[0-9]+) (-?[0-9]+) (-?[0-9]+) (-?[0-9]+)");
    for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
        Found.push_back({(*It)[1].str(), std::stoi((*It)[2].str()), std::stoi((*It)[3].str()),
                         std::stoi((*It)[4].str()), std::stoi((*It)[5].str()), std::stoi((*It)[7].str()),
                         std::stoi((*It)[8].str()),
                         {std::stoi((*It)[9].str()), std::stoi((*It)[10].str()), std::stoi((*It)[11].str()),
                          std::stoi((*It)[12].str())}});
    return Found;
}

// Whether the mercenaries took turns: neither ran ahead of the other by more
// than two orders, and each one's orders followed one another. Why not, or
// empty.
inline std::string CheckAIOrdersInTurn(const std::vector<FLoggedAIOrder>& Orders, const std::string& First,
                                       const std::string& Second)
{
    std::map<std::string, int> Count, LastSerial;
    for (const FLoggedAIOrder& Order : Orders)
    {
        ++Count[Order.Who];
        if (std::abs(Count[First] - Count[Second]) > 2)
            return Order.Who + " ran ahead at its order " + std::to_string(Order.Serial);
        if (Order.Serial != LastSerial[Order.Who] + 1)
            return Order.Who + " skipped from order " + std::to_string(LastSerial[Order.Who]) + " to " +
                   std::to_string(Order.Serial);
        LastSerial[Order.Who] = Order.Serial;
    }
    return {};
}
