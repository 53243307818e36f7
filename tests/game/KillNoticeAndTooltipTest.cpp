// The kill notices' texts (every form, a hostile name cut to the buffer),
// the kill camera's value of a kind of killer, and the tooltip selection:
// which entries may show in which modes and for which side, showings used up,
// and the file hints' bits.

#include "SpecificLevelTest.h"

#include "game/versus/KillNotices.h"
#include "game/versus/ToolTips.h"

#include <string>

namespace
{
FKillNoticePhrases Phrases()
{
    FKillNoticePhrases P;
    for (int32_t Type = 0; Type < 8; ++Type)
    {
        P.TypePhrase[Type] = FString::FromFormat(u" got %d", Type);
        P.SelfPhrase[Type] = FString::FromFormat(u"self %d", Type);
    }
    P.UnknownKiller = u"Someone";
    P.DefaultPhrase = u" fell";
    P.MarkerPhrase[0] = u" q";
    P.MarkerPhrase[1] = u" d";
    P.MarkerPhrase[2] = u" p";
    P.MarkerPhrase[3] = u" a";
    return P;
}

std::u16string Text(const char16_t* Buffer)
{
    return std::u16string(Buffer);
}
} // namespace

TEST(KillNoticeTest, EachTypeAndKillerGivesItsText)
{
    const FKillNoticePhrases P = Phrases();
    int Victim = 0, Other = 0;
    const FKillNoticeParty VictimParty{u"Vic", &Victim};
    const FKillNoticeParty KillerParty{u"Kil", &Other};
    const FKillNoticeParty SelfParty{u"Vic", &Victim};
    const FKillNoticeParty Nobody{};
    struct FCase
    {
        int32_t Type;
        FKillNoticeParty Killer;
        const char16_t* Expected;
    };
    const FCase Cases[] = {
        {1, KillerParty, u"Kil got 1"},  {2, Nobody, u"Someone got 2"}, {6, SelfParty, u"Vic got 6"},
        {3, KillerParty, u"Kil got 3"},  {3, SelfParty, u"self 3"},     {4, SelfParty, u"self 4"},
        {4, Nobody, u"Someone got 4"},   {7, KillerParty, u" got 7"},   {5, KillerParty, u"Vic fell"},
        {-3, Nobody, u"Vic fell"},       {99, SelfParty, u"Vic fell"},
    };
    for (const FCase& Case : Cases)
    {
        char16_t Buffer[64] = {};
        FormatKillNotice(P, Buffer, 64, VictimParty, Case.Type, Case.Killer);
        EXPECT_EQ(Text(Buffer), std::u16string(Case.Expected)) << "type " << Case.Type;
    }
}

TEST(KillNoticeTest, AHostileLongNameIsCutToTheBufferAndNothingPastItIsWritten)
{
    const FKillNoticePhrases P = Phrases();
    const std::u16string Long(5000, u'X');
    const FKillNoticeParty Hostile{Long.c_str(), &P};
    // A guard band after the part handed over stays untouched.
    char16_t Buffer[48];
    for (char16_t& C : Buffer)
        C = u'#';
    FormatKillNoticeShort(1, Buffer, 32, Hostile, u'$', P);
    EXPECT_EQ(Text(Buffer), std::u16string(31, u'X'));
    for (int32_t I = 32; I < 48; ++I)
        EXPECT_EQ(Buffer[I], u'#') << I;
    // The long form too.
    FormatKillNotice(P, Buffer, 32, FKillNoticeParty{u"V", nullptr}, 1, Hostile);
    EXPECT_EQ(Text(Buffer), std::u16string(31, u'X'));
    EXPECT_EQ(Buffer[40], u'#');
    // A buffer of one character holds only the terminator; none at all is left alone.
    FormatKillNoticeShort(1, Buffer, 1, Hostile, u'$', P);
    EXPECT_EQ(Buffer[0], 0);
    Buffer[0] = u'#';
    FormatKillNoticeShort(1, Buffer, 0, Hostile, u'$', P);
    EXPECT_EQ(Buffer[0], u'#');
}

TEST(KillNoticeTest, TheShortFormNeedsAShownTypeAndAMarker)
{
    const FKillNoticePhrases P = Phrases();
    const FKillNoticeParty Player{u"Ann", nullptr};
    struct FCase
    {
        int32_t Type;
        char16_t Marker;
        const char16_t* Expected;
    };
    const FCase Cases[] = {
        {1, u'"', u"Ann q"}, {2, u'$', u"Ann d"}, {3, u'%', u"Ann p"}, {6, u'&', u"Ann a"},
        {5, u'$', u""},      {7, u'$', u""},      {1, u'#', u""},      {0, u'"', u""},
    };
    for (const FCase& Case : Cases)
    {
        char16_t Buffer[16] = {u'z'};
        FormatKillNoticeShort(Case.Type, Buffer, 16, Player, Case.Marker, P);
        EXPECT_EQ(Text(Buffer), std::u16string(Case.Expected)) << Case.Type;
    }
}

TEST(KillNoticeTest, EachKindOfKillerHasItsKillCamValue)
{
    FKillCamSettings S;
    S.SpyValue = 1;
    S.MercValue = 2;
    S.DroneValue = 3;
    S.GrenadeValue = 4;
    const int32_t Expected[9] = {0, 2, 2, 3, 4, 0, 1, 0, 0};
    for (int32_t Type = 0; Type < 9; ++Type)
        EXPECT_EQ(KillerKindValue(Type, S), Expected[Type]) << Type;
    EXPECT_EQ(KillerClassValue(nullptr, S), 0);
}

