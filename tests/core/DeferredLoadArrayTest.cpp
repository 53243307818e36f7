/*
 * Covers an array whose elements can stay in the stream until they are asked for. Saving puts the
 * end position in front of the array, so a loading stream can jump over the elements; the reader
 * defined here attaches the array as a loader and records where its data starts. A global flag
 * decides whether the elements are read at once or left for LoadDeferred. The reader has to
 * outlive the arrays attached to it, because loading and detaching go back to it.
 */
#include "core/DeferredLoadArray.h"

#include "core/RecordingAllocator.h"
#include "core/SerialTestStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// A reader that defers like a package linker: attaching stores the stream
// and the current position in the loader, detaching clears both.
class FDeferringReader : public FMemoryReader
{
public:
    using FMemoryReader::FMemoryReader;
    // The loaders attached at the moment, so a test can see that a destroyed array has removed
    // itself.
    std::vector<FDeferredLoader*> Loaders;

    void AttachDeferredLoader(FDeferredLoader* Loader) override
    {
        Loaders.push_back(Loader);
        Loader->SourceStream = this;
        // By the time of this call the end position has been read, so the stored position is that
        // of the element count.
        Loader->SourcePosition = GetPosition();
    }
    void DetachDeferredLoader(FDeferredLoader* Loader) override
    {
        Loaders.erase(std::remove(Loaders.begin(), Loaders.end(), Loader), Loaders.end());
        Loader->SourceStream = nullptr;
        Loader->SourcePosition = 0;
    }
};

TArray<uint8_t> SavedWithTrailer()
{
    TArray<uint8_t> Bytes = MakeBytes({0xEE}); // something before, so positions are not trivial
    // The writer appends behind the lead byte, so the array's own data starts at position 1.
    FMemoryWriter Writer(Bytes);
    TDeferredLoadArray<uint8_t> Array(3);
    Array[0] = 7;
    Array[1] = 8;
    Array[2] = 9;
    uint16_t Trailer = 0xBEEF;
    Writer << Array << Trailer;
    return Bytes;
}

// Holds the global flag at a value for one scope and restores it on the way out, even when an
// ASSERT leaves the test early.
struct FKeepOnDisk
{
    // Saved is initialized before the body runs, so it receives the old value.
    explicit FKeepOnDisk(int32_t Value) : Saved(GKeepDeferredArraysOnDisk) { GKeepDeferredArraysOnDisk = Value; }
    ~FKeepOnDisk() { GKeepDeferredArraysOnDisk = Saved; }
    int32_t Saved;
};
} // namespace

TEST(DeferredLoadArray, SavesTheEndPositionBeforeTheArray)
{
    // After the lead byte come the end position 9 in four bytes, the count 3 and the elements at
    // positions 6 to 8. Position 9 is where the trailer starts.
    EXPECT_EQ(ToVector(SavedWithTrailer()), (std::vector<uint8_t>{0xEE, 9, 0, 0, 0, 3, 7, 8, 9, 0xEF, 0xBE}));
}

TEST(DeferredLoadArray, ConstructionAllocatesExactly)
{
    FRecordingAllocator Recorder;
    FMemoryAllocator* Previous = GAllocator;
    // The inner scope ends before the allocator is switched back, so that releasing the array's
    // memory is recorded as well.
    GAllocator = &Recorder;
    {
        TDeferredLoadArray<uint8_t> Empty(0);
        TDeferredLoadArray<uint8_t> Four(4);
        EXPECT_EQ(Four.Num(), 4);
        EXPECT_EQ(Four.Capacity(), 4);
        EXPECT_EQ(Four.SourceStream, nullptr);
        EXPECT_EQ(Four.SourcePosition, 0);
    }
    GAllocator = Previous;
    // A single allocation of four bytes shows that the array of size 0 asked for no memory.
    EXPECT_EQ(Recorder.Events, (FEvents{Alloc(4, u"TArray"), Freed()}));
}

TEST(DeferredLoadArray, StaysOnDiskUntilAskedFor)
{
    FKeepOnDisk Keep(1);
    const TArray<uint8_t> Bytes = SavedWithTrailer();
    FDeferringReader Reader(Bytes);
    uint8_t Lead = 0;
    TDeferredLoadArray<uint8_t> Array;
    uint16_t Trailer = 0;
    Reader << Lead << Array << Trailer;
    EXPECT_EQ(Trailer, 0xBEEF) << "the stream moved past the array";
    EXPECT_EQ(Array.Num(), 0);
    // Lead byte plus four bytes of end position: the count is at 5.
    EXPECT_EQ(Array.SourcePosition, 5);
    EXPECT_FALSE(Array.IsLoaded());

    // An arbitrary position, away from the array's data, to show that loading restores it.
    Reader.SetPosition(2);
    Array.LoadDeferred();
    EXPECT_EQ(ToVector(Array), (std::vector<uint8_t>{7, 8, 9}));
    // A negated position marks the array as loaded and still keeps the place, which is what makes
    // unloading and loading again possible.
    EXPECT_EQ(Array.SourcePosition, -5);
    EXPECT_EQ(Reader.GetPosition(), 2) << "the stream returns to where it was";
    Array.LoadDeferred(); // loaded: nothing
    EXPECT_EQ(Reader.GetPosition(), 2);

    Array.UnloadDeferred();
    EXPECT_EQ(Array.GetData(), nullptr);
    EXPECT_EQ(Array.SourcePosition, 5);
    Array.LoadDeferred();
    EXPECT_EQ(Array.Num(), 3);
    EXPECT_EQ(Reader.Error, 0);
}

TEST(DeferredLoadArray, LoadsAtOnceByDefaultAndDetachesWhenDestroyed)
{
    const TArray<uint8_t> Bytes = SavedWithTrailer();
    FDeferringReader Reader(Bytes);
    // Skips the lead byte, as the array's data starts behind it.
    Reader.SetPosition(1);
    {
        TDeferredLoadArray<uint8_t> Array;
        Reader << Array;
        EXPECT_EQ(ToVector(Array), (std::vector<uint8_t>{7, 8, 9}));
        EXPECT_TRUE(Array.IsLoaded());
        EXPECT_EQ(Reader.GetPosition(), 9);
        // The array is attached even though its elements were read at once, so its destructor has
        // to detach it.
        EXPECT_EQ(Reader.Loaders.size(), 1u);
    }
    // Otherwise the reader would keep a pointer to a destroyed array.
    EXPECT_TRUE(Reader.Loaders.empty());
}

TEST(DeferredLoadArray, StreamsThatCannotDeferReadInPlace)
{
    // The flag asks for deferring, but a plain memory reader attaches nothing, so the elements
    // must be read now and no source stream is remembered.
    FKeepOnDisk Keep(1);
    const TArray<uint8_t> Bytes = SavedWithTrailer();
    FMemoryReader Reader(Bytes);
    Reader.SetPosition(1);
    TDeferredLoadArray<uint8_t> Array;
    uint16_t Trailer = 0;
    Reader << Array << Trailer;
    EXPECT_EQ(ToVector(Array), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(Trailer, 0xBEEF);
    EXPECT_EQ(Array.SourceStream, nullptr);
}
