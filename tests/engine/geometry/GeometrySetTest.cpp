// The geometry element set: its stored form at set versions 4 and 5 and the
// legacy rebuild, its partition's box queries against a brute-force scan,
// duplicates and numbering, and damaged sets refused.

#include "../EngineTestSupport.h"
#include "GeometryTestSupport.h"

#include "core/CompactIndex.h"
#include "engine/LevelRecords.h"
#include "engine/geometry/GeometrySet.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>

namespace
{
// Checks a geometry set by comparing its answers with slower, independent ones: box queries with a
// scan over the elements, saved bytes with a head written by hand, and a loaded partition with the
// one it was saved from. Random elements from a fixed seed fill a set, RebuildPartition numbers
// them and builds the tree, and only then are queries or saves compared. The fixture's Save and
// Load share one object table, so references written by one resolve in the other. Streams put
// together word by word cover the legacy layout and the damaged sets a load must refuse and leave
// empty.
const int32_t AllKinds[] = {GEK_Pole, GEK_Fence, GEK_HandOverHand, GEK_Ledge, GEK_Ladder, GEK_Pipe, GEK_ZipLine};

// Random elements over a square of the given side, 0 to 500 high.
void FillRandom(FGeometrySet& Set, int32_t Count, float Side, uint32_t Seed)
{
    // The elements are only appended: the caller has to call RebuildPartition before the set can
    // be queried. A fixed seed repeats the same elements from run to run.
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<float> Position(0.0f, Side);
    std::uniform_real_distribution<float> Height(0.0f, 500.0f);
    std::uniform_real_distribution<float> Offset(-150.0f, 150.0f);
    for (int32_t I = 0; I < Count; ++I)
    {
        // The 7 is the length of AllKinds and has to grow with it, or a new kind is never drawn.
        const int32_t Kind = AllKinds[Random() % 7];
        // C++ leaves the order in which these arguments are evaluated open, so the same seed can
        // give other coordinates under another compiler. Tests should compare against a scan, not
        // against fixed positions.
        const FVector A(Position(Random), Position(Random), Height(Random));
        // Some stand upright, some lie flat, some slant.
        const uint32_t Shape = Random() % 3;
        // Upright elements are 64 to 264 high, since Height gives 0 to 500 and is scaled by 0.4.
        // The offsets of the other two shapes can take B up to 150 outside the square, and a
        // slanting one below height 0.
        const FVector B = Shape == 0   ? A + FVector(0, 0, 64.0f + Height(Random) * 0.4f)
                          : Shape == 1 ? A + FVector(Offset(Random), Offset(Random), 0)
                                       : A + FVector(Offset(Random), Offset(Random), Offset(Random));
        Set.Elements.AddItem(CreateGeometryElement(Kind, A, B, A + FVector(10, 0, 0)));
    }
}

// What a box query must return: the active elements with a part inside the box.
std::set<FGeometryElement*> BruteForce(const FGeometrySet& Set, const FVector& Min, const FVector& Max)
{
    // The partition is never consulted here, so a mistake in building or walking it can't show up
    // in both answers.
    std::set<FGeometryElement*> Result;
    for (int32_t I = 0; I < Set.GetCombinedCount(); ++I)
    {
        FGeometryElement* Element = Set.GetElement(I);
        FVector ClipMin;
        FVector ClipMax;
        // The clipped ends are not used; only whether some part of the element is left inside the
        // box counts.
        if (Set.IsActive(*Element) && Element->ClipToBox(ClipMin, ClipMax, Min, Max))
            Result.insert(Element);
    }
    return Result;
}

// The partition as combined indices: per node its kind, split value or leaf
// range, and the leaf's elements in index order (a leaf keeps its range in
// address order, which differs from one run to the next).
std::vector<float> PartitionShape(FGeometrySet& Set)
{
    // The tree is written parent first, then left, then right. A split at 0.5 over leaves [0, 1)
    // and [1, 3) with entries 0, 1, 0 gives: split kind, 0.5, leaf kind, 0, 1, 0, leaf kind, 1, 3,
    // 0, 1. The last two are the second leaf's entries 1, 0 after sorting.
    std::vector<float> Shape;
    std::function<void(FGeometryPartitionNode*)> Walk = [&](FGeometryPartitionNode* Node)
    {
        // A missing child still writes -1, so a node with only a left child and one with only a
        // right child give different lists.
        Shape.push_back(Node ? float(Node->GetNodeKind()) : -1.0f);
        if (!Node)
            return;
        if (Node->GetNodeKind() == GPK_Leaf)
        {
            auto* Leaf = static_cast<FGeometryPartitionLeaf*>(Node);
            Shape.push_back(float(Leaf->First));
            Shape.push_back(float(Leaf->Last));
            std::vector<int32_t> Indices;
            for (int32_t I = Leaf->First; I < Leaf->Last; ++I)
                Indices.push_back(Set.PartitionElements[I]->GlobalIndex);
            std::sort(Indices.begin(), Indices.end());
            Shape.insert(Shape.end(), Indices.begin(), Indices.end());
            return;
        }
        auto* Split = static_cast<FGeometrySplitNode*>(Node);
        Shape.push_back(Split->SplitValue);
        Walk(Split->Left);
        Walk(Split->Right);
    };
    Walk(Set.Partition);
    return Shape;
}

// Saves, loads and queries sets for the tests below, with stream version 275 unless a test passes
// another to Load.
class GeometrySetTest : public EngineTest
{
protected:
    TArray<uint8_t> Save(FGeometrySet& Set)
    {
        // A stream error is reported as a failure here, but the bytes written so far are still
        // returned and the test goes on.
        TArray<uint8_t> Data;
        FTableWriter Writer(Data, Table, 275);
        Set.Serialize(Writer);
        EXPECT_EQ(Writer.Error, 0);
        return Data;
    }
    // Loads into Set; the stream's error flag.
    int32_t Load(FGeometrySet& Set, const TArray<uint8_t>& Data, int32_t Version = 275)
    {
        // The error is returned and not checked, because the tests on damaged sets expect it to be
        // nonzero.
        FTableReader Reader(Data, Table, Version);
        Set.Serialize(Reader);
        return Reader.Error;
    }
    std::vector<FGeometryElement*> Query(FGeometrySet& Set, const FVector& Min, const FVector& Max)
    {
        // The copy keeps the query's own order, so a test can check the order as well as the
        // contents.
        TArray<FGeometryElement*> Result;
        Set.CollectInBox(Result, Min, Max);
        return std::vector<FGeometryElement*>(Result.begin(), Result.end());
    }

