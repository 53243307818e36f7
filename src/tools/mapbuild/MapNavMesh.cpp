// The map's navigation mesh from its rooms, portals and patrol points.

#include "tools/mapbuild/MapNavMesh.h"

#include "ai/controller/AIController.h"
#include "ai/nav/NavCellGrid.h"
#include "ai/nav/NavMesh.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "engine/level/Level.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

namespace
{
// Costly ground takes one of the bits that give a triangle cost level 1.
constexpr int32_t CostlyGroundFlag = NAVTRI_Level1 & 0x08;

// The room whose floor holds (X, Y) (the first in source order), or -1.
int RoomUnder(const FMapSource& Source, float X, float Y)
{
    // The comparisons are strict, so a point exactly on a room's edge is not in that room: with X
    // from 0 to 128, 127 is inside and 128 is not. Where rooms overlap the earlier one wins, and
    // the cells, the point checks and the frag regions below all rely on getting the same answer
    // here.
    for (size_t Index = 0; Index < Source.Rooms.size(); ++Index)
    {
        const FMapRoom& Room = Source.Rooms[Index];
        if (X > Room.Min[0] && X < Room.Max[0] && Y > Room.Min[1] && Y < Room.Max[1])
            return int(Index);
    }
    return -1;
}

// A new level point of List at the source's point, labelled "<Label> <n>";
// null with Error when the point lies over no room's floor.
template <class TPoint>
TPoint* PlaceOnFloor(const FMapSource& Source, const std::array<float, 3>& At, TArray<TPoint>& List, const char* What,
                     const char16_t* Label, size_t Index, std::string& Error)
{
    // Only X and Y are tested. The height is taken as written, so a point above or below the floor
    // still passes.
    if (RoomUnder(Source, At[0], At[1]) < 0)
    {
        Error = std::string(What) + " " + std::to_string(Index + 1) + " lies over no room's floor";
        return nullptr;
    }
    // The reference, and the pointer returned from it, lead into the list's own storage, so they
    // are good only until the next Add to List. The callers finish with one point before placing
    // the next.
    TPoint& Point = List[List.Add()];
    Point.Location = FVector(At[0], At[1], At[2]);
    Point.Label = FString::FromFormat(u"%s %i", Label, int32_t(Index + 1));
    return &Point;
}

// Places every point of Points on List in order, Fill setting the level
// point's words from the source's; false with Error at the first point over
// no floor.
template <class TSource, class TPoint, class TFill>
bool PlaceAll(const FMapSource& Source, const std::vector<TSource>& Points, TArray<TPoint>& List, const char* What,
              const char16_t* Label, TFill Fill, std::string& Error)
{
    // Index counts from 0 but labels and errors from 1, so the third patrol point is "patrol 3" in
    // both.
    for (size_t Index = 0; Index < Points.size(); ++Index)
    {
        TPoint* Point = PlaceOnFloor(Source, Points[Index].Location, List, What, Label, Index, Error);
        if (!Point)
            return false;
        Fill(Points[Index], *Point);
    }
    return true;
}

// The statement's point x y z (finite numbers); false with Why.
bool ReadPoint(std::istringstream& Line, std::array<float, 3>& Point, const char* Statement, std::string& Why)
{
    for (float& Component : Point)
        if (!(Line >> Component) || !std::isfinite(Component))
        {
            Why = std::string(Statement) + " needs a point x y z";
            return false;
        }
    return true;
}
} // namespace

bool ParsePatrolStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    std::istringstream Line(Rest);
    FMapPatrolPoint Point;
    if (!ReadPoint(Line, Point.Location, "patrol", Why))
        return false;
    for (std::string Word; Line >> Word;)
    {
        // The size test refuses a bare "tag=", which then falls to the unknown option message. A
        // second tag replaces the first.
        if (Word.rfind("tag=", 0) == 0 && Word.size() > 4)
            Point.Tag = Word.substr(4);
        else
        {
            Why = "unknown patrol option '" + Word + "'";
            return false;
        }
    }
    Out.PatrolPoints.push_back(Point);
    return true;
}

