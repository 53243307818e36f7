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
// Gives the phrase tables recognisable contents: the type and self phrases carry their own index,
// so an expected text shows which entry the formatter took. Phrases that follow a name begin with
// a space, because the formatter joins name and phrase without adding one. The self phrases have
// none, as they are the whole text.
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
    // The entries answer the marker characters in the order quote, dollar, percent, ampersand. The
    // short form test relies on this order.
    P.MarkerPhrase[0] = u" q";
    P.MarkerPhrase[1] = u" d";
    P.MarkerPhrase[2] = u" p";
    P.MarkerPhrase[3] = u" a";
    return P;
}

// Compares notices by content rather than by address. It reads up to the terminator, so the buffer
// must hold one.
std::u16string Text(const char16_t* Buffer)
{
    return std::u16string(Buffer);
}
} // namespace

TEST(KillNoticeTest, EachTypeAndKillerGivesItsText)
{
    const FKillNoticePhrases P = Phrases();
    // These two integers only lend their addresses. A party is a name and an identity pointer, and
    // the victim and the self party share both.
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
    // Types 1, 2 and 6 join the killer's name and the type phrase, and 6 does so even for a self
    // kill. Types 3 and 4 switch to the self phrase when killer and victim are the same. Type 7 is
    // its phrase with no name. Type 5 and the values outside the table, -3 and 99, fall back to
    // the victim and the default phrase, although entry 5 of the phrase table is filled.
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
    // The address of P serves only as a non-null identity that differs from the null one of the
    // victim used further down.
    const FKillNoticeParty Hostile{Long.c_str(), &P};
    // A guard band after the part handed over stays untouched.
    char16_t Buffer[48];
    for (char16_t& C : Buffer)
        C = u'#';
    FormatKillNoticeShort(1, Buffer, 32, Hostile, u'$', P);
    // A size of 32 counts the terminator, so 31 characters of the name remain and the marker's
    // phrase no longer fits.
    EXPECT_EQ(Text(Buffer), std::u16string(31, u'X'));
    for (int32_t I = 32; I < 48; ++I)
        EXPECT_EQ(Buffer[I], u'#') << I;
    // The long form too.
    FormatKillNotice(P, Buffer, 32, FKillNoticeParty{u"V", nullptr}, 1, Hostile);
    // The killer's name comes first in the long form and fills the buffer alone, so " got 1" is
    // lost entirely.
    EXPECT_EQ(Text(Buffer), std::u16string(31, u'X'));
    EXPECT_EQ(Buffer[40], u'#');
    // A buffer of one character holds only the terminator; none at all is left alone.
    FormatKillNoticeShort(1, Buffer, 1, Hostile, u'$', P);
    EXPECT_EQ(Buffer[0], 0);
    // Puts the guard character back over the terminator just written, so that a write with size 0
    // would show.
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
    // The marker picks the phrase, while the type only decides whether there is a notice. Types 5,
    // 7 and 0 give an empty text even with a valid marker, and so does a shown type with the
    // unknown marker '#'.
    const FCase Cases[] = {
        {1, u'"', u"Ann q"}, {2, u'$', u"Ann d"}, {3, u'%', u"Ann p"}, {6, u'&', u"Ann a"},
        {5, u'$', u""},      {7, u'$', u""},      {1, u'#', u""},      {0, u'"', u""},
    };
    for (const FCase& Case : Cases)
    {
        // The leading 'z' proves that a refused notice still writes a terminator: an untouched
        // buffer would read "z" and not the empty text.
        char16_t Buffer[16] = {u'z'};
        FormatKillNoticeShort(Case.Type, Buffer, 16, Player, Case.Marker, P);
        EXPECT_EQ(Text(Buffer), std::u16string(Case.Expected)) << Case.Type;
    }
}

TEST(KillNoticeTest, EachKindOfKillerHasItsKillCamValue)
{
    FKillCamSettings S;
    // Four different non-zero values, so a mixed-up kind shows and 0 is left to mean that a kind
    // has no value.
    S.SpyValue = 1;
    S.MercValue = 2;
    S.DroneValue = 3;
    S.GrenadeValue = 4;
    // Indexed by kind: 1 and 2 both give the mercenary value, 3 the drone's, 4 the grenade's and 6
    // the spy's. Kinds 0, 5, 7 and 8 give 0.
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
        // A fatal failure in the set-up keeps the test body from running, so the tests may use
        // Tips without a check.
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
    // In game mode 2 the bits do not follow the sub-mode: 0 to 5 read bits 1, 4, 2, 3, 6 and 5. An
    // unknown mode or sub-mode is refused for every mask.
    const FCase Cases[] = {
        {{1, 3}, 0}, {{2, 0}, 1}, {{2, 1}, 4}, {{2, 2}, 2},  {{2, 3}, 3},
        {{2, 4}, 6}, {{2, 5}, 5}, {{2, 6}, -1}, {{2, -1}, -1}, {{0, 0}, -1}, {{3, 0}, -1},
    };
    for (const FCase& Case : Cases)
        for (int32_t Bit = 0; Bit < 8; ++Bit)
            EXPECT_EQ(TooltipModeAllows(uint8_t(1u << Bit), Case.Modes), Bit == Case.Bit)
                << Case.Modes.GameMode << "/" << Case.Modes.ChallengeMode << " bit " << Bit;
}

