/*
 * Moves whole files between a file service and memory, and converts bytes to and from text and
 * bitmaps. Writers build the complete file image first and send it in one transfer. Readers share
 * one routine whose three-way result separates a file that did not open from one that failed
 * midway. Transfers return no status here, so success is decided when the stream is closed.
 * Screenshot numbering is kept between calls.
 */
#include "core/FileHelpers.h"

#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Serializer.h"

#include <cstring>
#include <memory>

namespace
{

struct FStreamDeleter
{
    void operator()(FSerializer* Stream) const { delete Stream; }
};
using FStreamPtr = std::unique_ptr<FSerializer, FStreamDeleter>;

// Closes the stream; false when closing or any transfer before it failed.
bool CloseCleanly(FSerializer& Stream)
{
    // Closing comes before the flag is read, so an error raised by the close itself counts too.
    const bool Closed = Stream.CloseStream();
    return Closed && Stream.GetErrorFlag() == 0;
}

bool WriteWholeFile(FFileService* Files, const char16_t* Path, const TArray<uint8_t>& Bytes)
{
    if (!Files || !Path)
        return false;
    FStreamPtr Writer(Files->OpenForWriting(Path, 0, GFileErrorOutput));
    if (!Writer)
        return false;
    // An empty array opens and closes the file without a transfer. The cast is needed because the
    // same call also fills buffers when loading and so takes a mutable pointer.
    if (Bytes.Num() > 0)
        Writer->TransferBytes(const_cast<uint8_t*>(Bytes.GetData()), Bytes.Num());
    return CloseCleanly(*Writer);
}

void PutU16(uint8_t* Out, uint32_t Value)
{
    Out[0] = uint8_t(Value);
    Out[1] = uint8_t(Value >> 8);
}

void PutU32(uint8_t* Out, uint32_t Value)
{
    for (int32_t I = 0; I < 4; ++I)
        Out[I] = uint8_t(Value >> (8 * I));
}

// The next number to try, shared by all base names; -1 means that the search for a free one has
// not run yet.
int32_t ScreenshotCounter = -1;

// A string of Length characters still to be filled in, already terminated.
FString UninitializedText(size_t Length)
{
    FString Text;
    if (Length > 0)
    {
        // One element beyond Length holds the terminator. A length of 0 skips this and leaves the
        // string without storage.
        Text.ResizeExact(int32_t(Length + 1), sizeof(char16_t), u"TArray", TypedArrayTags.Realloc);
        Text.GetData()[Length] = 0;
    }
    return Text;
}

FString ScreenshotName(const char16_t* BaseName, int32_t Number)
{
    // "%s%05i.bmp"
    char16_t Digits[16];
    int32_t Count = 0;
    uint32_t Value = uint32_t(Number);
    // Digits are collected lowest first, and the do loop gives 0 its one digit. 42 is stored as 2,
    // 4, padded to 2, 4, 0, 0, 0 and then reversed to 00042. Numbers above 99,999 simply get
    // longer.
    do
    {
        Digits[Count++] = char16_t(u'0' + Value % 10);
        Value /= 10;
    } while (Value);
    while (Count < 5)
        Digits[Count++] = u'0';
    char16_t Text[17];
    int32_t Out = 0;
    while (Count)
        Text[Out++] = Digits[--Count];
    Text[Out] = 0;
    FString Name(BaseName);
    Name += Text;
    Name += u".bmp";
    return Name;
}

} // namespace

namespace
{

// NotOpened leaves the caller's array as it was; Failed leaves it empty.
enum class EReadResult
{
    NotOpened,
    Failed,
    Done,
};

// Reads the whole file into Out (emptied when the read fails).
EReadResult ReadWholeFile(TArray<uint8_t>& Out, FFileService* Files, const char16_t* Path)
{
    if (!Files || !Path)
        return EReadResult::NotOpened;
    FStreamPtr Reader(Files->OpenForReading(Path, 0, GFileErrorOutput));
    if (!Reader)
        return EReadResult::NotOpened;
    const int32_t Size = Reader->GetTotalSize();
    // A negative size means the stream cannot tell its length, so nothing is transferred.
    if (Size < 0)
    {
        Reader->CloseStream();
        Out.Empty();
        return EReadResult::Failed;
    }
    // Exactly the file's size; an empty file frees the storage.
    Out.Empty();
    Out.ResizeExact(Size, 1, u"TArray", TypedArrayTags.Realloc);
    if (Size > 0)
        Reader->TransferBytes(Out.GetData(), Size);
    if (!CloseCleanly(*Reader))
    {
        Out.Empty();
        return EReadResult::Failed;
    }
    return EReadResult::Done;
}

} // namespace

