#pragma once
// Joins the registration row tables several getters hand out into one list
// (made once by its caller and kept for the process).

#include <cstdint>
#include <initializer_list>
#include <vector>

template <class TRow>
std::vector<TRow> JoinRowTables(std::initializer_list<const TRow* (*)(int32_t&)> Getters)
{
    std::vector<TRow> All;
    for (const TRow* (*Get)(int32_t&) : Getters)
    {
        int32_t N = 0;
        const TRow* Part = Get(N);
        All.insert(All.end(), Part, Part + N);
    }
    return All;
}
