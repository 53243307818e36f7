#pragma once
// The advertisement data block the ad client delivers: a magic "MGX ", a
// byte of present textures (bit 0x1 first, 0x2 second, 0x4 third), three
// unread bytes, then one texture record per present texture in order. A
// record is a 60-byte header (format tag "DXT1" or "DXT5", width, height,
// data bytes after the header, mip count, five mip starts counted from the
// end of the header, five mip sizes; little-endian 32-bit words) and its
// data. The block comes from the network: every offset, size and count is
// checked before anything is read through it.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int32_t AdBlockHeaderBytes = 8;
inline constexpr int32_t AdRecordHeaderBytes = 60;
inline constexpr int32_t AdMaxMips = 5;
inline constexpr int32_t AdTextureCount = 3;

struct FAdTextureRecord
{
    char Tag[4] = {};
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t DataBytes = 0;
    uint32_t MipCount = 0;
    uint32_t MipStart[AdMaxMips] = {};
    uint32_t MipSize[AdMaxMips] = {};
    const uint8_t* Data = nullptr; // DataBytes bytes inside the block

    bool IsDxt1() const { return Tag[0] == 'D' && Tag[1] == 'X' && Tag[2] == 'T' && Tag[3] == '1'; }
    bool IsDxt5() const { return Tag[0] == 'D' && Tag[1] == 'X' && Tag[2] == 'T' && Tag[3] == '5'; }
};

struct FAdBlock
{
    uint8_t Present = 0;
    FAdTextureRecord Records[AdTextureCount];
};

// Reads the block; false (with the reason) when it is short, its magic is
// wrong, a record runs past the block, a mip count is 0 or above the limit,
// or a mip lies outside its record's data. The records point into Data.
bool ParseAdBlock(const uint8_t* Data, size_t Size, FAdBlock& Out, std::string* Why = nullptr);

// Bytes of one mip of a block-compressed texture: blocks of 4 by 4 texels,
// 8 bytes each for DXT1, else 16.
uint32_t AdMipBytes(uint32_t Width, uint32_t Height, int32_t Mip, bool Dxt1);
