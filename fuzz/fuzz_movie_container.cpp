// Movie files are outside input: any bytes go through the container check,
// and a movie it accepts is opened from memory, decoded frame by frame into
// the library's own planes and copied out as a picture, all within bounds.

#include "platform/bink/Bink.h"
#include "platform/bink/BinkContainer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    bink::FMovieLayout Layout;
    std::string Error;
    const bool bParsed = bink::ParseMovie(Data, Size, Layout, Error);
    BINKMEMORYSOURCE Source{Data, Size};
    HBINK Bink = BinkOpen(reinterpret_cast<const char*>(&Source), BINKFROMMEMORY | BINKALPHA);
    if (bParsed != (Bink != nullptr))
        std::abort();
    if (!Bink)
        return 0;
    std::vector<uint8_t> Picture(size_t(Bink->Width) * Bink->Height * 4);
    for (uint32_t Frame = 0; Frame < Bink->Frames && Frame < 4; ++Frame)
    {
        if (BinkDoFrame(Bink) != 0)
            std::abort();
        BinkCopyToBuffer(Bink, Picture.data(), int32_t(Bink->Width * 4), Bink->Height, 0, 0, BINKSURFACE32);
        BinkGetKeyFrame(Bink, Frame + 1, BINKGETKEYCLOSEST);
        BinkNextFrame(Bink);
    }
    BinkClose(Bink);
    return 0;
}
