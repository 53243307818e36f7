/*
 * Reads and writes the event command and event sound maps that menu content owns. When not
 * loading, both functions walk the map as it stands; when loading, they create each value and hand
 * it to StoreOwned. The map is not emptied first, so loaded entries join those present and a
 * repeated id keeps the last value.
 */
#include "menus/content/commands/MenuOwnedMaps.h"

#include "core/SerializeTypes.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/commands/MenuCommand.h"
#include "menus/content/commands/MenuSound.h"

void SerializeEventCommands(FSerializer& Ar, TMapBase<int32_t, FMenuCommand*>& Commands, UMenuPage* OwnerPage,
                            FMenuDataElement* OwnerItem, const TArray<int32_t>* AllowedIds)
{
    int32_t Count = Commands.Num();
    if (!SerializeMenuCount(Ar, Count, 8, u"Event command"))
        return;
    if (!Ar.IsLoading())
    {
        for (auto& Pair : Commands)
        {
            int32_t Id = Pair.Key;
            Ar << Id;
            SerializeMenuCommandEntry(Ar, Pair.Value, OwnerPage, OwnerItem);
        }
        return;
    }
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        int32_t Id = 0;
        Ar << Id;
        FMenuCommand* Command = nullptr;
        // The entry is read before its id is checked, so a dropped command still uses up its data
        // and the next entry starts in the right place.
        SerializeMenuCommandEntry(Ar, Command, OwnerPage, OwnerItem);
        if (!AllowedIds || AllowedIds->ContainsItem(Id))
            StoreOwned(Commands, Id, Command);
        else
            delete Command;
    }
}

void SerializeEventSounds(FSerializer& Ar, TMapBase<int32_t, FMenuSound*>& Sounds, const FEventSoundRules& Rules)
{
    constexpr int32_t OldPlainKind = 13;
    const auto HasBody = [&Rules](int32_t Kind) { return Kind == 1 || (Kind == 2 && Rules.SecondKindHasBody); };
    int32_t Count = Sounds.Num();
    if (!SerializeMenuCount(Ar, Count, 8, u"Event sound"))
        return;
    if (!Ar.IsLoading())
    {
        for (auto& Pair : Sounds)
        {
            int32_t Id = Pair.Key;
            // A sound without a sound object is written as kind 0, so no body follows it.
            int32_t Kind = Pair.Value && Pair.Value->Sound ? Pair.Value->Kind : 0;
            Ar << Id << Kind;
            if (Kind && HasBody(Kind))
                Pair.Value->Serialize(Ar);
        }
        return;
    }
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        int32_t Id = 0;
        int32_t Kind = 0;
        Ar << Id << Kind;
        // This must come before HasBody is asked, so that the body of a stored 13 is read as that
        // of a kind 1.
        if (Rules.OldPlainKind && Kind == OldPlainKind)
            Kind = 1;
        FMenuSound* Sound = HasBody(Kind) ? CreateMenuSound(Kind) : nullptr;
        if (Sound)
        {
            // The target is not in the archive, so it comes from the rules.
            if (Kind == 2)
                Sound->Target = Rules.SecondKindTarget;
            Sound->Serialize(Ar);
        }
        else if (Rules.Defaults)
            Sound = CopySound(FindOwned(*Rules.Defaults, Id));
        StoreOwned(Sounds, Id, Sound);
    }
}
