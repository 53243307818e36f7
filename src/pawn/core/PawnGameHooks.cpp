/*
 * Defines the single hook table; both its pointers start null.
 */
#include "pawn/core/PawnGameHooks.h"

FPawnGameHooks GPawnGameHooks;
