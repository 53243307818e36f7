/*
 * Keeps a map from error code to a page and a message object, and moves it through a serializer.
 * Loading and copying both build their entries through SetError, while a pass that isn't loading
 * walks the live map, and both lookups search that same map.
 */
#include "menus/content/MenuErrors.h"

#include "core/SerializeTypes.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/pages/MenuPage.h"
#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(UMenuErrors)

void UMenuErrors::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    int32_t Count = Errors.Num();
    // The minimum of 6 covers the 4-byte code and at least one byte for each of the two
    // references, so a loaded count of 10 needs 60 bytes left.
    if (!SerializeMenuCount(Ar, Count, 6, u"Menu error"))
        return;
    if (!Ar.IsLoading())
    {
        for (auto& Pair : Errors)
        {
            // The key goes through a copy so the stream cannot alter it in the map; the references
            // are passed directly, so one that the stream clears is cleared in the table too.
            int32_t Code = Pair.Key;
            Ar << Code;
            SerializeMenuRef(Ar, Pair.Value.Page);
            SerializeMenuRef(Ar, Pair.Value.Message);
        }
        return;
    }
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        int32_t Code = 0;
        FMenuErrorEntry Entry;
        Ar << Code;
        SerializeMenuRef(Ar, Entry.Page);
        SerializeMenuRef(Ar, Entry.Message);
        SetError(Code, Entry.Page, Entry.Message);
    }
}

void UMenuErrors::Reset()
{
    Errors = TMapBase<int32_t, FMenuErrorEntry>();
}

FMenuErrorEntry& UMenuErrors::SetError(int32_t Code, UMenuPage* Page, UObject* Message)
{
    return Errors.SetValue(Code, FMenuErrorEntry{Page, Message});
}

void UMenuErrors::AssignFrom(const UMenuErrors& Other)
{
    Reset();
    for (const auto& Pair : Other.Errors)
        SetError(Pair.Key, Pair.Value.Page, Pair.Value.Message);
}

UMenuPage* UMenuErrors::FindPage(int32_t Code) const
{
    const FMenuErrorEntry* Found = Errors.FindValue(Code);
    return Found ? Found->Page : nullptr;
}

UObject* UMenuErrors::FindMessage(int32_t Code) const
{
    const FMenuErrorEntry* Found = Errors.FindValue(Code);
    return Found ? Found->Message : nullptr;
}
