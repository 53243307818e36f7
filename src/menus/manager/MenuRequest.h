#pragma once
// The records the page system and the front-end glue exchange.
//
// Fields that name an object (RowValue, Argument, Param2, a row's tags)
// are 32-bit: they hold menu handles (content/MenuHandles.h), which are
// looked up and checked where they are used.

#include "core/String.h"

#include <bit>
#include <cstdint>

class FMenuCommand;

// A request handed to the glue when an item or page is used.
struct FMenuRequest
{
    int32_t Kind = 0;   // a variable id, a text id or a command code
    int32_t Param1 = 0;
    int32_t Param2 = 0; // or a float (a slider value): Param2Float
    FString Text;
    int32_t Argument = -1; // the index value of a sender that is not an item
    int32_t RowValue = -1; // the ItemIndex of the sending item; -1: none
    int32_t Extra = 0;

    float Param2Float() const { return std::bit_cast<float>(Param2); }
    void SetParam2Float(float Value) { Param2 = std::bit_cast<int32_t>(Value); }
};

// One row of a menu list, and the request of the text provider.
struct FMenuListRow
{
    int32_t Value = 0;
    int32_t Tag = -1;
    int32_t Tag2 = 0;
    int32_t Weight = 0;
    int32_t Spare = 0;
    FString Text;
};

// The record of the menu variable get and test operations.
struct FMenuQuery
{
    int32_t Id = 0;
    int32_t Arg = 0;
    int32_t Result = 0;
    int32_t Reserved[2] = {};
    int32_t Found = 0;
    FMenuCommand* Command = nullptr; // the branch command that asks, when one does
};