TEST_F(ToolTipsTest, ArmingFollowsModeLevelSideAndKind)
{
    Tips->PlayerLevel = 2;
    auto Set = [&](int32_t I, uint8_t Kind, uint8_t Mask, int32_t MaxLevel, int32_t Side)
    {
        TTooltip& T = Tips->Tooltips[I];
        T.MessageKind = Kind;
        T.ModeMask = Mask;
        T.MaxPlayerLevel = MaxLevel;
        T.Side = Side;
        T.CounterReset = 100 + I;
        T.Timer = 7;
    };
    Set(0, 0, 0x40, 2, 2); // sub-mode 4, both sides
    Set(1, 0, 0x02, 2, 2); // sub-mode 0 only
    Set(2, 0, 0x40, 1, 2); // below the level
    Set(3, 0, 0x40, 5, 1); // mercenaries only
    Set(4, 0, 0x40, 5, 0); // spies only
    Set(5, 1, 0x40, 5, 2); // kind 1: armed apart
    // Entries 5 and 1 start enabled for opposite reasons. Entry 5 has to keep its state, since
    // this call leaves kind 1 alone, while entry 1 has to be switched off because its mask lacks
    // the mode.
    Tips->Tooltips[5].Enabled = 1;
    Tips->Tooltips[1].Enabled = 1;

    Tips->ArmTooltips(false, FMatchModes{2, 4}, /*bMerc*/ true);
    const bool ArmedMerc[6] = {true, false, false, true, false, true};
    // Entry 0 passes with a maximum level equal to the player's 2, so the limit is inclusive, and
    // entry 2 with a maximum of 1 fails.
    for (int32_t I = 0; I < 6; ++I)
        EXPECT_EQ(Tips->Tooltips[I].IsEnabled(), ArmedMerc[I]) << I;
    EXPECT_EQ(Tips->Tooltips[0].Counter, 100);
    EXPECT_EQ(Tips->Tooltips[0].Timer, 0);

    // Arming again for the other side also has to switch off what the first call enabled: entry 3
    // goes out and entry 4 comes in.
    Tips->ArmTooltips(false, FMatchModes{2, 4}, /*bMerc*/ false);
    EXPECT_TRUE(Tips->Tooltips[0].IsEnabled());
    EXPECT_FALSE(Tips->Tooltips[3].IsEnabled());
    EXPECT_TRUE(Tips->Tooltips[4].IsEnabled());

    // With the first argument true, kind 1 is judged as well, and mask 0x40 does not admit game
    // mode 1.
    Tips->ArmTooltips(true, FMatchModes{1, 0}, false);
    EXPECT_FALSE(Tips->Tooltips[5].IsEnabled());
}

TEST_F(ToolTipsTest, RearmingUsesUpTheShowingsAndFileHintsSetTheirBits)
{
    TTooltip& T = Tips->Tooltips[7];
    T.CounterReset = 41;
    T.RearmDelay = 9;
    T.Counter = 3;
    T.ShowsLeft = 2;
    T.Enabled = 1;
    // With false the counter and timer are reloaded from CounterReset and RearmDelay, but no
    // showing is spent. Each call with true spends one: 2 becomes 1 and the entry stays enabled,
    // then 1 becomes 0 and it is disabled.
    Tips->RearmTooltip(7, false);
    EXPECT_EQ(T.ShowsLeft, 2);
    EXPECT_EQ(T.Counter, 41);
    EXPECT_EQ(T.Timer, 9);
    Tips->RearmTooltip(7, true);
    EXPECT_TRUE(T.IsEnabled());
    Tips->RearmTooltip(7, true);
    EXPECT_FALSE(T.IsEnabled());
    // Outside the table: nothing.
    Tips->RearmTooltip(30, true);
    Tips->RearmTooltip(-1, true);
    EXPECT_FALSE(Tips->TooltipAppliesToMode(30));

    // Starting with all bits set shows both the bits a hint clears and those outside 0xFC0 that it
    // has to leave alone.
    Tips->EventFlags = -1;
    Tips->ShowEntireFileHint(1, 0);
    EXPECT_FLOAT_EQ(Tips->FlagTimer, 1.0f);
    // Bits 6, 7, 8 cleared, 9 set, value 2 in bits 10-11.
    EXPECT_EQ(Tips->EventFlags & 0xFC0, (1 << 9) | (2 << 10));
    EXPECT_EQ(Tips->EventFlags & ~0xFC0, ~0xFC0);
    // Works on what the previous hint left, so bit 9 and the old value 2 have to be cleared first:
    // the field goes from 0xA00 to 0x480.
    Tips->ShowFileSecuredHint(0, 3);
    // Bits 6, 8, 9 cleared, 7 set, value 1.
    EXPECT_EQ(Tips->EventFlags & 0xFC0, (1 << 7) | (1 << 10));
}
