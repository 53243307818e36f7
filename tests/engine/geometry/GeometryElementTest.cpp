// The seven kinds of interaction geometry element: their queries, debug
// drawing, export lines and stored form across the package versions.

#include "../EngineTestSupport.h"
#include "../model/ModelTestSupport.h"
#include "GeometryTestSupport.h"

#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "engine/LevelRecords.h"
#include "engine/geometry/GeometryElement.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <cmath>
#include <memory>
#include <string>

namespace
{
using FElementPtr = std::unique_ptr<FGeometryElement>;

// Wraps the raw pointer from CreateGeometryElement so the element is freed when the test's pointer
// goes away, even when an ASSERT leaves the test early. C defaults to the zero vector, which suits
// the kinds whose third point a case does not care about.
FElementPtr Make(int32_t Kind, const FVector& A, const FVector& B, const FVector& C = FVector())
{
    return FElementPtr(CreateGeometryElement(Kind, A, B, C));
}

// The order matters to the ExportLines test, whose keyword table is matched to this one by index;
// a kind added or moved here has to be added or moved there too.
const int32_t AllKinds[] = {GEK_Pole, GEK_Fence, GEK_HandOverHand, GEK_Ledge, GEK_Ladder, GEK_Pipe, GEK_ZipLine};

class GeometryElementTest : public EngineTest
{
};

// Checks the factory first, with one new element per kind and then values it must refuse, and
// after that the flag and point accessors on a single pipe.
TEST_F(GeometryElementTest, KindsAndDefaults)
{
    for (const int32_t Kind : AllKinds)
    {
        FElementPtr Element(CreateGeometryElement(Kind));
        ASSERT_NE(Element, nullptr);
        EXPECT_EQ(Element->GetKind(), Kind);
        EXPECT_EQ(Element->Flags, 0);
        EXPECT_EQ(Element->AuxWord, 0);
        EXPECT_EQ(Element->ActivationMask, 0);
        EXPECT_EQ(Element->LinkedActor, nullptr);
        EXPECT_EQ(Element->Point3, FVector());
    }
    // Refused values give a null pointer, not some default kind, so a caller has to test the
    // result before using it.
    for (const int32_t NotAKind : {0, 3, 128, -1, 0x7F})
        EXPECT_EQ(CreateGeometryElement(NotAKind), nullptr);

    FElementPtr Pipe = Make(GEK_Pipe, {1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    // The three-point factory call fills the working copies as well as the authored points; no
    // SetCurrentPoints call has been made here.
    EXPECT_EQ(Pipe->CurrentPoint3, FVector(7, 8, 9));
    Pipe->SetFlag(GEF_PipeSideFixed | GEF_Excluded);
    EXPECT_TRUE(Pipe->TestFlag(GEF_Excluded));
    // Clearing takes out just the named bit: of the two flags set together, GEF_PipeSideFixed has
    // to survive.
    Pipe->ClearFlag(GEF_Excluded);
    EXPECT_EQ(Pipe->Flags, GEF_PipeSideFixed);
    FVector* P1 = nullptr;
    FVector* P2 = nullptr;
    FVector* P3 = nullptr;
    Pipe->GetCurrentPoints(P1, P2, P3);
    // Addresses are compared, not values: both getters hand out pointers into the element itself.
    // They are valid only while the element lives, and a write through them changes it.
    EXPECT_EQ(P3, &Pipe->CurrentPoint3);
    Pipe->GetPoints(P1, P2, P3);
    EXPECT_EQ(P2, &Pipe->Point2);
}

// Authored and working points are made to differ on purpose, so each expected value also shows
// which of the two sets a kind answers from.
TEST_F(GeometryElementTest, ClosestPointAndDirectionPerKind)
{
    struct FCase
    {
        int32_t Kind;
        FVector A, B, C;
        FVector Query;
        FVector Closest;
        FVector Direction;
    };
    // The working copies are moved 10 along Y: fences, bars, ledges,
    // ladders and pipes follow them, poles and zip lines keep the authored points.
    const FCase Cases[] = {
        {GEK_Fence, {0, 0, 0}, {100, 0, 50}, {}, {50, 50, 0}, {40, 10, 20}, {1, 0, 0}},
        {GEK_HandOverHand, {0, 0, 0}, {0, 100, 0}, {}, {0, 200, 0}, {0, 110, 0}, {0, 1, 0}},
        {GEK_Ledge, {0, 0, 0}, {30, 40, 0}, {}, {-10, -10, 0}, {0, 10, 0}, {0.6f, 0.8f, 0}},
        {GEK_Ladder, {0, 0, 0}, {0, 0, 300}, {0, -50, 0}, {5, 5, 150}, {0, 10, 150}, {0, -1, 0}},
        {GEK_Pipe, {0, 0, 0}, {0, 0, 300}, {20, 0, 0}, {0, 0, 400}, {0, 10, 300}, {1, 0, 0}},
        {GEK_Pole, {0, 0, 0}, {0, 0, 300}, {}, {5, 5, 150}, {0, 0, 150}, {0, 0, 1}},
        {GEK_ZipLine, {0, 0, 100}, {100, 0, 0}, {}, {50, 0, 80}, {35, 0, 65}, {0.70710677f, 0, -0.70710677f}},
        {GEK_ZipLine, {0, 0, 0}, {100, 0, 100}, {}, {-50, 0, 0}, {0, 0, 0}, {-0.70710677f, 0, -0.70710677f}},
        {GEK_ZipLine, {0, 0, 5}, {0, 50, 5}, {}, {0, 25, 50}, {0, 25, 5}, {0, 1, 0}}, // level: toward Point2
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Kind);
        FElementPtr Element = Make(Case.Kind, Case.A, Case.B, Case.C);
        const FVector Shift(0, 10, 0);
        // All three points move together, so directions taken between them are unchanged and only
        // the closest points reveal the shift.
        Element->SetCurrentPoints(Case.A + Shift, Case.B + Shift, Case.C + Shift);
        FVector Direction;
        FVector Closest;
        Element->GetClosestPointAndDirection(Case.Query, Direction, Closest);
        EXPECT_NEAR((Closest - Case.Closest).Length(), 0.0f, 1e-3f);
        EXPECT_NEAR((Direction - Case.Direction).Length(), 0.0f, 1e-5f);
        // The distance has to agree with the closest point above, so it must be measured against
        // the same set of points for that kind.
        EXPECT_NEAR(Element->DistanceToPoint(Case.Query), (Case.Query - Case.Closest).Length(), 1e-3f);
    }

    // A fence standing upright has almost no horizontal direction: it stays unnormalised.
    FElementPtr Upright = Make(GEK_Fence, {0, 0, 0}, {0.00001f, 0, 100});
    FVector Direction;
    FVector Closest;
    Upright->GetClosestPointAndDirection(FVector(), Direction, Closest);
    // The horizontal part is only 0.00001 long. A normalised result would have length 1 and a
    // zeroed one would fail the next check, so the two bounds together pin the raw value.
    EXPECT_LT(Direction.Length(), 1e-4f);
    EXPECT_GT(Direction.Length(), 0.0f);
}

// Each temporary element lives until its full expression ends, which is long enough for the
// comparison to use the dereferenced pointer.
TEST_F(GeometryElementTest, SameElementsAndSharedEndpoints)
{
    FElementPtr Fence = Make(GEK_Fence, {0, 0, 0}, {100, 0, 0});
    EXPECT_TRUE(Fence->IsSameAs(*Make(GEK_Fence, {0.09f, 0, 0}, {100, -0.09f, 0})));
    // The tolerance is exclusive: an offset of 0.09 still counts as the same element, 0.1 no
    // longer does.
    EXPECT_FALSE(Fence->IsSameAs(*Make(GEK_Fence, {0.1f, 0, 0}, {100, 0, 0})));
    // Identical points are not enough; the kinds have to match as well.
    EXPECT_FALSE(Fence->IsSameAs(*Make(GEK_HandOverHand, {0, 0, 0}, {100, 0, 0})));
    // Ladders and pipes also compare their third point.
    FElementPtr Ladder = Make(GEK_Ladder, {0, 0, 0}, {0, 0, 200}, {0, 10, 0});
    EXPECT_TRUE(Ladder->IsSameAs(*Make(GEK_Ladder, {0, 0, 0}, {0, 0, 200}, {0, 10.05f, 0})));
    EXPECT_FALSE(Ladder->IsSameAs(*Make(GEK_Ladder, {0, 0, 0}, {0, 0, 200}, {0, -10, 0})));

    // The tolerance is 2 on each axis, not a distance: the offset (1.9, 1, -1) is about 2.38 long
    // and still matches. The kinds may differ, here a fence and a ledge.
    EXPECT_TRUE(Fence->SharesEndpoint(*Make(GEK_Ledge, {101.9f, 1, -1}, {300, 0, 0})));  // its Point1 at our Point2
    EXPECT_TRUE(Fence->SharesEndpoint(*Make(GEK_Ledge, {-300, 0, 0}, {1.9f, 1.9f, 0}))); // its Point2 at our Point1
    // Exactly 2 away on X is already too far.
    EXPECT_FALSE(Fence->SharesEndpoint(*Make(GEK_Ledge, {102, 0, 0}, {300, 0, 0})));
    // Here both points coincide in the same order, Point1 on Point1 and Point2 on Point2, and the
    // answer is still no.
    EXPECT_FALSE(Ladder->SharesEndpoint(*Make(GEK_Fence, {0, 0, 0}, {0, 0, 200})));
    EXPECT_FALSE(Make(GEK_Pipe, {0, 0, 0}, {0, 0, 200})->SharesEndpoint(*Fence));
}

// The box spans 0 to 100 on each axis. No segment falls on any axis going from A to B, so the
// expected ClipMin is the end nearer A and ClipMax the end nearer B.
TEST_F(GeometryElementTest, ClipToBox)
{
    const FVector Min(0, 0, 0);
    const FVector Max(100, 100, 100);
    struct FCase
    {
        FVector A, B;
        bool Inside;
        FVector ClipMin, ClipMax;
    };
    // The two corner rows differ only in where the line meets X=0. From (-20,60) to (60,140) it
    // crosses at Y=80 and leaves through Y=100 at X=20. From (-30,90) to (30,150) it is already at
    // Y=120 there, so it misses the box although its bounds overlap it; a test on bounds alone
    // would accept it.
    const FCase Cases[] = {
        {{10, 10, 10}, {90, 50, 20}, true, {10, 10, 10}, {90, 50, 20}},   // whole
        {{-10, 10, 10}, {-5, 90, 90}, false, {}, {}},                     // beyond X minimum
        {{-50, 50, 50}, {150, 50, 50}, true, {0, 50, 50}, {100, 50, 50}}, // through both X faces
        {{-50, -50, 50}, {50, 50, 50}, true, {0, 0, 50}, {50, 50, 50}},   // in through a corner
        {{-20, 60, 50}, {60, 140, 50}, true, {0, 80, 50}, {20, 100, 50}}, // across a corner
        {{-30, 90, 50}, {30, 150, 50}, false, {}, {}},                    // past the corner
    };
    for (const FCase& Case : Cases)
    {
        FElementPtr Element = Make(GEK_Fence, Case.A, Case.B);
        FVector ClipMin;
        FVector ClipMax;
        ASSERT_EQ(Element->ClipToBox(ClipMin, ClipMax, Min, Max), Case.Inside) << Case.A.X << " " << Case.A.Y;
        // The clip outputs are not examined after a miss, so nothing here promises what they hold.
        if (!Case.Inside)
            continue;
        EXPECT_NEAR((ClipMin - Case.ClipMin).Length(), 0.0f, 1e-3f);
        EXPECT_NEAR((ClipMax - Case.ClipMax).Length(), 0.0f, 1e-3f);
    }
    FVector BoundsMin;
    FVector BoundsMax;
    // The bounds come from the first two points only, sorted per axis: the third point at -100
    // must not widen them.
    Make(GEK_Ladder, {5, -1, 7}, {2, 3, 9}, {-100, -100, -100})->GetBounds(BoundsMin, BoundsMax);
    EXPECT_EQ(BoundsMin, FVector(2, -1, 7));
    EXPECT_EQ(BoundsMax, FVector(5, 3, 9));
}

// Drawing is not read-only: DrawDebug rewrites the authored Point2 and Point3 of some kinds, and
// the checks cover those changes as well as the recorded lines.
TEST_F(GeometryElementTest, DebugDrawingSquaresPolesPipesAndLadders)
{
    FRecordingGeometryDraw Draw;
    // Ladders snap to whole rungs of 64: 224 high gives 3 rungs, 200 gives 4.
    for (const auto& [Height, Snapped] : {std::pair<float, float>{224, 192}, {200, 256}, {10, 192}, {5000, 46 * 64}})
    {
        // Point2 starts 2 off to the side and Point3 equals Point1, so one call has to straighten
        // the ladder, snap its height and supply a facing.
        FElementPtr Ladder = Make(GEK_Ladder, {10, 20, 30}, {12, 20, 30 + Height}, {10, 20, 30});
        Ladder->DrawDebug(Draw);
        // The snap is not plain rounding: 200 is 3.125 rungs and goes up to 4, while 224 is 3.5
        // and goes down to 3. A height of 10 still yields 3 rungs, and 5000, about 78 rungs,
        // yields 46.
        EXPECT_EQ(Ladder->Point2, FVector(10, 20, 30 + Snapped));
        EXPECT_EQ(Ladder->Point3, FVector(20, 20, 30));                 // no facing given: along X
        EXPECT_EQ(Ladder->CurrentPoint2, FVector(12, 20, 30 + Height)); // the working copies stay
    }
    // Drops whatever the ladders drew, so the indices below count from the pole.
    Draw.Lines.clear();
    FElementPtr Pole = Make(GEK_Pole, {0, 0, 0}, {30, 40, 100});
    Pole->DrawDebug(Draw);
    // The sideways offset of (30,40) is gone, leaving the pole upright over Point1, and the height
    // changes from 100 to 150.
    EXPECT_EQ(Pole->Point2, FVector(0, 0, 150));
    FElementPtr Pipe = Make(GEK_Pipe, {0, 0, 0}, {0, 0, 400}, {0, -3, 50});
    Pipe->DrawDebug(Draw);
    EXPECT_EQ(Pipe->Point2, FVector(0, 0, 400));
    // The facing loses its height and is set to length 10, so (0,-3,50) becomes (0,-10,0).
    EXPECT_EQ(Pipe->Point3, FVector(0, -10, 0));
    FElementPtr Ledge = Make(GEK_Ledge, {0, 0, 0}, {100, 0, 0}, {0, 30, 99});
    Ledge->DrawDebug(Draw);
    // This third point differs from Point1 in height only. With that dropped no facing is left, so
    // the ledge adds one line instead of two.
    FElementPtr FlatLedge = Make(GEK_Ledge, {0, 0, 0}, {100, 0, 0}, {0, 0, 50});
    FlatLedge->DrawDebug(Draw);
    ASSERT_EQ(Draw.Lines.size(), 6u); // pole, pipe and its facing, ledge and its facing, flat ledge
    EXPECT_EQ(Draw.Lines[0].Color, FPlane(0.375f, 0.36f, 0.48f, 0));
    EXPECT_EQ(Draw.Lines[2].End, FVector(0, -10, 0));
    // A ledge draws its facing from the middle of its edge, again flattened and 10 long.
    EXPECT_EQ(Draw.Lines[4].Start, FVector(50, 0, 0));
    EXPECT_EQ(Draw.Lines[4].End, FVector(50, 10, 0));
    EXPECT_EQ(Draw.Lines[5].Color, FPlane(0.5f, 0, 0.5f, 0));
}

TEST_F(GeometryElementTest, ExportLines)
{
    // The actor needs a fixed name because the export line identifies the linked actor by name;
    // with no actor linked it prints None.
    AActor* Rope =
        static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(u"Rope7"), 0));
    const struct
    {
        int32_t Kind;
        bool Linked;
        const char16_t* Line;
    } Cases[] = {
        {GEK_Fence, true,
         u"    GE ADD FENCE X1=1.000000 Y1=2.000000 Z1=3.000000 X2=4.000000 Y2=5.000000 Z2=6.500000 NOSLIDE=UNUSED "
         u"NOHOIST=UNUSED NOGETOUT=UNUSED LINKEDACTOR=Rope7 SUBMAP=V FLAGS=260 \r\n"},
        {GEK_Pole, false,
         u"    GE ADD POLE X1=1.000000 Y1=2.000000 Z1=3.000000 X2=4.000000 Y2=5.000000 Z2=6.500000 NOSLIDE=UNUSED "
         u"NOHOIST=UNUSED NOGETOUT=UNUSED LINKEDACTOR=None SUBMAP=V FLAGS=260 \r\n"},
        {GEK_Ladder, false,
         u"    GE ADD LADDER X1=1.000000 Y1=2.000000 Z1=3.000000 X2=4.000000 Y2=5.000000 Z2=6.500000 X3=-7.000000 "
         u"Y3=8.000000 Z3=9.000000 NOSLIDE=UNUSED NOHOIST=UNUSED NOGETOUT=UNUSED LINKEDACTOR=None SUBMAP=V FLAGS=260 "
         u"\r\n"},
    };
    // Runs parallel to AllKinds, entry for entry.
    const char16_t* Keywords[] = {u"POLE", u"FENCE", u"HOH", u"LG", u"LADDER", u"PIPE", u"ZL"};
    for (const auto& Case : Cases)
    {
        FElementPtr Element = Make(Case.Kind, {1, 2, 3}, {4, 5, 6.5f}, {-7, 8, 9});
        Element->Flags = 260;
        Element->LinkedActor = Case.Linked ? Rope : nullptr;
        FRecordingLog Output;
        Element->ExportText(Output);
        std::u16string Text;
        // The exporter may log a line in several pieces, so they are joined before the whole text
        // is compared.
        for (const std::u16string& Piece : Output.Lines)
            Text += Piece;
        EXPECT_EQ(Text, std::u16string(Case.Line));
    }
    // Every kind writes its keyword; ledges, ladders and pipes their third point.
    for (size_t I = 0; I < std::size(AllKinds); ++I)
    {
        FElementPtr Element = Make(AllKinds[I], {1, 2, 3}, {4, 5, 6}, {7, 8, 9});
        FRecordingLog Output;
        Element->ExportText(Output);
        ASSERT_FALSE(Output.Lines.empty());
        // A find result of 0 means the line begins with this text, so the indentation is checked
        // too.
        EXPECT_EQ(Output.Lines[0].find(std::u16string(u"    GE ADD ") + Keywords[I] + u" X1="), 0u);
        const bool ThreePoints = AllKinds[I] == GEK_Ledge || AllKinds[I] == GEK_Ladder || AllKinds[I] == GEK_Pipe;
        EXPECT_EQ(Output.Lines[0].find(u"X3=7.000000") != std::u16string::npos, ThreePoints);
    }
}

