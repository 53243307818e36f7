// The stored form of textures and palettes: mips saved and loaded back byte
// for byte, mips made in memory, palettes across their version gates, and
// damaged mip lists refused whole.

#include "MeshTestSupport.h"

#include "core/CompactIndex.h"
#include "core/SerializeTypes.h"
#include "mesh_anim/texture/TextureObject.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/materials/Texture.h"

#include <cstring>
#include <functional>

namespace
{
// Saves textures and palettes to a byte array through a table writer and reads them back through a
// table reader, both working on the fixture's shared Table. One SerializeContents call serves
// either direction, so each test needs a matching pair: the object is built and saved at a
// version, and a fresh object is loaded from those bytes at the same version. The tests then
// compare fields and bytes, walk the stored layout by hand, or damage a good stream at computed
// offsets and expect the load to fail.
class TextureStreamTest : public MeshAnimTest
{
protected:
    template <class T>
    T* Make()
    {
        // The native constructor is a separate step after the allocation; the construction test
        // below checks the values an object has once both have run.
        auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Object);
        return Object;
    }
    // A 32-bit texture of three mips with distinct texels.
    UTexture* MippedTexture()
    {
        // The format has to be set before TextureInit, which sizes the first mip's data by it.
        // That call makes level 0 (16 x 8); the loop adds 8 x 4 and 4 x 2.
        auto* Texture = Make<UTexture>();
        Texture->Format = TextureFormat_RGBA8;
        TextureInit(Texture, 16, 8);
        for (int32_t Level = 1; Level < 3; ++Level)
        {
            FMipRecord Mip;
            Mip.USize = 16 >> Level;
            Mip.VSize = 8 >> Level;
            // The bits are the base-two logarithms of the sizes: level 1 has 3 and 2 for 8 x 4,
            // level 2 has 2 and 1 for 4 x 2.
            Mip.UBits = uint8_t(4 - Level);
            Mip.VBits = uint8_t(3 - Level);
            Mip.Data.AddZeroed(Mip.USize * Mip.VSize * 4);
            Texture->Mips.AddItem(Mip);
        }
        // The bytes wrap at 256. The step of 7 makes neighbours differ, and the added width makes
        // the levels differ: their first bytes are 16, 8 and 4.
        for (FMipRecord& Mip : Texture->Mips)
            for (int32_t I = 0; I < Mip.Data.Num(); ++I)
                Mip.Data[I] = uint8_t(I * 7 + Mip.USize);
        return Texture;
    }
    template <class T>
    TArray<uint8_t> SaveObject(T* Object, int32_t Version = 275)
    {
        TArray<uint8_t> Bytes;
        FTableWriter Writer(Bytes, Table, Version);
        Object->SerializeContents(Writer);
        // An ASSERT cannot stand here, since it needs a function that returns void; a failed save
        // is reported and its bytes are still returned.
        EXPECT_EQ(Writer.Error, 0);
        return Bytes;
    }
    // The error goes back to the caller instead of being checked here, because the damage test
    // expects it. The object is returned on failure too, so that its mips can be inspected.
    template <class T>
    T* LoadObject(const TArray<uint8_t>& Bytes, int32_t& Error, int32_t Version = 275)
    {
        T* Object = Make<T>();
        FTableReader Reader(Bytes, Table, Version);
        Object->SerializeContents(Reader);
        Error = Reader.Error;
        return Object;
    }
};

int32_t CompactIndexSize(int32_t Value)
{
    // Only the length is of interest; the encoded bytes are dropped.
    uint8_t Out[5];
    return EncodeCompactIndex(Value, Out);
}

TArray<uint8_t> Prefix(const TArray<uint8_t>& Bytes, int32_t Count)
{
    TArray<uint8_t> Out;
    // A count past the end copies the whole array, and zero gives an empty one.
    for (int32_t I = 0; I < Count && I < Bytes.Num(); ++I)
        Out.AddItem(Bytes[I]);
    return Out;
}

std::vector<uint8_t> Vec(const TArray<uint8_t>& Array)
{
    // A std::vector can be compared and printed by the test macros.
    return std::vector<uint8_t>(Array.begin(), Array.end());
}