    // Used by both Save and Load. With a table for each, a linked actor's stored reference would
    // have nothing to resolve against on loading.
    FObjectTable Table;
};

TEST_F(GeometrySetTest, BoxQueriesEqualABruteForceScan)
{
    // The small counts cover a tree with hardly anything to split, and 1000 a deep one. The count
    // is also the seed, so each size gets its own elements.
    for (const int32_t Count : {1, 2, 3, 40, 1000})
    {
        SCOPED_TRACE(Count);
        FGeometrySet Set;
        FillRandom(Set, Count, 4000.0f, uint32_t(Count));
        Set.RebuildPartition();
        ASSERT_NE(Set.Partition, nullptr);
        std::mt19937 Random(5);
        std::uniform_real_distribution<float> Position(-200.0f, 4200.0f);
        std::uniform_real_distribution<float> Size(1.0f, 600.0f);
        for (int32_t Round = 0; Round < 300; ++Round)
        {
            // The box corners run from -200 to 4200 in X and Y and from -30 to 630 in Z, a little
            // beyond the square of 4000, so some boxes lie partly or wholly outside the elements.
            const FVector Min(Position(Random), Position(Random), Position(Random) * 0.15f);
            const FVector Max = Min + FVector(Size(Random), Size(Random), Size(Random));
            const std::vector<FGeometryElement*> Found = Query(Set, Min, Max);
            // Once each, in ascending address.
            EXPECT_TRUE(std::is_sorted(Found.begin(), Found.end(), std::less<FGeometryElement*>()));
            // Needed beside the order check, because is_sorted also accepts equal neighbours.
            EXPECT_EQ(std::set<FGeometryElement*>(Found.begin(), Found.end()).size(), Found.size());
            // The leaves give candidates: every element in the box is among
            // them, and the exact test leaves exactly the brute-force answer.
            const std::set<FGeometryElement*> Expected = BruteForce(Set, Min, Max);
            // A query may return elements that merely share a leaf with the box, so Found itself
            // can be larger than Expected. Comparing the two directly would fail on correct
            // results.
            std::set<FGeometryElement*> Exact;
            for (FGeometryElement* Element : Found)
            {
                FVector ClipMin;
                FVector ClipMax;
                if (Element->ClipToBox(ClipMin, ClipMax, Min, Max))
                    Exact.insert(Element);
            }
            EXPECT_EQ(Exact, Expected) << Round;
        }
    }
}

TEST_F(GeometrySetTest, QueryEdgeCases)
{
    // With no elements the rebuild leaves no root node, and a query has to cope with that and
    // return nothing.
    FGeometrySet Empty;
    Empty.RebuildPartition();
    EXPECT_EQ(Empty.Partition, nullptr);
    EXPECT_TRUE(Query(Empty, FVector(-1e9f, -1e9f, -1e9f), FVector(1e9f, 1e9f, 1e9f)).empty());

    FGeometrySet Set;
    FillRandom(Set, 200, 1000.0f, 3);
    // A long bar across everything is listed in many leaves but returned once.
    FGeometryElement* Bar =
        CreateGeometryElement(GEK_HandOverHand, FVector(0, 0, 250), FVector(1000, 1000, 250), FVector());
    Set.Elements.AddItem(Bar);
    Set.RebuildPartition();
    int32_t Listed = 0;
    for (FGeometryElement* Element : Set.PartitionElements)
        Listed += Element == Bar;
    // Without this the next check would prove little: an element listed in a single leaf is
    // returned once even if nothing removes repeats.
    EXPECT_GT(Listed, 1);
    const std::vector<FGeometryElement*> All = Query(Set, FVector(-10, -10, -10), FVector(2000, 2000, 2000));
    EXPECT_EQ(std::count(All.begin(), All.end(), Bar), 1);
    // Every element starts at a point within 0 to 1000 across and 0 to 500 high, or is the bar, so
    // each has a part in this box even where its other end sticks out.
    EXPECT_EQ(All.size(), size_t(Set.Elements.Num()));

    // A box that only touches the bounds finds nothing.
    EXPECT_TRUE(Query(Set, Set.BoundsMax, Set.BoundsMax + FVector(10, 10, 10)).empty());
    // This box shares the whole lower X face of the bounds, where the one before met them in a
    // single corner.
    EXPECT_TRUE(
        Query(Set, Set.BoundsMin - FVector(10, 10, 10), FVector(Set.BoundsMin.X, Set.BoundsMax.Y, Set.BoundsMax.Z))
            .empty());

    // Activation: 0 always, else while sharing a bit with the level's mask.
    Bar->ActivationMask = 2;
    // The set keeps a pointer to this variable, so the assignments below take effect on the next
    // query with no rebuild. The variable has to live as long as the set uses it.
    uint8_t LevelMask = 2;
    Set.LevelActivationMask = &LevelMask;
    auto Has = [&](FGeometryElement* Element)
    {
        // The bar passes through (500, 500, 250), the middle of this box, so only activation can
        // keep it out of the result.
        const std::vector<FGeometryElement*> Found = Query(Set, FVector(400, 400, 200), FVector(600, 600, 300));
        return std::find(Found.begin(), Found.end(), Element) != Found.end();
    };
    EXPECT_TRUE(Has(Bar));
    // 5 is binary 101 and the bar's mask 2 is 010: no common bit, so the bar is inactive.
    LevelMask = 5;
    EXPECT_FALSE(Has(Bar));
    // With no level mask to share a bit with, an element with a nonzero mask is inactive, while
    // one with mask 0 is still found.
    Set.LevelActivationMask = nullptr;
    EXPECT_FALSE(Has(Bar));
    Bar->ActivationMask = 0;
    EXPECT_TRUE(Has(Bar));
}

TEST_F(GeometrySetTest, DuplicatesGoAndNumbersFollow)
{
    // Three of the five elements are fences whose ends differ by a tenth of a unit at most, so
    // they count as one. The ledge has the first fence's exact points but another kind, and stays.
    FGeometrySet Set;
    Set.Elements.AddItem(CreateGeometryElement(GEK_Fence, FVector(0, 0, 0), FVector(100, 0, 0), FVector()));
    Set.Elements.AddItem(CreateGeometryElement(GEK_Ledge, FVector(0, 0, 0), FVector(100, 0, 0), FVector()));
    Set.Elements.AddItem(CreateGeometryElement(GEK_Fence, FVector(0.05f, 0, 0), FVector(100, 0.05f, 0), FVector()));
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pole, FVector(50, 50, 0), FVector(50, 50, 200), FVector()));
    Set.Elements.AddItem(CreateGeometryElement(GEK_Fence, FVector(-0.05f, 0, 0), FVector(100, 0, 0), FVector()));
    Set.ExtraElements.AddItem(CreateGeometryElement(GEK_ZipLine, FVector(0, 0, 300), FVector(500, 0, 0), FVector()));
    // Both pointers are taken before the rebuild because the places shift: the pole moves from 3
    // to 2 when the second fence goes.
    FGeometryElement* Ledge = Set.Elements[1];
    FGeometryElement* Pole = Set.Elements[3];
    Set.RebuildPartition();
    ASSERT_EQ(Set.Elements.Num(), 3);
    EXPECT_EQ(Set.Elements[1], Ledge);
    EXPECT_EQ(Set.Elements[2], Pole);
    // Every element knows its place again after the renumbering.
    for (int32_t I = 0; I < Set.GetCombinedCount(); ++I)
    {
        EXPECT_EQ(Set.GetElement(I)->GlobalIndex, I);
        if (I < Set.Elements.Num())
        {
            // ListPosition counts from 1 within the first list, unlike GlobalIndex, which counts
            // from 0 across both lists.
            EXPECT_EQ(Set.GetElement(I)->ListPosition, I + 1);
        }
    }
    // The second list is numbered on from the first: three elements take 0 to 2, so its only
    // element gets 3 and index 4 names nothing.
    EXPECT_EQ(Set.ExtraElements[0]->GlobalIndex, 3);
    EXPECT_EQ(Set.GetElement(4), nullptr);
    EXPECT_EQ(Set.GetElement(-1), nullptr);
}

