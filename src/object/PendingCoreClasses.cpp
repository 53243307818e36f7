// Class records and neutral operations of the Core classes whose own parts
// come later (see PendingCoreClasses.h).

#include "object/PendingCoreClasses.h"

#include "object/Class.h"

MG_IMPLEMENT_CLASS(UGameString)


