#pragma once
// The game string class of the Core package: registered with its super class,
// size and flags so that packages naming it load; it has no members of its own.

#include "object/objects/Object.h"

class UGameString : public UObject
{
    MG_DECLARE_CLASS(UGameString, UObject, u"GameString")

public:
    UGameString() = default;
};
