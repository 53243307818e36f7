#pragma once
// The readable menu source the menu compiler reads: one statement a line,
// '#' starts a comment. Statements apply to the model or page above them.
//
//   model <name> [mode=<n>]                  a menu model (mode 0 scene, 1 overlay, 2 flat)
//   slot <id> [kind=<n>] [layout=<n>] [focus=<n>] [events=<id,id,...>]
//                                            a slot definition of the model
//   group <name>                             a page group (its object is <package>_<name>)
//   page <name> <model> [at=<x,y,z>] [yaw=<n>]   a page of the group
//   item <slot> [kind=<n>] [id=<n>] [role=<n>] [at=<x,y,z>]   an item of the page
//   command <event> open <page> | back | group <group> <page> | error <code> | enter
//                                            the page's command for an event
//   neighbour <page>                         a page reachable by a direction key
//   focus <slot> <item>                      the page's default focus

#include <array>
#include <string>
#include <vector>

struct FMenuSourceSlot
{
    int Id = 0;
    int Kind = 8;
    int Layout = 2;
    int Focus = 0;
    std::vector<int> Events;
    int Rows = -1;         // rows shown by a scrolling list; -1 all
    float Spacing = 48.0f; // line length, ring radius or list length
};

struct FMenuSourceModel
{
    std::string Name;
    int Mode = 0;
    std::vector<FMenuSourceSlot> Slots;
};

struct FMenuSourceItem
{
    int Slot = 0;
    int Kind = 8;
    int Id = 0;
    int Role = 0;
    std::array<float, 3> Location{};
};

struct FMenuSourceCommand
{
    int Event = 0;
    std::string Verb; // open, back, group, error, enter
    std::string Target;
    std::string Second;
    int Code = 0;
};

struct FMenuSourcePage
{
    std::string Name;
    std::string Model;
    std::string Group;
    std::array<float, 3> Location{};
    int Yaw = 0;
    std::vector<FMenuSourceItem> Items;
    std::vector<FMenuSourceCommand> Commands;
    std::vector<std::string> Neighbours;
    int FocusSlot = -1;
    int FocusItem = -1;
};

struct FMenuSource
{
    std::vector<FMenuSourceModel> Models;
    std::vector<std::string> Groups;
    std::vector<FMenuSourcePage> Pages;
};

// Reads a source text; false with Error ("line N: why") on the first fault.
bool ParseMenuSource(const std::string& Text, FMenuSource& Out, std::string& Error);