namespace
{
// One option of a point statement: its key, where its number goes, the
// range it must lie in and whether it must be whole.
struct FPointOption
{
    const char* Key;
    // Leads into the object being parsed, which must outlive the reading of the options.
    float* Value;
    float Min;
    float Max; // infinity: no upper limit
    // Left out of the braces, it stays false and fractions are accepted.
    bool Whole = false;
};

// Words the range for the error message: the frag speed gives "a whole number in [0, 100000]", and
// a period without upper limit "a number >= 0".
std::string RangeText(const FPointOption& Option)
{
    std::ostringstream Text;
    Text << (Option.Whole ? "a whole number" : "a number");
    if (std::isfinite(Option.Max))
        Text << " in [" << Option.Min << ", " << Option.Max << "]";
    else
        Text << " >= " << Option.Min;
    return Text.str();
}

// Reads the statement's key=value options into their fields; false with Why
// for an unknown key or a value that is not a finite number in its range.
bool ReadPointOptions(std::istringstream& Line, const char* Statement, const std::vector<FPointOption>& Options,
                      std::string& Why)
{
    for (std::string Word; Line >> Word;)
    {
        const size_t Equals = Word.find('=');
        // A word without '=' gets an empty key, which matches no option and is refused as unknown.
        // Past that check Equals is therefore a real position, and the value can be cut out after
        // it.
        const std::string Key = Word.substr(0, Equals == std::string::npos ? 0 : Equals);
        const FPointOption* Option = nullptr;
        for (const FPointOption& Candidate : Options)
            if (Key == Candidate.Key)
                Option = &Candidate;
        if (!Option)
        {
            Why = std::string("unknown ") + Statement + " option '" + Word + "'";
            return false;
        }
        const std::string Value = Word.substr(Equals + 1);
        char* End = nullptr;
        const float Number = std::strtof(Value.c_str(), &End);
        // The whole value must be a number: "5x" stops the conversion at the x and is refused. The
        // finite test is needed besides the range, since "inf" would pass an infinite Max and
        // "nan" makes every range comparison false.
        if (Value.empty() || *End != '\0' || !std::isfinite(Number) || Number < Option->Min || Number > Option->Max ||
            (Option->Whole && Number != std::floor(Number)))
        {
            Why = std::string(Statement) + " option '" + Word + "' needs " + RangeText(*Option);
            return false;
        }
        *Option->Value = Number;
    }
    return true;
}

// Lets an option go without an upper limit; RangeText recognises it by its not being finite.
constexpr float NoLimit = std::numeric_limits<float>::infinity();

// A spot statement: its point, then the options OptionsOf names in the
// spot's fields; the spot is appended to List. False with Why.
template <class TSpot, class TOptionsOf>
bool ParseSpotStatement(const std::string& Rest, const char* Statement, std::vector<TSpot>& List, TOptionsOf OptionsOf,
                        std::string& Why)
{
    std::istringstream Line(Rest);
    TSpot Spot;
    // OptionsOf hands out pointers into this local Spot, so the values must be read before it is
    // copied to the list. Options the line does not name keep the values the spot was constructed
    // with.
    if (!ReadPoint(Line, Spot.Location, Statement, Why) || !ReadPointOptions(Line, Statement, OptionsOf(Spot), Why))
        return false;
    List.push_back(Spot);
    return true;
}
} // namespace

bool ParseDueStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    return ParseSpotStatement(Rest, "due", Out.DueSpots,
                              [](FMapDueSpot& Spot) -> std::vector<FPointOption>
                              {
                                  return {{"period", &Spot.Period, 0.0f, NoLimit},
                                          {"weight", &Spot.Weight, 0.0f, 1.0f},
                                          {"radius", &Spot.Radius, 0.0f, NoLimit}};
                              },
                              Why);
}

bool ParseFragStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    std::istringstream Line(Rest);
    FMapFragSpot Spot;
    // The option reader writes floats while the spot holds a whole number, so the speed is read
    // here first. Without the option it stays 0.
    float Speed = 0.0f;
    if (!ReadPoint(Line, Spot.Location, "frag", Why) ||
        !ReadPointOptions(Line, "frag", {{"speed", &Speed, 0.0f, 100000.0f, true}}, Why))
        return false;
    // Loses nothing: the reader has already insisted on a whole number up to 100000, which a float
    // holds exactly.
    Spot.Speed = int32_t(Speed);
    Out.FragSpots.push_back(Spot);
    return true;
}

bool ParseContestedStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    return ParseSpotStatement(Rest, "contested", Out.ContestedSpots,
                              [](FMapContestedSpot& Spot) -> std::vector<FPointOption>
                              {
                                  return {{"weight", &Spot.Weight, 0.0f, 1.0f},
                                          {"period", &Spot.Period, 0.0f, 100000.0f, true},
                                          {"altperiod", &Spot.AltPeriod, 0.0f, 100000.0f, true}};
                              },
                              Why);
}

bool ParseWindowStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    return ParseSpotStatement(Rest, "window", Out.WindowSpots,
                              [](FMapWindowSpot& Spot) -> std::vector<FPointOption>
                              {
                                  return {{"weight", &Spot.Weight, 0.0f, 1.0f},
                                          {"period", &Spot.Period, 0.0f, NoLimit},
                                          {"hold", &Spot.Hold, 0.0f, 100000.0f, true}};
                              },
                              Why);
}

