#pragma once
// The movie texture classes of package Engine, in the registration's data
// form: MovieTexture, MultiMovieTexture, StreamMovieTexture.

#include <cstdint>

struct FNativeClassRow;

const FNativeClassRow* GetMovieNativeRecords(int32_t& Count);
