#pragma once
// A map source of rooms as random boxes on a coarse grid of 128 units:
// touching, overlapping or apart, so walls of different rooms share planes
// either way.

#include <algorithm>
#include <random>
#include <string>

inline std::string RandomGridRooms(std::mt19937& Random, int Rooms)
{
    std::uniform_int_distribution<int> Cell(0, 8);
    std::string Text;
    for (int Room = 0; Room < Rooms; ++Room)
    {
        int Min[3], Max[3];
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            const int A = Cell(Random), B = Cell(Random);
            Min[Axis] = 128 * std::min(A, B);
            Max[Axis] = 128 * (std::max(A, B) + 1);
        }
        Text += "room R" + std::to_string(Room) + " " + std::to_string(Min[0]) + " " + std::to_string(Min[1]) + " " +
                std::to_string(Min[2]) + " " + std::to_string(Max[0]) + " " + std::to_string(Max[1]) + " " +
                std::to_string(Max[2]) + "\n";
    }
    return Text;
}