TEST_F(GeometrySetTest, RoundTripsAtSetVersionsFiveAndFour)
{
    AActor* Owner = static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
    FGeometrySet Set;
    FillRandom(Set, 300, 2000.0f, 11);
    for (const int32_t Kind : AllKinds)
        Set.ExtraElements.AddItem(
            CreateGeometryElement(Kind, FVector(10, 10, 10), FVector(20, 30, 40), FVector(1, 2, 3)));
    // These marks are looked up again by index after the rebuild, which holds only while no
    // earlier element is dropped as a duplicate.
    Set.Elements[7]->LinkedActor = Owner;
    Set.Elements[7]->Flags = GEF_LinkedTarget;
    Set.Elements[8]->ActivationMask = 3;
    Set.RebuildPartition();

    const TArray<uint8_t> Five = Save(Set);
    FGeometrySet Loaded;
    ASSERT_EQ(Load(Loaded, Five), 0);
    EXPECT_EQ(Loaded.SetVersion, 5);
    ASSERT_EQ(Loaded.Elements.Num(), Set.Elements.Num());
    ASSERT_EQ(Loaded.ExtraElements.Num(), 7);
    EXPECT_EQ(Loaded.PartitionElements.Num(), Set.PartitionElements.Num());
    EXPECT_EQ(Loaded.BoundsMin, Set.BoundsMin);
    EXPECT_EQ(Loaded.Elements[7]->LinkedActor, Owner);
    EXPECT_EQ(Loaded.Elements[8]->ActivationMask, 3);
    for (int32_t I = 0; I < Set.GetCombinedCount(); ++I)
    {
        EXPECT_EQ(Loaded.GetElement(I)->GetKind(), Set.GetElement(I)->GetKind());
        EXPECT_EQ(Loaded.GetElement(I)->Point2, Set.GetElement(I)->Point2);
        EXPECT_EQ(Loaded.GetElement(I)->GlobalIndex, I);
    }
    // Saved again: the same bytes up to the leaf entries, whose order within
    // a leaf follows the elements' addresses; the same partition.
    const std::vector<uint8_t> Again = ToVector(Save(Loaded));
    const std::vector<uint8_t> First = ToVector(Five);
    // The sizes have to agree before the bytes are compared, since std::equal reads from Again as
    // far as the range in First goes.
    ASSERT_EQ(Again.size(), First.size());
    TArray<uint8_t> Head;
    {
        // Writes the head of the version 5 form by hand: version, bounds, then each list as a
        // compact count and its elements. It stops before the leaf entries, which is where the two
        // saves may begin to differ.
        FTableWriter Writer(Head, Table, 275);
        Writer << Set.SetVersion << Set.BoundsMin << Set.BoundsMax;
        for (TArray<FGeometryElement*>* List : {&Set.Elements, &Set.ExtraElements})
        {
            int32_t Count = List->Num();
            SerializeCompactIndex(Writer, Count);
            for (FGeometryElement*& Element : *List)
                SerializeGeometryElement(Writer, Element);
        }
    }
    ASSERT_LT(size_t(Head.Num()), First.size());
    EXPECT_TRUE(std::equal(First.begin(), First.begin() + Head.Num(), Again.begin()));
    // Comparing with the hand-written head checks the layout itself. Two saves that agree could
    // still both be wrong in the same way.
    EXPECT_TRUE(std::equal(First.begin(), First.begin() + Head.Num(), Head.begin()));
    EXPECT_EQ(PartitionShape(Loaded), PartitionShape(Set));
    // The loaded partition answers like the saved one.
    std::mt19937 Random(2);
    std::uniform_real_distribution<float> Position(0.0f, 2000.0f);
    for (int32_t Round = 0; Round < 50; ++Round)
    {
        const FVector Min(Position(Random), Position(Random), 0.0f);
        const FVector Max = Min + FVector(300, 300, 300);
        // The two sets hold different objects, so their results are compared by index. Sorting is
        // needed because a query answers in address order, which says nothing about index order.
        auto Indices = [](const std::vector<FGeometryElement*>& Found)
        {
            std::vector<int32_t> Result;
            for (FGeometryElement* Element : Found)
                Result.push_back(Element->GlobalIndex);
            std::sort(Result.begin(), Result.end());
            return Result;
        };
        EXPECT_EQ(Indices(Query(Loaded, Min, Max)), Indices(Query(Set, Min, Max)));
    }

    // Version 4 has no second list.
    Set.SetVersion = 4;
    const TArray<uint8_t> Four = Save(Set);
    FGeometrySet LoadedFour;
    ASSERT_EQ(Load(LoadedFour, Four), 0);
    EXPECT_EQ(LoadedFour.SetVersion, 4);
    EXPECT_EQ(LoadedFour.Elements.Num(), Set.Elements.Num());
    EXPECT_EQ(LoadedFour.ExtraElements.Num(), 0);
    // Only the sizes are compared, because the entries within a leaf may come out in another
    // order.
    EXPECT_EQ(Save(LoadedFour).Num(), Four.Num());
    // LoadedFour has no second list, so the shapes can match only while no leaf of Set lists an
    // element from that list.
    EXPECT_EQ(PartitionShape(LoadedFour), PartitionShape(Set));
    EXPECT_LT(Four.Num(), Five.Num());
}