TEST_F(TextureStreamTest, MipsRoundTripByteForByte)
{
    UTexture* Texture = MippedTexture();
    const TArray<uint8_t> First = SaveObject(Texture);
    int32_t Error = 0;
    UTexture* Loaded = LoadObject<UTexture>(First, Error);
    ASSERT_EQ(Error, 0);
    // Fatal, because the loop below indexes three mips.
    ASSERT_EQ(Loaded->Mips.Num(), 3);
    for (int32_t I = 0; I < 3; ++I)
    {
        EXPECT_EQ(Loaded->Mips[I].USize, Texture->Mips[I].USize);
        EXPECT_EQ(Loaded->Mips[I].VSize, Texture->Mips[I].VSize);
        EXPECT_EQ(Loaded->Mips[I].UBits, Texture->Mips[I].UBits);
        EXPECT_EQ(Loaded->Mips[I].VBits, Texture->Mips[I].VBits);
        EXPECT_EQ(Vec(Loaded->Mips[I].Data), Vec(Texture->Mips[I].Data));
    }
    // A second save also catches a stored field that the loop does not compare.
    EXPECT_EQ(Vec(SaveObject(Loaded)), Vec(First));
}

TEST_F(TextureStreamTest, MipDataCarriesThePositionJustPastIt)
{
    UTexture* Texture = MippedTexture();
    const TArray<uint8_t> Bytes = SaveObject(Texture);
    // The mip list is the stream's tail: count, then per mip the end
    // position, the texels and the 10 bytes of sizes and bits.
    int32_t Tail = 0;
    for (const FMipRecord& Mip : Texture->Mips)
        Tail += 4 + CompactIndexSize(Mip.Data.Num()) + Mip.Data.Num() + 10;
    // Past the one count, so At stands on the first mip's end position.
    int32_t At = Bytes.Num() - Tail;
    for (const FMipRecord& Mip : Texture->Mips)
    {
        int32_t End = 0;
        // The position lies at an odd place in the stream, so it is copied out rather than read
        // through a pointer.
        std::memcpy(&End, Bytes.GetData() + At, 4);
        // The end position counts from the start of the stream and points just past the texels, at
        // the sizes, not at the end of the record.
        EXPECT_EQ(End, At + 4 + CompactIndexSize(Mip.Data.Num()) + Mip.Data.Num());
        At = End + 10;
    }
    EXPECT_EQ(At, Bytes.Num());
}

TEST_F(TextureStreamTest, MipsMadeInMemoryStoreNoTexels)
{
    UTexture* Texture = MippedTexture();
    Texture->TextureFlags |= TextureFlag_MadeInMemory;
    const TArray<uint8_t> Bytes = SaveObject(Texture);
    // Saving releases the texels and makes them again, zeroed, at the size.
    ASSERT_EQ(Texture->Mips[0].Data.Num(), 16 * 8);
    // Byte 5 was 5 * 7 + 16 = 51 before the save, so a zero shows that the data was replaced. The
    // new size is one byte per texel, 128, and not the 512 of before.
    EXPECT_EQ(Texture->Mips[0].Data[5], 0);
    auto* Loaded = Make<UTexture>();
    // The flag must be set before the contents are read, which is why LoadObject, with its fresh
    // object, is not used here.
    Loaded->TextureFlags = TextureFlag_MadeInMemory;
    FTableReader Reader(Bytes, Table, 275);
    Loaded->SerializeContents(Reader);
    ASSERT_EQ(Reader.Error, 0);
    ASSERT_EQ(Loaded->Mips.Num(), 3);
    EXPECT_EQ(Loaded->Mips[2].Data.Num(), 4 * 2);
}

