/*
 * Reduces a kill to the number the kill camera uses for its kind of killer, and to a notice text
 * in the caller's buffer. Kill types and killer classes are both mapped to an EKillerKind first,
 * and KillerValue alone turns that kind into a setting. The two formatters build their whole text
 * in an FString and pass it to WriteBounded, so the buffer's limit is kept in one place.
 */
#include "game/versus/KillNotices.h"

#include "game/gadgets/Drone.h"
#include "game/gadgets/Grenade.h"
#include "object/objects/Class.h"
#include "pawn/core/PawnClasses.h"

namespace
{
// A null Base matches nothing, so the chain of tests in KillerKindOfClass simply moves on to the
// next class.
bool IsChildOf(const UClass* Class, const UClass* Base)
{
    return Base && Class->IsChildOf(Base);
}

// Copies Text into Buffer, at most BufferLength - 1 characters and the
// terminator; nothing without room for the terminator.
void WriteBounded(char16_t* Buffer, int32_t BufferLength, const FString& Text)
{
    if (!Buffer || BufferLength <= 0)
        return;
    // One place stays reserved for the terminator: with BufferLength 8 and a text of 12
    // characters, Count is 7 and the terminator lands in Buffer[7].
    const int32_t Count = Text.Len() < BufferLength - 1 ? Text.Len() : BufferLength - 1;
    const char16_t* Chars = *Text;
    for (int32_t I = 0; I < Count; ++I)
        Buffer[I] = Chars[I];
    Buffer[Count] = 0;
}

FString NameThenPhrase(const char16_t* Name, const FString& Phrase)
{
    return FString::FromFormat(u"%s%s", Name, *Phrase);
}

const FString& PhraseOf(const FString (&Table)[8], int32_t Type)
{
    // The function returns a reference, so the fallback for a type outside 0 to 7 must outlive the
    // call.
    static const FString Empty;
    return Type >= 0 && Type < 8 ? Table[Type] : Empty;
}
} // namespace

EKillerKind KillerKindOfType(int32_t Type)
{
    switch (Type)
    {
    case 1:
    case 2:
        return EKillerKind::Merc;
    case 3:
        return EKillerKind::Drone;
    case 4:
        return EKillerKind::Grenade;
    case 6:
        return EKillerKind::Spy;
    default:
        return EKillerKind::None;
    }
}

EKillerKind KillerKindOfClass(const UClass* Class)
{
    if (!Class)
        return EKillerKind::None;
    if (IsChildOf(Class, APawnSpy::StaticClass()))
        return EKillerKind::Spy;
    if (IsChildOf(Class, APawnMerc::StaticClass()))
        return EKillerKind::Merc;
    // Must stay below the spy and mercenary tests: it catches the remaining pawns, and placed
    // first it would turn a mercenary into a spy.
    if (IsChildOf(Class, APawn::StaticClass()))
        return EKillerKind::Spy;
    if (IsChildOf(Class, AGrenade::StaticClass()))
        return EKillerKind::Grenade;
    if (IsChildOf(Class, ADrone::StaticClass()))
        return EKillerKind::Drone;
    return EKillerKind::None;
}

int32_t KillerValue(EKillerKind Kind, const FKillCamSettings& Settings)
{
    switch (Kind)
    {
    case EKillerKind::Spy: return Settings.SpyValue;
    case EKillerKind::Merc: return Settings.MercValue;
    case EKillerKind::Drone: return Settings.DroneValue;
    case EKillerKind::Grenade: return Settings.GrenadeValue;
    default: return 0;
    }
}

int32_t KillerKindValue(int32_t Type, const FKillCamSettings& Settings)
{
    return KillerValue(KillerKindOfType(Type), Settings);
}

int32_t KillerClassValue(const UClass* Class, const FKillCamSettings& Settings)
{
    return KillerValue(KillerKindOfClass(Class), Settings);
}

void FormatKillNotice(const FKillNoticePhrases& Phrases, char16_t* Buffer, int32_t BufferLength,
                      const FKillNoticeParty& Victim, int32_t Type, const FKillNoticeParty& Killer)
{
    FString Text;
    switch (Type)
    {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    {
        const FString& Phrase = PhraseOf(Phrases.TypePhrase, Type);
        // Two null identities don't count as the same player, so a killer without an identity is
        // named like any other.
        const bool bSelf = Killer.IsGiven() && Killer.Identity && Killer.Identity == Victim.Identity;
        // For types 1, 2 and 6 a kill of oneself still gets the killer's name and the type's
        // phrase.
        if (bSelf && (Type == 3 || Type == 4))
            Text = PhraseOf(Phrases.SelfPhrase, Type);
        else if (Killer.IsGiven())
            Text = NameThenPhrase(Killer.Name, Phrase);
        else
            Text = NameThenPhrase(*Phrases.UnknownKiller, Phrase);
        break;
    }
    case 7:
        Text = Phrases.TypePhrase[7];
        break;
    default:
        Text = NameThenPhrase(Victim.IsGiven() ? Victim.Name : u"", Phrases.DefaultPhrase);
        break;
    }
    WriteBounded(Buffer, BufferLength, Text);
}

void FormatKillNoticeShort(int32_t Type, char16_t* Buffer, int32_t BufferLength, const FKillNoticeParty& Player,
                           char16_t Marker, const FKillNoticePhrases& Phrases)
{
    const bool bTypeShown = (Type >= 1 && Type <= 4) || Type == 6;
    // Stays -1 for a character that is no marker, which empties the notice; '%' gives 2 and so
    // picks MarkerPhrase[2].
    int32_t MarkerIndex = -1;
    for (int32_t I = 0; I < 4; ++I)
        if (KillNoticeMarkers[I] == Marker)
            MarkerIndex = I;
    if (!bTypeShown || MarkerIndex < 0)
    {
        // Writing the empty text still sets the terminator, so the caller never shows what the
        // buffer held before.
        WriteBounded(Buffer, BufferLength, FString());
        return;
    }
    // The name first, cut to the buffer; then as much of the phrase as fits.
    FString Text(Player.IsGiven() ? Player.Name : u"");
    Text += *Phrases.MarkerPhrase[MarkerIndex];
    WriteBounded(Buffer, BufferLength, Text);
}