// The stored form of a set before version 4: kind counts, the elements kind
// by kind, and the old partition's records (read and dropped).
TArray<uint8_t> LegacyBytes(FObjectTable& Table, int32_t PartitionRecords)
{
    // PartitionRecords sets how many of the old partition's records are declared and written. The
    // declared counts and what follows have to agree, or the reader loses its place.
    TArray<uint8_t> Data;
    FTableWriter Writer(Data, Table, 275);
    int32_t Version = 3;
    FVector Bounds;
    Writer << Version << Bounds << Bounds;
    // Poles, fences, bars, ledges, ladders, unused, pipes, zip lines; c, a, b, d, e.
    int32_t Counts[13] = {1, 2, 0, 1, 1, 9, 1, 1, PartitionRecords, 1, 0, 2, 1};
    for (int32_t& Count : Counts)
        Writer << Count;
    // Each point carries its origin: X is the element's Base and Y the point's number, so the
    // ladder's third point reads back as (5, 2, 0).
    auto Points = [&](int32_t Count, float Base)
    {
        for (int32_t P = 0; P < Count; ++P)
        {
            FVector Point(Base, float(P), 0);
            Writer << Point;
        }
    };
    Points(2, 1); // a pole
    Points(2, 2); // two fences
    Points(2, 3);
    Points(2, 4); // a ledge
    // Ladders and pipes store three points, the other kinds two.
    Points(3, 5); // a ladder
    Points(3, 6); // a pipe
    Points(2, 7); // a zip line
    uint8_t Flag = 1;
    int32_t Value = 0;
    Writer << Flag << Value; // the optional value
    for (int32_t I = 0; I < PartitionRecords + 1; ++I)
    {
        uint8_t Off = 0;
        // Each record shows both forms of an optional value: a byte of 1 followed by a word, and a
        // byte of 0 followed by nothing.
        Writer << Value << Flag << Value << Off;
    }
    for (int32_t I = 0; I < 2; ++I)
        Writer << Value;
    Writer << Value << Value;
    return Data;
}