bool ReadFileToByteArray(TArray<uint8_t>& Out, FFileService* Files, const char16_t* Path)
{
    return ReadWholeFile(Out, Files, Path) == EReadResult::Done;
}

// A byte order mark counts only when the byte count is even; without one each byte becomes the
// character of the same value. With ZeroAs 0 the text ends at the first zero, otherwise zeros are
// replaced by ZeroAs and the whole length is kept.
FString DecodeTextFile(const uint8_t* Bytes, size_t Count, char16_t ZeroAs)
{
    const bool Even = Count >= 2 && Count % 2 == 0;
    const bool Little = Even && Bytes[0] == 0xFF && Bytes[1] == 0xFE;
    const bool Big = Even && Bytes[0] == 0xFE && Bytes[1] == 0xFF;
    if (Little || Big)
    {
        // The mark takes two bytes: a file of 8 bytes holds 3 units.
        const size_t Units = (Count - 2) / 2;
        const uint8_t* Data = Bytes + 2;
        auto Unit = [Data, Little](size_t I) {
            return Little ? char16_t(Data[2 * I] | Data[2 * I + 1] << 8) : char16_t(Data[2 * I] << 8 | Data[2 * I + 1]);
        };
        size_t Length = 0;
        if (ZeroAs)
            Length = Units;
        else
            while (Length < Units && Unit(Length) != 0)
                ++Length;
        // Leaves room for the terminator within a 32-bit element count.
        if (Length > size_t(INT32_MAX - 1))
            Length = size_t(INT32_MAX - 1);
        FString Text = UninitializedText(Length);
        char16_t* Chars = Text.GetData();
        for (size_t I = 0; I < Length; ++I)
            Chars[I] = Unit(I) ? Unit(I) : ZeroAs;
        return Text;
    }
    const void* Zero = Count && !ZeroAs ? std::memchr(Bytes, 0, Count) : nullptr;
    size_t Length = Zero ? size_t(static_cast<const uint8_t*>(Zero) - Bytes) : Count;
    if (Length > size_t(INT32_MAX - 1))
        Length = size_t(INT32_MAX - 1);
    FString Text = UninitializedText(Length);
    char16_t* Chars = Text.GetData();
    for (size_t I = 0; I < Length; ++I)
        Chars[I] = Bytes[I] ? char16_t(Bytes[I]) : ZeroAs;
    return Text;
}

bool ReadTextFileToString(FFileService* Files, FString& Out, const char16_t* Path)
{
    TArray<uint8_t> Bytes;
    const EReadResult Result = ReadWholeFile(Bytes, Files, Path);
    if (Result == EReadResult::NotOpened)
        return false;
    // After a failed read the array is empty, so Out becomes empty text and the answer is still
    // false. A file that did not open leaves Out untouched.
    Out = DecodeTextFile(Bytes.GetData(), size_t(Bytes.Num()));
    return Result == EReadResult::Done;
}

void EncodeTextFile(const FString& Text, TArray<uint8_t>& Out)
{
    const int32_t Length = Text.Len();
    const char16_t* Chars = Text.CharsOrEmpty();
    bool Wide = false;
    // One character of 256 or above makes the whole text UTF-16.
    for (int32_t I = 0; I < Length && !Wide; ++I)
        Wide = Chars[I] >= 256;
    // An 8-bit text of even length that starts with the characters of a byte
    // order mark would read back as UTF-16: such a text is stored as UTF-16.
    if (!Wide && Length >= 2 && Length % 2 == 0 &&
        ((Chars[0] == 0xFF && Chars[1] == 0xFE) || (Chars[0] == 0xFE && Chars[1] == 0xFF)))
        Wide = true;
    Out.Empty();
    if (!Wide)
    {
        Out.ResizeExact(Length, 1, u"TArray", TypedArrayTags.Realloc);
        for (int32_t I = 0; I < Length; ++I)
            Out[I] = uint8_t(Chars[I]);
        return;
    }
    // Two bytes of mark and two per character, computed in 64 bits because doubling a large length
    // would overflow 32.
    const int64_t Bytes = 2 + 2 * int64_t(Length);
    Out.ResizeExact(int32_t(Bytes > INT32_MAX ? INT32_MAX : Bytes), 1, u"TArray", TypedArrayTags.Realloc);
    uint8_t* Data = Out.GetData();
    Data[0] = 0xFF;
    Data[1] = 0xFE;
    // The second condition keeps writes inside the array when its size was capped above.
    for (int32_t I = 0; I < Length && 2 + 2 * int64_t(I) + 1 < Out.Num(); ++I)
        PutU16(Data + 2 + 2 * I, Chars[I]);
}

