#pragma once
// The readable menu source the menu compiler reads: one statement a line,
// '#' starts a comment. Statements apply to the model or page above them.
//
//   model <name> [mode=<n>]                  a menu model (mode 0 scene, 1 overlay, 2 flat)
//   slot <id> [kind=<n>] [layout=<n>] [focus=<n>] [events=<id,id,...>]
//                                            a slot definition of the model
//   group <name>                             a page group (its object is <package>_<name>)
//   page <name> <model> [at=<x,y,z>] [yaw=<n>] [suspends=<0|1>]
//                                            a page of the group; suspends=1: the
//                                            game's cameras hold still while it is
//                                            the current page of active menus
//   item <slot> [kind=<n>] [id=<n>] [role=<n>] [list=<n>] [at=<x,y,z>]
//                                            an item of the page; list=<n> makes
//                                            it the template of a list whose rows
//                                            the front end fills from list id n
//   command <event> <verb>                   the page's command for an event, a verb
//                                            of: open <page> | back | group <group>
//                                            <page> | error <code> | enter |
//                                            refresh (fills the owner page's lists
//                                            again, or rebuilds the owner item) |
//                                            action <code> [kind=<n>] [target=<n>]
//                                            (runs menu action <code> with a request
//                                            of that kind and first parameter;
//                                            target -1 names the owner itself)
//   on <event> <verb>                        the last item's command for an event
//                                            (the verbs of command)
//   when <variable> <arg> <value> [not] [enough]
//                                            a condition of the last item: the menu
//                                            variable asked with arg answers value
//                                            (not: does not; enough: holding it
//                                            makes the item available); the item's
//                                            slot then asks its items' conditions
//   neighbour <page>                         a page reachable by a direction key
//   focus <slot> <item>                      the page's default focus
//   show <element>                           a flat element of the page (three at most)
//
// Flat elements and their font come before the groups:
//   font <name> [cell=<w,h>] [glyphs=<file>] a font of glyph cells for the
//                                            characters 32 to 126 (cells of a
//                                            power-of-two size), drawn from a
//                                            glyph table or else outlined
//   text <name> id=<n> [arg=<n>] zone=<w,h,x,y> [align=<v,h>]
//                                            a text element showing text id n of
//                                            the menu text provider, in a zone
//                                            given as screen fractions
//   legend <name> zone=<w,h,x,y> rows=<id,id,...>
//                                            a legend whose rows show those text ids
//   picture <name> zone=<w,h,x,y> image=<file> [size=<w,h>]
//                                            a picture drawn from glyph 00 of a
//                                            glyph table, sized in screen fractions

#include "tools/menubuild/GlyphTable.h"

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

struct FMenuSourceCommand
{
    int Event = 0;
    std::string Verb; // open, back, group, error, enter, refresh, action
    std::string Target;
    std::string Second;
    int Code = 0;           // the error page's key or the action's code
    int RequestKind = 157;  // an action's request kind
    int RequestTarget = 0;  // an action's first parameter; -1 the owner
};

struct FMenuSourceCondition
{
    int Variable = 0;
    int Arg = 0;
    int Value = 0;
    int Negate = 0;
    int Sufficient = 0;
};

struct FMenuSourceItem
{
    int Slot = 0;
    int Kind = 8;
    int Id = 0;
    int Role = 0;
    std::array<float, 3> Location{};
    std::vector<FMenuSourceCommand> Commands;
    std::vector<FMenuSourceCondition> Conditions;
};

struct FMenuSourceFont
{
    std::string Name;
    int CellWidth = 8;
    int CellHeight = 16;
    // The glyph table's file as the source names it (relative to the
    // source's folder) and its glyphs once read; without one the printable
    // characters are outlined cells.
    std::string GlyphFile;
    FGlyphTable Glyphs;
};

// A flat element: a text, a legend or a picture.
struct FMenuSourceElement
{
    std::string Name;
    bool Legend = false;
    bool Picture = false;
    // A picture's image: its file as the source names it (a glyph table
    // whose glyph 00 is the image) and the image once read; its size as
    // fractions of the screen's width and height.
    std::string ImageFile;
    FGlyphTable Image;
    std::array<float, 2> PictureSize{0.1f, 0.1f};
    int TextId = 0;
    int TextArg = -1;
    std::array<float, 4> Zone{0.5f, 0.5f, 0.25f, 0.25f}; // size then offset, screen fractions
    int Vertical = 1;
    int Horizontal = 1;
    std::vector<int> Rows; // a legend's text ids
};

struct FMenuSourcePage
{
    std::string Name;
    std::string Model;
    std::string Group;
    std::array<float, 3> Location{};
    int Yaw = 0;
    int SuspendsGameView = 0;
    std::vector<FMenuSourceItem> Items;
    std::vector<FMenuSourceCommand> Commands;
    std::vector<std::string> Neighbours;
    int FocusSlot = -1;
    int FocusItem = -1;
    std::vector<std::string> Elements;
};

struct FMenuSource
{
    std::vector<FMenuSourceModel> Models;
    std::vector<FMenuSourceFont> Fonts;
    std::vector<FMenuSourceElement> Elements;
    std::vector<std::string> Groups;
    std::vector<FMenuSourcePage> Pages;
};

// Reads a source text; false with Error ("line N: why") on the first fault.
bool ParseMenuSource(const std::string& Text, FMenuSource& Out, std::string& Error);
// Reads the glyph tables the fonts and pictures name, from files relative
// to Folder; false with Error on a file that cannot be read or parsed, or a
// picture's table without glyph 00.
bool LoadSourceTables(FMenuSource& Source, const std::string& Folder, std::string& Error);