bool ParseCostlyStatement(const std::string& Rest, FMapSource& Out, std::string& Why)
{
    std::istringstream Line(Rest);
    FMapCostlyGround Ground;
    for (float* Corner : {&Ground.Min[0], &Ground.Min[1], &Ground.Max[0], &Ground.Max[1]})
        if (!(Line >> *Corner) || !std::isfinite(*Corner))
        {
            Why = "costly needs a rectangle x0 y0 x1 y1";
            return false;
        }
    // Four numbers are the whole statement, so any further word is an error.
    if (std::string Extra; Line >> Extra)
    {
        Why = "costly takes no option '" + Extra + "'";
        return false;
    }
    // Equal coordinates are refused too, as such a rectangle has no inside for a cell's centre to
    // lie in.
    if (Ground.Min[0] >= Ground.Max[0] || Ground.Min[1] >= Ground.Max[1])
    {
        Why = "costly needs its first corner below and left of its second";
        return false;
    }
    Out.CostlyGround.push_back(Ground);
    return true;
}

FNavStatementParser NavStatementParser(const std::string& Word)
{
    // A new navigation statement needs its word and parser in this table to be found.
    static const std::pair<const char*, FNavStatementParser> Parsers[] = {
        {"patrol", ParsePatrolStatement},       {"due", ParseDueStatement},
        {"frag", ParseFragStatement},           {"contested", ParseContestedStatement},
        {"window", ParseWindowStatement},       {"costly", ParseCostlyStatement}};
    for (const auto& [Name, Parse] : Parsers)
        if (Word == Name)
            return Parse;
    return nullptr;
}

