// The map source's geometry element statement: its reference point, flags,
// auxiliary word and linked actor, and the lines it refuses.

#include "engine/geometry/GeometryElement.h"
#include "tools/mapbuild/MapSource.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
const char* const Head = "room Hall -100 -100 0 100 100 100\n"
                         "actor Engine.Info rope 0 0 50\n";

TEST(MapElementSource, AGeLineGivesItsReferencePointFlagsAuxAndLink)
{
    FMapSource Source;
    std::string Error;
    // The p3 option takes three words separated by spaces, and flags= after it must still be read
    // as an option of its own.
    ASSERT_TRUE(ParseMapSource(std::string(Head) +
                                   "ge ledge -90 -50 80  90 -50 80  mask=1 p3=-90 -40.5 80 flags=0x104 aux=7\n"
                                   "ge zipline 0 0 90  80 0 40  link=rope flags=128\n"
                                   "ge pipe 0 0 10  0 0 90 flags=010\n",
                               Source, Error))
        << Error;
    ASSERT_EQ(Source.Elements.size(), 3u);
    const FMapElement& Ledge = Source.Elements[0];
    EXPECT_EQ(Ledge.Kind, GEK_Ledge);
    EXPECT_EQ(Ledge.Point3, (std::array<float, 3>{-90, -40.5f, 80}));
    EXPECT_EQ(Ledge.Mask, 1);
    // 0x104 is 256 + 4, so the hexadecimal form has to set exactly these two bits.
    EXPECT_EQ(Ledge.Flags, GEF_Excluded | GEF_PipeSideFixed);
    EXPECT_EQ(Ledge.Aux, 7);
    EXPECT_TRUE(Ledge.Link.empty());
    EXPECT_EQ(Source.Elements[1].Link, "rope");
    EXPECT_EQ(Source.Elements[1].Flags, GEF_LinkedTarget);
    // Without p3 the reference point is the second point; a leading 0 is decimal.
    EXPECT_EQ(Source.Elements[2].Point3, Source.Elements[2].Point2);
    // Reading 010 as octal would give 8 here.
    EXPECT_EQ(Source.Elements[2].Flags, 10);
}

TEST(MapElementSource, BrokenGeLinesAreRefusedWithTheirLine)
{
    // Near misses of valid options: 4x has a digit then a stray letter, 0x has no digits,
    // 99999999999 does not fit 32 bits, and rope is an actor's name but no element kind.
    const struct
    {
        const char* Line;
        const char* Why;
    } Cases[] = {
        {"ge ledge 0 0 0  10 0 0  p3=1 2", "p3 wants a point"},
        {"ge ledge 0 0 0  10 0 0  p3=1,2,3", "p3 wants a point"},
        {"ge ledge 0 0 0  10 0 0  flags=abc", "flags wants a whole number"},
        {"ge ledge 0 0 0  10 0 0  flags=4x", "flags wants a whole number"},
        {"ge ledge 0 0 0  10 0 0  flags=0x", "flags wants a whole number"},
        {"ge ledge 0 0 0  10 0 0  flags= 4", "flags wants a whole number"},
        {"ge ledge 0 0 0  10 0 0  aux=99999999999", "aux wants a whole number"},
        {"ge ledge 0 0 0  10 0 0  mask=300", "mask wants a whole number from 0 to 255"},
        {"ge ledge 0 0 0  10 0 0  link=nobody", "link names actor 'nobody' before it is placed"},
        {"ge ledge 0 0 0  10 0 0  colour=3", "unknown option 'colour'"},
        {"ge ledge 0 0 0  10 0 0  loose", "unknown word 'loose'"},
        {"ge ledge 0 0 0  10 0", "ge needs two points"},
        {"ge rope 0 0 0  10 0 0", "unknown geometry element kind 'rope'"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Line);
        FMapSource Source;
        std::string Error;
        EXPECT_FALSE(ParseMapSource(std::string(Head) + Case.Line + "\n", Source, Error));
        EXPECT_NE(Error.find("line 3"), std::string::npos) << Error;
        EXPECT_NE(Error.find(Case.Why), std::string::npos) << Error;
        // A refused line must not leave a half-read element behind.
        EXPECT_TRUE(Source.Elements.empty());
    }
}
} // namespace