TEST_F(GeometrySetTest, LegacySetsAreRebuiltAndSavedAsVersionFour)
{
    const TArray<uint8_t> Legacy = LegacyBytes(Table, 2);
    FGeometrySet Set;
    // The reader is made here and not through Load because its position is needed afterwards.
    FTableReader Reader(Legacy, Table, 275);
    Set.Serialize(Reader);
    ASSERT_EQ(Reader.Error, 0);
    // The old partition's records leave no trace in the set, so only the end position shows that
    // they were stepped over by the right amount.
    EXPECT_EQ(Reader.GetPosition(), Legacy.Num());
    ASSERT_EQ(Set.Elements.Num(), 7);
    const int32_t Kinds[] = {GEK_Pole, GEK_Fence, GEK_Fence, GEK_Ledge, GEK_Ladder, GEK_Pipe, GEK_ZipLine};
    for (int32_t I = 0; I < 7; ++I)
    {
        EXPECT_EQ(Set.Elements[I]->GetKind(), Kinds[I]);
        EXPECT_EQ(Set.Elements[I]->GlobalIndex, I); // the legacy form stores none
    }
    EXPECT_EQ(Set.Elements[4]->Point3, FVector(5, 2, 0));
    // The working points have to be filled from the stored ones, as the legacy form has only the
    // latter.
    EXPECT_EQ(Set.Elements[4]->CurrentPoint3, FVector(5, 2, 0));
    EXPECT_EQ(Set.Elements[3]->Point3, FVector());
    EXPECT_NE(Set.Partition, nullptr);
    const TArray<uint8_t> Saved = Save(Set);
    FGeometrySet Again;
    ASSERT_EQ(Load(Again, Saved), 0);
    EXPECT_EQ(Again.SetVersion, 4);
    EXPECT_EQ(Again.Elements.Num(), 7);
}