bool BuildMapNavMesh(const FMapSource& Source, UNavMesh& Mesh, std::string& Error)
{
    Mesh.EmptyNavigationData();
    // The bounds below start from the first room, so there must be one. Without rooms the mesh is
    // left emptied.
    if (Source.Rooms.empty())
        return true;
    float MinX = Source.Rooms[0].Min[0], MinY = Source.Rooms[0].Min[1];
    float MaxX = Source.Rooms[0].Max[0], MaxY = Source.Rooms[0].Max[1];
    for (const FMapRoom& Room : Source.Rooms)
    {
        MinX = std::min(MinX, Room.Min[0]);
        MinY = std::min(MinY, Room.Min[1]);
        MaxX = std::max(MaxX, Room.Max[0]);
        MaxY = std::max(MaxY, Room.Max[1]);
    }
    // Rounded up so that the grid covers the far edge: 1000 units give 15.6, so 16 cells. The last
    // column may reach past the rooms, and its cells open only where their centres lie in one.
    const int32_t Width = int32_t(std::ceil((MaxX - MinX) / MapNavCellSize));
    const int32_t Height = int32_t(std::ceil((MaxY - MinY) / MapNavCellSize));
    FNavCellGrid Grid(Width, Height, MapNavCellSize);
    Grid.SetOrigin(FVector(MinX, MinY, 0.0f));
    // The rooms are first walled off from each other, then each portal joins its two. Room indices
    // serve as region numbers, here and in the cells below.
    Grid.WallRegions();
    for (const auto& [First, Second] : Source.Portals)
        Grid.JoinRegions(uint8_t(First), uint8_t(Second));
    // Cells over no room are skipped. Neighbouring cells share corners, and a row has Width + 1 of
    // them: with 16 cells across, cell (2, 1) sets corners 19, 20, 36 and 37. Where rooms with
    // different floor heights share a corner, the cell visited last decides its height.
    for (int32_t Y = 0; Y < Height; ++Y)
        for (int32_t X = 0; X < Width; ++X)
        {
            const FVector Centre = Grid.CellCenter(X, Y);
            const int Room = RoomUnder(Source, Centre.X, Centre.Y);
            if (Room < 0)
                continue;
            Grid.SetOpen(X, Y, true);
            Grid.SetRegion(X, Y, uint8_t(Room));
            // Rectangles may overlap or reach outside the rooms; only open cells get this far, and
            // a repeated hit sets the same flag.
            for (const FMapCostlyGround& Ground : Source.CostlyGround)
                if (Centre.X > Ground.Min[0] && Centre.X < Ground.Max[0] && Centre.Y > Ground.Min[1] &&
                    Centre.Y < Ground.Max[1])
                    Grid.SetFlags(X, Y, CostlyGroundFlag);
            // The cell's corners stand on its room's floor.
            for (int32_t CY = Y; CY <= Y + 1; ++CY)
                for (int32_t CX = X; CX <= X + 1; ++CX)
                    Grid.CornerHeight[size_t(CY) * size_t(Width + 1) + size_t(CX)] =
                        Source.Rooms[size_t(Room)].Min[2];
        }
    // The grid must be complete by now, as the mesh is made from it; the macro graph then takes
    // both the built mesh and the grid.
    Grid.Build(Mesh);
    AddMacroGraph(Mesh, Grid);
    // The lists are filled in this order and the first failure skips the rest, so Error names one
    // point. What was placed before it stays in Mesh.
    const bool Placed =
        PlaceAll(Source, Source.PatrolPoints, Mesh.RoutePoints, "patrol point", u"patrol",
                 [](const FMapPatrolPoint& Point, FNavRoutePoint& Route)
                 {
                     // An untagged point leaves the route point's Tag as it was constructed.
                     if (!Point.Tag.empty())
                         Route.Tag = FName(*FString(std::u16string(Point.Tag.begin(), Point.Tag.end()).c_str()));
                 },
                 Error) &&
        PlaceAll(Source, Source.DueSpots, Mesh.Spots18, "due spot", u"due",
                 [](const FMapDueSpot& Due, FNavSpot& Spot)
                 {
                     // Hundredths, rounded to the nearest: 0.35 is stored as 35, and 0.125 as 13.
                     Spot.Param1 = int32_t(std::lround(Due.Weight * 100.0f));
                     // The statement sets no upper limit on the radius, so it is capped before the
                     // conversion, where a huge value would not fit 32 bits: 5000000 is stored as
                     // 1000000.
                     Spot.Param2 = int32_t(std::lround(std::min(Due.Radius, 1.0e6f)));
                     Spot.Param3 = Due.Period;
                 },
                 Error) &&
        PlaceAll(Source, Source.ContestedSpots, Mesh.Spots19, "contested spot", u"contested",
                 [](const FMapContestedSpot& Contested, FNavSpotEx& Spot)
                 {
                     Spot.Param1 = int32_t(std::lround(Contested.Weight * 100.0f));
                     // Both periods were read as whole numbers, so these casts drop no fraction.
                     Spot.Param4 = int32_t(Contested.Period);
                     Spot.Param2 = int32_t(Contested.AltPeriod);
                 },
                 Error) &&
        PlaceAll(Source, Source.WindowSpots, Mesh.Spots20, "window spot", u"window",
                 [](const FMapWindowSpot& Window, FNavSpot& Spot)
                 {
                     Spot.Param1 = int32_t(std::lround(Window.Weight * 100.0f));
                     // The hold was read as a whole number and is cast without loss, while the
                     // period may have a fraction and is passed on unrounded.
                     Spot.Param2 = int32_t(Window.Hold);
                     Spot.Param3 = Window.Period;
                 },
                 Error);
    if (!Placed)
        return false;
    for (size_t Index = 0; Index < Source.FragSpots.size(); ++Index)
    {
        const std::array<float, 3>& At = Source.FragSpots[Index].Location;
        FNavZone* Zone = PlaceOnFloor(Source, At, Mesh.Zones, "frag spot", u"frag", Index, Error);
        if (!Zone)
            return false;
        // Not -1 here, since PlaceOnFloor has just found a room for the same point.
        const int32_t Region = RoomUnder(Source, At[0], At[1]); // the room is the region
        Zone->Data[0] = Region;
        // The region's value is the launch speed of a throw from its spots:
        // the spots of one room must agree on it.
        if (Region < Mesh.RegionGroups.Num())
        {
            TArray<FNavRegionGroup>& Groups = Mesh.RegionGroups[Region];
            // Comparing with the earlier spots is enough, as each pair is met once when its later
            // spot is reached. Spots 1 and 3 in one room with speeds 800 and 900 fail at spot 3. A
            // spot without a speed counts as 0, so it also disagrees with one that gives 800.
            for (size_t Other = 0; Other < Index; ++Other)
                if (RoomUnder(Source, Source.FragSpots[Other].Location[0], Source.FragSpots[Other].Location[1]) ==
                        Region &&
                    Source.FragSpots[Other].Speed != Source.FragSpots[Index].Speed)
                {
                    Error = "frag spot " + std::to_string(Index + 1) + " throws at another speed than frag spot " +
                            std::to_string(Other + 1) + " of its room";
                    return false;
                }
            // Only groups the region already has are given the speed; none are added here.
            for (int32_t G = 0; G < Groups.Num(); ++G)
                Groups[G].Value = Source.FragSpots[Index].Speed;
        }
    }
    return true;
}

bool AddMapNavMesh(const FMapSource& Source, ULevel& Level, std::string& Error)
{
    auto* Mesh = static_cast<UNavMesh*>(
        UObject::CreateAndConstruct(UNavMesh::StaticClass(), Level.GetOuter(), FName(u"NavMesh"), OF_Public));
    if (!Mesh)
    {
        Error = "the navigation mesh could not be made";
        return false;
    }
    // The slot is set before the mesh is filled, so when the build returns false the level still
    // refers to the mesh, filled as far as the build got.
    Level.LevelObjects[LevelObjectSlot_NavMesh] = Mesh;
    return BuildMapNavMesh(Source, *Mesh, Error);
}
