/*
 * Lets script calls reach a canvas through plain static functions that share one signature. Each
 * takes the object called on, a packed parameter block, a place for a result and a word of bits
 * that goes to the parameter reader. The bodies unpack the block in order and then hand the values
 * to the canvas, if the object is one. Registration fetches the table of rows together with its
 * length and binds the bodies from it.
 */
#pragma once
// The canvas's script natives and their rows (native index, body, class and
// exec name) for the registration's native tables.

#include "object/objects/NativeTables.h"

#include <cstdint>

struct UCanvasNatives
{
    static void execStrLen(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execDrawText(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execDrawTile(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execDrawTileClipped(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execDrawTextClipped(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execTextSize(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execDrawPortal(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    // Besides filling the script's array, this one clears two bits in the word behind Bits.
    static void execWrapStringToArray(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execDrawTileStretchedScreenPercentUV(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execDrawTextJustified(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execSetDrawColor(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    // Works without an object and answers through Result.
    static void execMakeColor(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execDrawTextStretched(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execDrawTextTRC(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execReset(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execSetPos(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execSetOrigin(UObject* Object, void* Params, void* Result, uint32_t* Bits);
    static void execSetClip(UObject* Object, void* Params, void* Result, uint32_t* Bits);
};

// The canvas natives' rows, and their number.
const FNativeFunctionRow* GetCanvasNativeRows(int32_t& Count);
