// Travel URLs from arbitrary text: parsing relative to a base by every
// travel type, the option queries and printing.
//
// Input: byte 0 selects the travel type (low two bits) and whether the base
// is used (bit 2); the rest is split at the first zero byte into the base
// text and the text, one character per byte (bytes of 0x80 and above are
// taken as Latin-1 characters).

#include "engine/TravelURL.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

std::vector<char16_t> Widen(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Text(Data, Data + Size);
    Text.push_back(0);
    return Text;
}

void SetDefaults()
{
    FTravelURLDefaults& D = FTravelURL::Defaults();
    D.Protocol = u"mgate";
    D.Map = u"Index.mgx";
    D.LocalMap = u"Entry_vs.mgx";
    D.MapExt = u"mgx";
    D.SaveExt = u"usa";
    D.Port = 7777;
}

bool HasDelimiter(const FString& Text)
{
    for (const char16_t* C = Text.CharsOrEmpty(); *C; ++C)
        if (*C == u'?' || *C == u'#')
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Ready = (SetDefaults(), true);
    (void)Ready;
    if (Size < 1)
        return 0;
    const int32_t TravelType = Data[0] & 3;
    const bool UseBase = (Data[0] & 4) != 0;
    const uint8_t* Rest = Data + 1;
    const size_t RestSize = Size - 1;
    size_t Split = 0;
    while (Split < RestSize && Rest[Split])
        ++Split;
    const std::vector<char16_t> BaseText = Widen(Rest, Split);
    const std::vector<char16_t> Text =
        Split < RestSize ? Widen(Rest + Split + 1, RestSize - Split - 1) : std::vector<char16_t>{0};

    const FTravelURL Base(nullptr, BaseText.data(), TRAVEL_Absolute);
    const FTravelURL URL(UseBase ? &Base : nullptr, Text.data(), TravelType);
    Check(URL.Valid == 0 || URL.Valid == 1);
    for (const FString& Option : URL.Op)
        Check(!HasDelimiter(Option));
    const FString Printed = URL.ToString(true);
    const FTravelURL Again(nullptr, *Printed, TRAVEL_Absolute);
    (void)Again;
    (void)URL.GetOption(u"Name=", u"");
    (void)URL.HasOption(u"Listen");
    FTravelURL Copy = URL;
    Copy.AddOption(Text.data());
    Copy.RemoveOption(BaseText.data());
    return 0;
}
