/*
 * Defines the switch's shared table pointer, which a test must set before Tables() dereferences
 * it.
 */
#include "InterestTestSwitch.h"

MG_IMPLEMENT_CLASS(ATestSwitch)
ATestSwitch::FTables* ATestSwitch::Current = nullptr;