bool WriteStringToTextFile(FFileService* Files, const FString& Text, const char16_t* Path)
{
    // Empty text is refused before the file is opened, so an existing file is not replaced by an
    // empty one.
    if (Text.Len() == 0)
        return false;
    // Tests the UTF-16 size, the larger of the two forms, before knowing which one EncodeTextFile
    // picks.
    if (int64_t(Text.Len()) * 2 + 2 > INT32_MAX)
        return false;
    TArray<uint8_t> Bytes;
    EncodeTextFile(Text, Bytes);
    return WriteWholeFile(Files, Path, Bytes);
}

bool EncodeBitmap(int32_t Width, int32_t Height, const FColor* Pixels, TArray<uint8_t>& Out)
{
    if (Width < 0 || Height < 0)
        return false;
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, stored as 16.
    const uint64_t RowSize = (uint64_t(Width) * 3 + 3) & ~uint64_t(3);
    const uint64_t ImageSize = RowSize * uint64_t(Height);
    // The pixels follow 54 bytes of headers, 14 for the file and 40 for the image. The total must
    // fit the array's signed 32-bit count.
    if (54 + ImageSize > uint64_t(INT32_MAX))
        return false;
    if (ImageSize > 0 && !Pixels)
        return false;
    Out.Empty();
    Out.ResizeExact(int32_t(54 + ImageSize), 1, u"TArray", TypedArrayTags.Realloc);
    uint8_t* Data = Out.GetData();
    // Zeroes the header fields not set below, among them the compression type, and the padding at
    // the end of each row.
    std::memset(Data, 0, size_t(Out.Num()));
    Data[0] = 'B';
    Data[1] = 'M';
    PutU32(Data + 2, uint32_t(54 + ImageSize));
    PutU32(Data + 10, 54);
    PutU32(Data + 14, 40);
    PutU32(Data + 18, uint32_t(Width));
    PutU32(Data + 22, uint32_t(Height));
    PutU16(Data + 26, 1);
    PutU16(Data + 28, 24);
    PutU32(Data + 34, uint32_t(ImageSize));
    uint8_t* Row = Data + 54;
    // A positive height means the rows are stored bottom up, so the last source row goes first.
    for (int32_t Y = Height - 1; Y >= 0; --Y, Row += RowSize)
    {
        const FColor* Source = Pixels + size_t(Y) * size_t(Width);
        for (int32_t X = 0; X < Width; ++X)
        {
            Row[3 * X + 0] = Source[X].B;
            Row[3 * X + 1] = Source[X].G;
            Row[3 * X + 2] = Source[X].R;
        }
    }
    return true;
}

// Makes the next screenshot search for a free number from 0 again.
void ResetScreenshotCounter()
{
    ScreenshotCounter = -1;
}

bool SaveBitmapScreenshot(char16_t* OutName, size_t OutCapacity, FFileService* Files, const char16_t* BaseName,
                          int32_t Width, int32_t Height, const FColor* Pixels)
{
    if (!Files || !BaseName)
        return false;
    TArray<uint8_t> Bytes;
    if (!EncodeBitmap(Width, Height, Pixels, Bytes))
        return false;
    // The first screenshot looks for the lowest number whose size query is negative, taken as no
    // such file. With all of 0 to 65,535 in use, numbering goes on from 65,536. Later calls
    // continue from the counter without this search.
    if (ScreenshotCounter == -1)
    {
        ScreenshotCounter = 65536;
        for (int32_t N = 0; N < 65536; ++N)
            if (Files->QueryFileSize(*ScreenshotName(BaseName, N)) < 0)
            {
                ScreenshotCounter = N;
                break;
            }
    }
    FString Name;
    do
    {
        // Checked before the increment below, which would otherwise overflow.
        if (ScreenshotCounter == INT32_MAX)
            return false;
        // The counter moves on even if the write fails later. A name whose file has content is
        // passed over.
        Name = ScreenshotName(BaseName, ScreenshotCounter++);
    } while (Files->QueryFileSize(*Name) > 0);
    // The name is handed out before writing, cut to OutCapacity - 1 characters and terminated, so
    // the caller has it even when the write fails.
    if (OutName && OutCapacity)
    {
        size_t I = 0;
        for (; I + 1 < OutCapacity && I < size_t(Name.Len()); ++I)
            OutName[I] = Name[int32_t(I)];
        OutName[I] = 0;
    }
    return WriteWholeFile(Files, *Name, Bytes);
}