TEST_F(GeometrySetTest, ElementReferences)
{
    FGeometrySet Set;
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pole, FVector(), FVector(0, 0, 100), FVector()));
    Set.ExtraElements.AddItem(CreateGeometryElement(GEK_Fence, FVector(), FVector(100, 0, 0), FVector()));
    // The element is in no set, so the test owns it and frees it.
    std::unique_ptr<FGeometryElement> Stranger(
        CreateGeometryElement(GEK_Fence, FVector(), FVector(1, 0, 0), FVector()));
    // Outside a set's transfer, or for an element in neither list, a reference is -1.
    FGeometryElement* Element = Stranger.get();
    TArray<uint8_t> Refs;
    {
        FTableWriter Writer(Refs, Table, 275);
        SerializeGeometryElementRef(Element, Writer); // no set in transfer
    }
    // A reference is a plain 32-bit word, not a compact index, so -1 is four bytes of 0xFF.
    EXPECT_EQ(ToVector(Refs), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    FTableReader Reader(Refs, Table, 275);
    // Element still points at Stranger here, so the null checked below can only have been written
    // by the read.
    SerializeGeometryElementRef(Element, Reader);
    EXPECT_EQ(Element, nullptr);
}

// ---------------------------------------------------------------------------
// Damaged sets.

// Writes a set of version 5 by hand: the elements, the references and the
// partition given as raw words.
class FSetBytes
{
public:
    // Every instance starts with a sound head, version 5 and bounds from 0 to 100. The calls
    // chained after it supply the rest in stream order: two lists, the entry count and references,
    // then the nodes.
    explicit FSetBytes(FObjectTable& Table) : Writer(Data, Table, 275)
    {
        int32_t Version = 5;
        FVector Min(0, 0, 0);
        FVector Max(100, 100, 100);
        Writer << Version << Min << Max;
    }
    FSetBytes& Elements(int32_t Count, int32_t Kind = GEK_Fence)
    {
        SerializeCompactIndex(Writer, Count);
        for (int32_t I = 0; I < Count; ++I)
            WriteElement(Writer, Kind, 275, 0, 0, 0, 777, nullptr, FVector(float(I), 0, 0), FVector(float(I), 50, 0),
                         {});
        return *this;
    }
    FSetBytes& Count(int32_t Value)
    {
        // Writes just the count, so a test can promise more than it then delivers.
        SerializeCompactIndex(Writer, Value);
        return *this;
    }
    FSetBytes& Word(int32_t Value)
    {
        Writer << Value;
        return *this;
    }
    FSetBytes& Float(float Value)
    {
        Writer << Value;
        return *this;
    }

    // Has to stay declared before Writer: members are built in declaration order, and Writer's
    // constructor is given Data.
    TArray<uint8_t> Data;
    FTableWriter Writer;
};

