// The sound resource's stored form: its values in their stored order, the
// fourth one only from version 225 on, and a short stream refused.

#include "LevelTestSupport.h"

#include "core/MemoryStream.h"
#include "engine/SoundResource.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"

#include <cstring>
#include <tuple>

namespace
{
class SoundResourceTest : public LevelTest
{
protected:
    USound* MakeSound(const char16_t* Name)
    {
        return static_cast<USound*>(UObject::MakeObject(USound::StaticClass(), Package, FName(Name), 0));
    }
    // Version is set on the writer before the sound is serialized, because SerializeContents
    // decides by it whether the fourth value is stored.
    TArray<uint8_t> Save(USound* Sound, int32_t Version)
    {
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes);
        Writer.Saving = 1;
        Writer.Version = Version;
        Sound->SerializeContents(Writer);
        return Bytes;
    }
    // FromEnd counts bytes back from the end, so the checks need not know how long the stored path
    // is. It must lie between 4 and Bytes.Num(). memcpy is used because the word may start at an
    // unaligned address.
    static int32_t WordAt(const TArray<uint8_t>& Bytes, int32_t FromEnd)
    {
        int32_t Word = 0;
        std::memcpy(&Word, Bytes.GetData() + Bytes.Num() - FromEnd, 4);
        return Word;
    }
};
} // namespace

TEST_F(SoundResourceTest, ValuesAreStoredInTheirOrderAndTheFourthOnlyFromVersion225)
{
    USound* Source = MakeSound(u"Beep");
    Source->SoundPath = FString(u"Bank/Beep");
    Source->SoundValueA = 11;
    Source->SoundValueB = 22;
    Source->SoundValueC = 33;
    Source->SoundValueD = 44;

    const TArray<uint8_t> Old = Save(Source, 224);
    const TArray<uint8_t> New = Save(Source, 225);
    // The extra int32 accounts for the 4 bytes. The offsets used below rest on this size, so a
    // mismatch ends the test here.
    ASSERT_EQ(New.Num(), Old.Num() + 4);
    EXPECT_EQ(WordAt(Old, 12), 11);
    EXPECT_EQ(WordAt(Old, 8), 33); // C before B
    EXPECT_EQ(WordAt(Old, 4), 22);
    EXPECT_EQ(WordAt(New, 4), 44);

    // The tuples hold pointers, so the byte arrays are not copied. For version 224 the stream has
    // no fourth value and the new object is expected to show 0.
    for (const auto& [Bytes, Version, D] : {std::tuple{&Old, 224, 0}, std::tuple{&New, 225, 44}})
    {
        USound* Loaded = MakeSound(Version == 224 ? u"Old" : u"New");
        FMemoryReader Reader(*Bytes);
        Reader.Loading = 1;
        Reader.Version = Version;
        Loaded->SerializeContents(Reader);
        EXPECT_EQ(Reader.GetErrorFlag(), 0);
        EXPECT_EQ(Reader.GetPosition(), Bytes->Num());
        EXPECT_EQ(Loaded->SoundPath, FString(u"Bank/Beep"));
        EXPECT_EQ(Loaded->SoundValueA, 11);
        EXPECT_EQ(Loaded->SoundValueB, 22);
        EXPECT_EQ(Loaded->SoundValueC, 33);
        EXPECT_EQ(Loaded->SoundValueD, D);
    }

    // A stream cut short is refused, never read past its end.
    TArray<uint8_t> Short = New;
    // The tail holds B and then D. Taking 6 bytes removes D and the upper half of B, so the stream
    // ends inside a value.
    Short.Remove(Short.Num() - 6, 6);
    USound* Damaged = MakeSound(u"Damaged");
    FMemoryReader Reader(Short);
    Reader.Loading = 1;
    Reader.Version = 225;
    Damaged->SerializeContents(Reader);
    EXPECT_NE(Reader.GetErrorFlag(), 0);
    EXPECT_LE(Reader.GetPosition(), Short.Num());
}
