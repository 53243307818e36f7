#pragma once
// Whole-file reads and writes through the file service: bytes, text in the
// engine's encodings, and the 24-bit bitmap screenshot.
//
// Text files: a file of even size that starts with FF FE is UTF-16
// little-endian, one that starts with FE FF UTF-16 big-endian (the two bytes
// are not text); any other file is one character per byte (Latin-1). Text is
// written one byte per character when every character is below 256, else as
// FF FE and UTF-16 little-endian; no terminator is written. (An 8-bit text
// of even length that starts with the characters FF FE or FE FF is written
// as UTF-16 too, so that it reads back unchanged.)

#include "core/Array.h"
#include "core/String.h"
#include "core/math/Color.h"

#include <cstddef>
#include <cstdint>

class FFileService;

// Out receives exactly the file's bytes. False when the file cannot be
// opened or read, else the reader's close result.
bool ReadFileToByteArray(TArray<uint8_t>& Out, FFileService* Files, const char16_t* Path);
// Out receives the decoded text (up to its first zero character). False
// when the file cannot be opened or read, else the reader's close result.
bool ReadTextFileToString(FFileService* Files, FString& Out, const char16_t* Path);
// True when the whole text was written and the file closed without error.
// An empty string writes nothing (no file is created) and gives false.
bool WriteStringToTextFile(FFileService* Files, const FString& Text, const char16_t* Path);
// The text form WriteStringToTextFile stores (exposed for writers that place
// the bytes themselves).
void EncodeTextFile(const FString& Text, TArray<uint8_t>& Out);
// The text of a file's bytes by the encoding rules above: up to its first
// zero character, or, with ZeroAs given, the whole text with every zero
// character replaced by ZeroAs.
FString DecodeTextFile(const uint8_t* Bytes, size_t Count, char16_t ZeroAs = 0);

// Writes Pixels (Width x Height, row 0 at the top, 4 bytes each; B, G, R
// are stored) as "<BaseName><nnnnn>.bmp" with the next free number, and
// copies that name into OutName (at most OutCapacity - 1 characters) when
// given. False when the file cannot be created or written, or for negative
// sizes, missing pixels or an image too large for the format.
bool SaveBitmapScreenshot(char16_t* OutName, size_t OutCapacity, FFileService* Files, const char16_t* BaseName,
                          int32_t Width, int32_t Height, const FColor* Pixels);
// The exact bytes of the bitmap file SaveBitmapScreenshot writes; false for
// invalid sizes (as above).
bool EncodeBitmap(int32_t Width, int32_t Height, const FColor* Pixels, TArray<uint8_t>& Out);
// Forgets the screenshot numbering so the next screenshot searches again.
void ResetScreenshotCounter();
