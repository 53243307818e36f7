#pragma once
// Case-folding hash and equality for the standard-library peers of the engine
// containers: the same folding as the engine (hash folds a to z, equality
// folds the platform's Latin-1 letters), usable for heterogeneous lookup.

#include "platform/win32/Text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct FFoldedHash
{
    using is_transparent = void;
    size_t operator()(std::u16string_view Text) const
    {
        uint64_t Hash = 1469598103934665603ull;
        for (char16_t C : Text)
        {
            if (C >= u'a' && C <= u'z')
                C = char16_t(C - 32);
            Hash = (Hash ^ C) * 1099511628211ull;
        }
        return size_t(Hash);
    }
};

struct FFoldedEqual
{
    using is_transparent = void;
    bool operator()(std::u16string_view A, std::u16string_view B) const
    {
        if (A.size() != B.size())
            return false;
        for (size_t I = 0; I < A.size(); ++I)
            if (plat::FoldToUpper(A[I]) != plat::FoldToUpper(B[I]))
                return false;
        return true;
    }
};
