#include "render/movies/MovieClasses.h"

#include "object/objects/NativeClassTable.h"
#include "render/movies/MovieTexture.h"

namespace
{
const FNativeClassRow MovieRows[] = {
    NativeClassRow<UMovieTexture>(0),
};
} // namespace

const FNativeClassRow* GetMovieNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(MovieRows) / sizeof(MovieRows[0]));
    return MovieRows;
}
