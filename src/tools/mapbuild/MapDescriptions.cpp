/*
 * Turns parsed map sources into title and description objects and saves them as one package.
 * WriteMapDescriptionPackage works in two passes: ListingFault judges the whole list first, and
 * only a list without faults gets a package and objects. Each description then points at its title
 * inside the same package, and one save writes them together. The object system must be running
 * during the call, as the caller in mapbuild arranges.
 */
#include "tools/mapbuild/MapDescriptions.h"

#include "engine/maps/MapRegistry.h"
#include "engine/maps/MapServices.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/PackageSave.h"
#include "tools/mapbuild/ToolText.h"

#include <set>

namespace
{

using tooltext::Wide;

// The objects carry OF_Public, the same flag the save below is given. The result can be null,
// which the caller checks.
template <class T>
T* MakePublic(UObject* Outer, const std::string& Name)
{
    return static_cast<T*>(
        UObject::CreateAndConstruct(T::StaticClass(), Outer, FName(*FString(Wide(Name).c_str())), OF_Public));
}

// Why a map cannot be listed; empty when it can.
std::string ListingFault(const FDescribedMap& Map, std::set<int64_t>& Numbers, std::set<std::string>& Names)
{
    // The name is checked first because the later messages begin with it.
    if (Map.MapName.empty())
        return "a map has no name";
    // A negative number stands for a missing one; 0 is a valid map number.
    if (Map.Source.MapId < 0)
        return Map.MapName + ": no mapid line (a listed map needs its number)";
    if (Map.Source.Title.empty())
        return Map.MapName + ": no title line";
    if (Map.Source.Description.empty())
        return Map.MapName + ": no description line";
    // insert().second is false when the value was already in the set, so one call both tests and
    // records. The number is tested before the name: the same file given twice is reported as a
    // taken number, while "a/Depot.txt" and "b/Depot.txt" with different numbers reach the name
    // test.
    if (!Numbers.insert(Map.Source.MapId).second)
        return Map.MapName + ": map number " + std::to_string(Map.Source.MapId) + " is taken by another map";
    if (!Names.insert(Map.MapName).second)
        return Map.MapName + ": listed twice";
    return {};
}

} // namespace

std::string MapDescriptionObjectName(const std::string& MapName)
{
    return MapName + "Description";
}

std::string MapTitleObjectName(const std::string& MapName)
{
    return MapName + "Title";
}

bool WriteMapDescriptionPackage(const std::vector<FDescribedMap>& Maps, const std::u16string& FileName,
                                std::string& Error)
{
    const std::u16string PackageName = tooltext::PackageNameOfFile(FileName);
    if (PackageName.empty())
    {
        Error = "no package name in the file name";
        return false;
    }
    if (Maps.empty())
    {
        Error = "no map to describe";
        return false;
    }
    std::set<int64_t> Numbers;
    std::set<std::string> Names;
    // The two sets live across the loop so that each map is compared with those before it. The
    // loop finishes before any object is made, so a fault in the last map leaves no half-filled
    // package.
    for (const FDescribedMap& Map : Maps)
        if (Error = ListingFault(Map, Numbers, Names); !Error.empty())
            return false;

    UPackage* Package = FindOrMakePackage(nullptr, FName(PackageName.c_str()));
    for (const FDescribedMap& Map : Maps)
    {
        auto* Title = MakePublic<ULevelSummary>(Package, MapTitleObjectName(Map.MapName));
        auto* Description = MakePublic<UMapDescription>(Package, MapDescriptionObjectName(Map.MapName));
        if (!Title || !Description)
        {
            Error = Map.MapName + ": its description could not be made";
            return false;
        }
        Title->Title = FString(Wide(Map.Source.Title).c_str());
        // ListingFault has refused negative numbers, so the cast cannot turn -1 into 4294967295.
        Description->MapId = uint32_t(Map.Source.MapId);
        Description->TitleText = Title;
        Description->UnlockLevel = Map.Source.UnlockLevel;
        Description->MapName = FString(Wide(Map.MapName).c_str());
        // The loading screen shows the same words the map list does.
        Description->LoadingScreenTextA = FString(Wide(Map.Source.Description).c_str());
    }
    tooltext::FFirstErrorLine Errors;
    if (!SavePackageFile(Package, nullptr, OF_Public, FileName.c_str(), &Errors))
    {
        // A save can fail without logging a line; the fallback keeps Error from being empty then.
        Error = Errors.First.empty() ? "the package could not be written" : Errors.First;
        return false;
    }
    return true;
}