TEST_F(GeometrySetTest, SoundHandWrittenSetLoadsAndRenumbers)
{
    FSetBytes Bytes(Table);
    // Two elements, no extra ones; leaves [0, 1) and [1, 3) under a split at x = 0.5.
    Bytes.Elements(2).Elements(0).Count(3).Word(0).Word(1).Word(0);
    // Nodes follow parent first: the split with its value, then its left and right subtrees.
    // Element 0 is listed in both leaves, through entries 0 and 2.
    Bytes.Word(GPK_SplitX).Float(0.5f).Word(GPK_Leaf).Word(0).Word(1).Word(GPK_Leaf).Word(1).Word(3);
    FGeometrySet Set;
    ASSERT_EQ(Load(Set, Bytes.Data), 0);
    EXPECT_EQ(Set.Elements[0]->GlobalIndex, 0); // stored as 777
    EXPECT_EQ(Set.Elements[1]->GlobalIndex, 1);
    EXPECT_EQ(Set.Elements[1]->ListPosition, 2);
    // Element 0 lies at x = 0, outside this box, but is returned because the right leaf lists it.
    // The next box reaches only the left leaf and gets element 0 alone.
    EXPECT_EQ(Query(Set, FVector(0.6f, 1, -1), FVector(2, 2, 1)).size(), 2u);
    EXPECT_EQ(Query(Set, FVector(0.1f, 1, -1), FVector(0.2f, 2, 1)).size(), 1u);
}