// Saves and reloads each kind in the current format, then reads hand-built bytes of older
// versions, and last a damaged record.
TEST_F(GeometryElementTest, StoredFormAcrossPackageVersions)
{
    AActor* Owner = static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
    // The writer, the reader and the expected bytes all use this one table, so a stored reference
    // to Owner means the same object to each of them.
    FObjectTable Table;
    // Saved elements always carry the current format.
    for (const int32_t Kind : AllKinds)
    {
        FElementPtr Element = Make(Kind, {1, 2, 3}, {4, 5, 6}, {7, 8, 9});
        Element->Flags = 0x104;
        Element->AuxWord = -5;
        Element->ActivationMask = 6;
        Element->GlobalIndex = 31;
        Element->LinkedActor = Owner;
        // The working copies are set apart from the authored points to show that they are not
        // stored: the expected bytes hold only the authored ones, and loading fills the working
        // copies from those.
        Element->SetCurrentPoints({9, 9, 9}, {9, 9, 9}, {9, 9, 9});
        TArray<uint8_t> Data;
        {
            FTableWriter Writer(Data, Table, 100); // the stream's version does not matter when saving
            FGeometryElement* Saved = Element.get();
            ASSERT_TRUE(SerializeGeometryElement(Writer, Saved));
        }
        EXPECT_EQ(ToVector(Data),
                  ToVector(ElementBytes(Kind, 275, 0x104, -5, 6, 31, &Table, Owner, {1, 2, 3}, {4, 5, 6}, {7, 8, 9})));
        FTableReader Reader(Data, Table, 275);
        FGeometryElement* Loaded = nullptr;
        ASSERT_TRUE(SerializeGeometryElement(Reader, Loaded));
        // Loading creates the element and leaves it to the caller, so it is taken into an owning
        // pointer before any further check.
        FElementPtr Owned(Loaded);
        // The reader must stop exactly at the end; a field skipped or read twice would shift
        // whatever follows in a real package.
        EXPECT_EQ(Reader.GetPosition(), Data.Num());
        EXPECT_EQ(Loaded->GetKind(), Kind);
        EXPECT_EQ(Loaded->Flags, 0x104);
        EXPECT_EQ(Loaded->AuxWord, -5);
        EXPECT_EQ(Loaded->ActivationMask, 6);
        EXPECT_EQ(Loaded->GlobalIndex, 31);
        EXPECT_EQ(Loaded->LinkedActor, Owner);
        EXPECT_EQ(Loaded->Point3, FVector(7, 8, 9));
        EXPECT_EQ(Loaded->CurrentPoint1, FVector(1, 2, 3));
        EXPECT_EQ(Loaded->CurrentPoint3, FVector(7, 8, 9));
    }

    // Older packages: each version gate in turn.
    for (const int32_t Version : {170, 174, 175, 187, 188, 193, 194, 195, 196, 210, 211, 275})
        for (const int32_t Kind : {GEK_Ledge, GEK_Pipe})
        {
            SCOPED_TRACE(Version);
            const TArray<uint8_t> Data =
                ElementBytes(Kind, Version, 8, 1, 2, 44, &Table, Owner, {1, 1, 1}, {2, 2, 2}, {3, 3, 3});
            FTableReader Reader(Data, Table, Version);
            FGeometryElement* Loaded = nullptr;
            ASSERT_TRUE(SerializeGeometryElement(Reader, Loaded));
            FElementPtr Owned(Loaded);
            // Some listed versions, such as 194 and 211, have no value check of their own below.
            // For them, this position shows that the loader expects as many bytes as that version
            // stores.
            EXPECT_EQ(Reader.GetPosition(), Data.Num());
            EXPECT_EQ(Loaded->Flags, 8);
            // The index is read from 175 on; an element from 174 or earlier gets -1, not 0.
            EXPECT_EQ(Loaded->GlobalIndex, Version > 174 ? 44 : -1);
            // The actor link is read from 188 on and stays null before that.
            EXPECT_EQ(Loaded->LinkedActor, Version > 187 ? Owner : nullptr);
            // A ledge before 196 has no third point; pipes always store it.
            const FVector Third = Kind == GEK_Pipe || Version >= 196 ? FVector(3, 3, 3) : FVector();
            EXPECT_EQ(Loaded->Point3, Third);
            // The working copy follows the loaded point in both cases, including the zero vector
            // of a ledge from 195 or earlier.
            EXPECT_EQ(Loaded->CurrentPoint3, Third);
        }

    // A kind that is none of the seven fails the load and makes nothing.
    TArray<uint8_t> Data = ElementBytes(GEK_Fence, 275, 0, 0, 0, 0, &Table, nullptr, {}, {}, {});
    // The kind comes first in the record, so this one byte turns a valid fence into kind 3, which
    // the factory also refuses.
    Data[0] = 3;
    FTableReader Reader(Data, Table, 275);
    FGeometryElement* Loaded = nullptr;
    EXPECT_FALSE(SerializeGeometryElement(Reader, Loaded));
    EXPECT_EQ(Loaded, nullptr);
    // The failure is recorded on the reader as well as returned, so code that looks only at the
    // stream can still notice it.
    EXPECT_NE(Reader.Error, 0);
}
} // namespace
