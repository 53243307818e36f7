#pragma once
// The menu error table (class "MenuErrors" of package MGXMenus): for an
// error code, the page that shows it and the text of its message. The menu
// launcher hands it to the menu manager, whose error pages look codes up in
// it.

#include "core/HashMap.h"
#include "object/objects/Object.h"

#include <cstdint>

class UMenuPage;

struct FMenuErrorEntry
{
    UMenuPage* Page = nullptr;
    UObject* Message = nullptr; // a text object
};

class UMenuErrors : public UObject
{
    MG_DECLARE_CLASS(UMenuErrors, UObject, u"MenuErrors")

public:
    UMenuErrors() = default;
    // A count, then per entry the code and its two references; a load sets
    // each entry in turn, so a repeated code keeps its last pair.
    void SerializeContents(FSerializer& Ar) override;

    // Every entry gone, the hash back to its first size.
    void Reset();
    // Overwrites the code's entry or adds one; the stored entry.
    FMenuErrorEntry& SetError(int32_t Code, UMenuPage* Page, UObject* Message);
    // Reset, then the other table's entries in its order.
    void AssignFrom(const UMenuErrors& Other);
    // Null when the code has no entry.
    UMenuPage* FindPage(int32_t Code) const;
    UObject* FindMessage(int32_t Code) const;

    TMapBase<int32_t, FMenuErrorEntry> Errors;
};
