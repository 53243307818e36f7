#pragma once
// The sound engine's 8-bit string functions and its small owned string.
// Copies are bounded by the destination's size everywhere and report a cut.

#include <cstdint>

// Compares after folding A-Z to a-z only (other bytes as they are, taken as
// signed): the difference of the first pair that differs, or 0.
int32_t SND_fn_lStriCmp(const char* A, const char* B);
// Folds A-Z to a-z in place; answers Text.
char* SND_fn_lStrLwr(char* Text);
// Copies Source and pads the rest of Size with zeros; a source that does not
// fit (with its zero) is cut to Size - 1 characters and the cut reported
// (code 8). Nothing for size 0.
void SND_fn_vStrncpy(char* Destination, const char* Source, uint32_t Size);
// Appends at most Size - length - 1 characters and a zero; nothing for size
// 0 or a destination that already fills Size; a cut is reported (code 8).
void SND_fn_vStrncat(char* Destination, const char* Source, uint32_t Size);
// An optional '-' and the decimal digits up to the first other character;
// 0 for none. Values past 32 bits wrap.
int32_t SndParseDecimal(const char* Text);
// The calling thread's id.
uint32_t SND_GetCurrentThreadId();

// An owned text in sound engine memory (null while empty).
class sndCString
{
public:
    sndCString() = default;
    sndCString(const char* Text);
    sndCString(const sndCString& Other);
    ~sndCString();
    sndCString& operator=(const char* Text);
    sndCString& operator=(const sndCString& Other);

    // The text, or an empty text.
    const char* GetText() const;
    uint32_t GetLength() const;
    // Without own text: 0 for a null argument, else -1; with own text: 1
    // for a null argument, else SND_fn_lStriCmp.
    int32_t CompareNoCase(const char* Text) const;
    // The first N characters of Text; N = 0 empties the string, a text
    // shorter than N leaves it unchanged.
    void SetN(const char* Text, uint32_t N);
    void Append(const char* Text);
    void Append(char Character);
    // Formats (printf rules, bounded) into a block of exactly the text's
    // length + 1; E_INVALIDARG for a null format, else 0.
    int32_t Format(const char* Format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void Free();

private:
    // Makes the block hold at least Bytes; false when memory fails.
    bool Reserve(uint32_t Bytes);

    char* Text = nullptr;
    uint32_t Capacity = 0;
};
