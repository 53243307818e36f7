// The subsystems' offers. No subsystem that defines native classes or
// native bodies of the tables is built yet: every class registers with its
// generic record and every row of a class's own body with the undefined
// native until its subsystem's rows are offered here.

#include "registration/SubsystemOffers.h"

#include "registration/NativeFunctionTable.h"
#include "registration/NativeRecords.h"

void OfferSubsystemNativeRecords()
{
}

void OfferSubsystemNativeBodies()
{
}
