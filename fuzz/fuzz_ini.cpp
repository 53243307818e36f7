// Arbitrary bytes as an ini file: decoded as a text file, parsed into the
// settings store, every value read back in each typed form, the file
// written to text, and that text parsed again. The second write must equal
// the first (the store's text form reads back as it was written), and no
// read may leave its buffer.

#include "core/FileHelpers.h"
#include "core/SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

void ReadEverything(FIniSettingsStore& Store, const char16_t* FileName)
{
    const FSettingsFile* File = Store.GetFiles().FindValue(FileName);
    if (!File)
        std::abort();
    // Names are copied first: reads never change the cache, but be strict.
    std::vector<FString> Sections, Keys;
    for (const auto& Section : File->Sections)
    {
        Sections.push_back(Section.Key);
        for (const auto& Pair : Section.Value)
            Keys.push_back(Pair.Key);
    }
    for (const FString& Section : Sections)
    {
        for (int32_t Capacity : {0, 1, 2, 7, 64})
        {
            // Exactly Capacity characters, so a write past the end is caught.
            std::vector<char16_t> Buffer(size_t(Capacity) + (Capacity == 0 ? 1 : 0));
            if (!Store.ReadSection(*Section, Capacity ? Buffer.data() : nullptr, Capacity, FileName))
                std::abort();
        }
        for (const FString& Key : Keys)
        {
            bool Flag = false;
            int32_t Int = 0;
            float Float = 0;
            Store.ReadBool(*Section, *Key, Flag, FileName);
            Store.ReadInt(*Section, *Key, Int, FileName);
            Store.ReadFloat(*Section, *Key, Float, FileName);
            Store.ReadText(*Section, *Key, FileName);
        }
    }
}

bool HasIndexMarker(const FString& Text)
{
    for (int32_t I = 0; I + 1 < Text.Len(); ++I)
        if (Text[I] == 0x00A7 && Text[I + 1] == u'(')
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1 << 20))
        return 0;
    const FString Text = DecodeTextFile(Data, Size);

    FIniSettingsStore Store;
    Store.Startup(u"Default.ini", u"DefUser.ini");
    Store.ParseFileText(u"Fuzz", true, Text);
    ReadEverything(Store, u"Fuzz.ini");

    FString First;
    Store.ExportFileText(u"Fuzz", false, First);
    Store.ParseFileText(u"Copy", true, First);
    ReadEverything(Store, u"Copy.ini");
    FString Second;
    Store.ExportFileText(u"Copy", false, Second);
    // Cutting index markers out of a name can leave one that the text form
    // cannot carry (a key that starts with a blank or ';', a third marker that
    // surfaces only on the next read), so only marker-free input must match.
    if (!HasIndexMarker(Text) && !(First == Second))
        std::abort();

    // The file form of the text reads back unchanged.
    TArray<uint8_t> Bytes;
    EncodeTextFile(First, Bytes);
    if (!(DecodeTextFile(Bytes.GetData(), size_t(Bytes.Num())) == First))
        std::abort();

    // Writes into the parsed file behave.
    Store.WriteText(u"Fuzz Section", u"Key", *First, u"Fuzz");
    if (!(FString(Store.ReadText(u"Fuzz Section", u"Key", u"Fuzz")) == First))
        std::abort();
    Store.ClearSection(u"Fuzz Section", u"Fuzz");
    Store.ForgetFile(u"Fuzz"); // nothing is written to disk
    Store.ForgetFile(u"Copy");
    return 0;
}