TEST_F(GeometrySetTest, DamagedSetsAreRefused)
{
    struct FCase
    {
        const char* What;
        std::function<void(FSetBytes&)> Write;
    };
    // The cases on references and leaves declare one element and one entry, so 0 is the only valid
    // reference and a leaf's range has to lie within 0 to 1. That makes [1, 0), [0, 2) and [-1, 1)
    // each wrong in one respect.
    const FCase Cases[] = {
        {"an element of no kind", [](FSetBytes& B) { B.Count(1).Word(3); }},
        {"more elements than bytes", [](FSetBytes& B) { B.Count(0x7000000); }},
        {"a negative count", [](FSetBytes& B) { B.Count(-2); }},
        {"a reference to no element", [](FSetBytes& B) { B.Elements(1).Elements(0).Count(1).Word(-1).Word(GPK_None); }},
        {"a reference past the lists", [](FSetBytes& B) { B.Elements(1).Elements(0).Count(1).Word(1).Word(GPK_None); }},
        {"a node of no kind", [](FSetBytes& B) { B.Elements(1).Elements(0).Count(1).Word(0).Word(3); }},
        {"a leaf ending before it starts",
         [](FSetBytes& B) { B.Elements(1).Elements(0).Count(1).Word(0).Word(GPK_Leaf).Word(1).Word(0); }},
        {"a leaf past the entries",
         [](FSetBytes& B) { B.Elements(1).Elements(0).Count(1).Word(0).Word(GPK_Leaf).Word(0).Word(2); }},
        {"a leaf before the entries",
         [](FSetBytes& B) { B.Elements(1).Elements(0).Count(1).Word(0).Word(GPK_Leaf).Word(-1).Word(1); }},
        {"a partition deeper than 100",
         [](FSetBytes& B)
         {
             B.Elements(1).Elements(0).Count(1).Word(0);
             // Each split's left child is the next split, so the leaf lies 102 deep. The empty
             // nodes after it are the right children, one for each split, so depth is the only
             // thing wrong.
             for (int32_t I = 0; I < 101; ++I)
                 B.Word(GPK_SplitZ).Float(1.0f);
             B.Word(GPK_Leaf).Word(0).Word(1);
             for (int32_t I = 0; I < 101; ++I)
                 B.Word(GPK_None);
         }},
        {"a legacy set with more records than bytes",
         [](FSetBytes& B)
         {
             // The constructor has already written a version 5 head. The data is emptied and the
             // writer set back to the start, so that the legacy version comes first.
             B.Data.Empty();
             int32_t Version = 2;
             FVector Zero;
             B.Writer.SetPosition(0);
             B.Writer << Version << Zero << Zero;
             for (int32_t I = 0; I < 13; ++I)
                 B.Word(I == 9 ? 0x7FFFFFFF : 1);
         }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        FSetBytes Bytes(Table);
        Case.Write(Bytes);
        FGeometrySet Set;
        FillRandom(Set, 5, 100.0f, 1); // whatever was there goes
        EXPECT_NE(Load(Set, Bytes.Data), 0);
        // A refused load has to leave nothing behind, neither the old elements nor those read
        // before the error.
        EXPECT_EQ(Set.Elements.Num(), 0);
        EXPECT_EQ(Set.ExtraElements.Num(), 0);
        EXPECT_EQ(Set.PartitionElements.Num(), 0);
        EXPECT_EQ(Set.Partition, nullptr);
    }

    // A partition exactly 100 deep loads.
    FSetBytes Deep(Table);
    Deep.Elements(1).Elements(0).Count(1).Word(0);
    // 99 splits and the leaf make 100 levels, the deepest tree that still loads.
    for (int32_t I = 0; I < 99; ++I)
        Deep.Word(GPK_SplitZ).Float(1.0f);
    Deep.Word(GPK_Leaf).Word(0).Word(1);
    for (int32_t I = 0; I < 99; ++I)
        Deep.Word(GPK_None);
    FGeometrySet Set;
    EXPECT_EQ(Load(Set, Deep.Data), 0);
    // The box ends at z = 0.5, below the split value 1, so the query goes left at each of the 99
    // splits and reaches the leaf.
    EXPECT_EQ(Query(Set, FVector(0, 0, -1), FVector(1, 60, 0.5f)).size(), 1u);
}

TEST_F(GeometrySetTest, CutAndScrambledStreamsFailCleanly)
{
    FGeometrySet Source;
    FillRandom(Source, 60, 500.0f, 21);
    Source.ExtraElements.AddItem(CreateGeometryElement(GEK_Ladder, FVector(), FVector(0, 0, 300), FVector(0, 1, 0)));
    Source.RebuildPartition();
    const TArray<uint8_t> Whole = Save(Source);
    // Each proper prefix is tried, from no bytes to one short of the whole, so the stream ends
    // once inside every field.
    for (int32_t Length = 0; Length < Whole.Num(); ++Length)
    {
        TArray<uint8_t> Cut;
        for (int32_t I = 0; I < Length; ++I)
            Cut.AddItem(Whole[I]);
        FGeometrySet Set;
        ASSERT_NE(Load(Set, Cut), 0) << Length;
        EXPECT_EQ(Set.Elements.Num(), 0);
    }
    std::mt19937 Random(17);
    for (int32_t Round = 0; Round < 500; ++Round)
    {
        TArray<uint8_t> Scrambled = Whole;
        // The same byte can be hit twice or get back its old value, so a scrambled stream may
        // still be a sound one.
        for (int32_t Flip = 0; Flip < 3; ++Flip)
            Scrambled[int32_t(Random() % uint32_t(Whole.Num()))] = uint8_t(Random());
        FGeometrySet Set;
        // Either outcome of the load is accepted. What loads without an error then has to get
        // through a query, a rebuild and a second query, whose results are not checked.
        if (Load(Set, Scrambled) != 0)
            continue;
        Query(Set, FVector(-1e6f, -1e6f, -1e6f), FVector(1e6f, 1e6f, 1e6f));
        Set.RebuildPartition();
        Query(Set, FVector(0, 0, 0), FVector(100, 100, 100));
    }
}

TEST_F(GeometrySetTest, DebugDrawingShowsTheBoundsThePartitionAndTheElements)
{
    FGeometrySet Set;
    FillRandom(Set, 50, 500.0f, 8);
    Set.RebuildPartition();
    int32_t Splits = 0;
    // Counts the split nodes alone; leaves and missing children add nothing.
    std::function<void(FGeometryPartitionNode*)> Count = [&](FGeometryPartitionNode* Node)
    {
        if (!Node || Node->GetNodeKind() == GPK_Leaf)
            return;
        ++Splits;
        Count(static_cast<FGeometrySplitNode*>(Node)->Left);
        Count(static_cast<FGeometrySplitNode*>(Node)->Right);
    };
    Count(Set.Partition);
    ASSERT_GT(Splits, 3);
    FRecordingGeometryDraw Draw;
    Set.DrawDebug(Draw, true, false);
    // One quad for each split plane, and two quads and four lines that do not depend on the number
    // of splits.
    EXPECT_EQ(Draw.Quads.size(), size_t(2 + Splits));
    EXPECT_EQ(Draw.Lines.size(), 4u);
    EXPECT_EQ(Draw.Quads[0].Color, FPlane(1, 1, 1, 0.5f));
    // Cleared so that the last check counts only the lines of the second call, which has to draw
    // at least one for each element.
    Draw.Lines.clear();
    Set.DrawDebug(Draw, false, true);
    EXPECT_GE(Draw.Lines.size(), size_t(Set.Elements.Num()));
}
} // namespace