TEST_F(TextureStreamTest, DamagedMipListsAreRefusedWhole)
{
    const TArray<uint8_t> Good = SaveObject(MippedTexture());
    // Offset of the mip count: the tail written by a texture without mips.
    auto* Empty = Make<UTexture>();
    // An empty list is a single count byte at the very end. The offset fits the good stream only
    // while the fields before the list take the same room in both textures.
    const int32_t CountAt = SaveObject(Empty).Num() - 1;

    struct FCase
    {
        // A piece of the log line that the damage must cause.
        const char16_t* Text;
        std::function<void(TArray<uint8_t>&)> Damage;
    };
    // The cut at CountAt + 20 falls in the first mip's 512 texel bytes. The cut of the last 30
    // bytes removes the third mip's 10 bytes of sizes and bits and 20 of its 32 texel bytes,
    // leaving two whole mips before it.
    const FCase Cases[] = {
        {u"mips (at most", [&](TArray<uint8_t>& B) { B[CountAt] = 40; }},
        {u"ends before its mips", [&](TArray<uint8_t>& B) { B = Prefix(B, CountAt + 20); }},
        {u"end position",
         [&](TArray<uint8_t>& B)
         {
             int32_t End = 0;
             std::memcpy(&End, B.GetData() + CountAt + 1, 4);
             End += 3;
             std::memcpy(B.GetData() + CountAt + 1, &End, 4);
         }},
        {u"size is out of range",
         [&](TArray<uint8_t>& B)
         {
             // Count byte, end position, data length and 512 texel bytes lead to the first mip's
             // width. The bit count damaged in the next case lies 8 bytes further, behind the two
             // sizes.
             const int32_t SizeAt = CountAt + 1 + 4 + CompactIndexSize(16 * 8 * 4) + 16 * 8 * 4;
             const int32_t Huge = 1 << 20;
             std::memcpy(B.GetData() + SizeAt, &Huge, 4);
         }},
        {u"bit count is out of range",
         [&](TArray<uint8_t>& B) { B[CountAt + 1 + 4 + CompactIndexSize(16 * 8 * 4) + 16 * 8 * 4 + 8] = 40; }},
        {u"ends early", [&](TArray<uint8_t>& B) { B = Prefix(B, B.Num() - 30); }},
    };
    for (const FCase& Case : Cases)
    {
        const int32_t At = int32_t(&Case - Cases);
        TArray<uint8_t> Bytes = Good;
        Case.Damage(Bytes);
        // Cleared for each case, or a line logged by an earlier one would satisfy the checks.
        Log.Lines.clear();
        int32_t Error = 0;
        UTexture* Loaded = LoadObject<UTexture>(Bytes, Error);
        EXPECT_NE(Error, 0) << At;
        // Mips that were read well before the damage must go too, as in the last case.
        EXPECT_EQ(Loaded->Mips.Num(), 0) << At;
        EXPECT_TRUE(Log.Contains(u"refused")) << At;
        EXPECT_TRUE(Log.Contains(Case.Text)) << At;
    }
}

TEST_F(TextureStreamTest, PaletteGates)
{
    auto* Palette = Make<UPalette>();
    // A first alpha of 0 makes a forced 255 visible, and a word other than 0 shows whether it was
    // stored.
    Palette->Colors.AddItem(FColor(1, 2, 3, 0));
    Palette->Colors.AddItem(FColor(4, 5, 6, 7));
    Palette->PaletteWord = 0x55;
    struct FCase
    {
        int32_t Version;
        uint8_t FirstAlpha;
        int32_t Word;
    };
    // The versions sit on both sides of two gates. At 65 the alpha 0 comes back as 255, from 66 it
    // is kept; up to 162 the word is lost and reads 0, from 163 it returns as 0x55.
    for (const FCase& Case : {FCase{65, 255, 0}, FCase{66, 0, 0}, FCase{162, 0, 0}, FCase{163, 0, 0x55}})
    {
        const TArray<uint8_t> Bytes = SaveObject(Palette, Case.Version);
        int32_t Error = 0;
        auto* Loaded = LoadObject<UPalette>(Bytes, Error, Case.Version);
        ASSERT_EQ(Error, 0) << Case.Version;
        ASSERT_EQ(Loaded->Colors.Num(), 2);
        EXPECT_EQ(Loaded->Colors[0].A, Case.FirstAlpha) << Case.Version;
        EXPECT_EQ(Loaded->Colors[1].R, 4);
        EXPECT_EQ(Loaded->PaletteWord, Case.Word) << Case.Version;
    }
}

TEST_F(TextureStreamTest, ConstructionSetsTheDefaultColoursAndCreationTime)
{
    auto* Texture = Make<UTexture>();
    EXPECT_EQ(Texture->DefaultColors[0], FColor(0x40, 0x80, 0x40, 0));
    EXPECT_EQ(Texture->DefaultColors[1], FColor(255, 255, 255, 255));
    // The time depends on the run, so just its lower bound is checked.
    EXPECT_GE(Texture->CreationTime, 0.0f);
    EXPECT_EQ(Texture->Mips.Num(), 0);
    EXPECT_EQ(Texture->Format, 0);
}
} // namespace