namespace
{
class ToolTipsTest : public SpecificLevelTest
{
protected:
    void SetUp() override
    {
        SpecificLevelTest::SetUp();
        Tips = static_cast<AToolTips*>(Spawn(AToolTips::StaticClass()));
        ASSERT_NE(Tips, nullptr);
    }
    AToolTips* Tips = nullptr;
};
} // namespace

TEST(ToolTipModesTest, EachModeReadsItsBitOfTheMask)
{
    struct FCase
    {
        FMatchModes Modes;
        int32_t Bit; // -1: never
    };
    const FCase Cases[] = {
        {{1, 3}, 0}, {{2, 0}, 1}, {{2, 1}, 4}, {{2, 2}, 2},  {{2, 3}, 3},
        {{2, 4}, 6}, {{2, 5}, 5}, {{2, 6}, -1}, {{2, -1}, -1}, {{0, 0}, -1}, {{3, 0}, -1},
    };
    for (const FCase& Case : Cases)
        for (int32_t Bit = 0; Bit < 8; ++Bit)
        {
            FToolTipEntry Entry;
            Entry.ModeMask = uint8_t(1u << Bit);
            EXPECT_EQ(ToolTipAllowedInModes(Entry, Case.Modes), Bit == Case.Bit)
                << Case.Modes.GameMode << "/" << Case.Modes.ChallengeMode << " bit " << Bit;
        }
}

TEST_F(ToolTipsTest, ActivationFollowsModeLevelSideAndKind)
{
    Tips->TooltipLevel = 2;
    auto Set = [&](int32_t I, uint8_t Kind, uint8_t Mask, int32_t MinLevel, int32_t Side)
    {
        FToolTipEntry& E = Tips->Entries[I];
        E.Kind = Kind;
        E.ModeMask = Mask;
        E.MinLevel = MinLevel;
        E.Side = Side;
        E.HintId = 100 + I;
        E.CurrentData = 7;
    };
    Set(0, 0, 0x40, 2, 2); // challenge 4, both sides
    Set(1, 0, 0x02, 2, 2); // challenge 0 only
    Set(2, 0, 0x40, 1, 2); // below the level
    Set(3, 0, 0x40, 5, 1); // mercenaries only
    Set(4, 0, 0x40, 5, 0); // spies only
    Set(5, 1, 0x40, 5, 2); // kind 1: activated apart
    Tips->Entries[5].EntryFlags = ToolTipFlag_Active;
    Tips->Entries[1].EntryFlags = ToolTipFlag_Active;

    Tips->ActivateEntries(false, FMatchModes{2, 4}, /*bMerc*/ true);
    const bool ActiveMerc[6] = {true, false, false, true, false, true};
    for (int32_t I = 0; I < 6; ++I)
        EXPECT_EQ((Tips->Entries[I].EntryFlags & ToolTipFlag_Active) != 0, ActiveMerc[I]) << I;
    EXPECT_EQ(Tips->Entries[0].CurrentId, 100);
    EXPECT_EQ(Tips->Entries[0].CurrentData, 0);

    Tips->ActivateEntries(false, FMatchModes{2, 4}, /*bMerc*/ false);
    EXPECT_TRUE(Tips->Entries[0].EntryFlags & ToolTipFlag_Active);
    EXPECT_FALSE(Tips->Entries[3].EntryFlags & ToolTipFlag_Active);
    EXPECT_TRUE(Tips->Entries[4].EntryFlags & ToolTipFlag_Active);

    Tips->ActivateEntries(true, FMatchModes{1, 0}, false);
    EXPECT_FALSE(Tips->Entries[5].EntryFlags & ToolTipFlag_Active);
}

TEST_F(ToolTipsTest, ShowingUsesUpTheShowingsAndFileHintsSetTheirBits)
{
    FToolTipEntry& E = Tips->Entries[7];
    E.HintId = 41;
    E.HintData = 9;
    E.ShowsLeft = 2;
    E.EntryFlags = ToolTipFlag_Active;
    EXPECT_EQ(Tips->ShowTooltip(7, false), 41);
    EXPECT_EQ(E.ShowsLeft, 2);
    EXPECT_EQ(E.CurrentData, 9);
    EXPECT_EQ(Tips->ShowTooltip(7, true), 41);
    EXPECT_TRUE(E.EntryFlags & ToolTipFlag_Active);
    EXPECT_EQ(Tips->ShowTooltip(7, true), 41);
    EXPECT_FALSE(E.EntryFlags & ToolTipFlag_Active);
    // Outside the table: nothing.
    EXPECT_EQ(Tips->ShowTooltip(30, true), 0);
    EXPECT_EQ(Tips->ShowTooltip(-1, true), 0);
    EXPECT_FALSE(Tips->TooltipAllowedInMode(30));

    Tips->HintFlags = 0xFFFFFFFFu;
    Tips->ShowEntireFileHint(1, 0);
    EXPECT_FLOAT_EQ(Tips->HintLevel, 1.0f);
    // Bits 6, 7, 8 cleared, 9 set, value 2 in bits 10-11.
    EXPECT_EQ(Tips->HintFlags & 0xFC0u, (1u << 9) | (2u << 10));
    EXPECT_EQ(Tips->HintFlags & ~0xFC0u, ~0xFC0u);
    Tips->ShowFileSecuredHint(0, 3);
    // Bits 6, 8, 9 cleared, 7 set, value 1.
    EXPECT_EQ(Tips->HintFlags & 0xFC0u, (1u << 7) | (1u << 10));
}
