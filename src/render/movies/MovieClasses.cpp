/*
 * Keeps the three movie texture classes in one static table and hands out its address with the row
 * count, taken from the array itself.
 */
#include "render/movies/MovieClasses.h"

#include "object/objects/NativeClassTable.h"
#include "render/movies/MultiMovieTexture.h"

namespace
{
const FNativeClassRow MovieRows[] = {
    NativeClassRow<UMovieTexture>(0),
    NativeClassRow<UMultiMovieTexture>(0),
    NativeClassRow<UStreamMovieTexture>(0),
};
} // namespace

const FNativeClassRow* GetMovieNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(MovieRows) / sizeof(MovieRows[0]));
    return MovieRows;
}
