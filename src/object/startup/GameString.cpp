// Class record of the game string class.

#include "object/startup/GameString.h"

#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(UGameString)
