#pragma once
// Messages of the object system: formatted warnings on GWarningOutput under a
// log event, and fatal errors on GErrorOutput.

#include "core/LogEvents.h"
#include "core/Names.h"

// Formats (wide printf rules) and writes the text to GWarningOutput under the
// log event, holding the device's lock.
void ObjectWarning(FName Event, const char16_t* Format, ...);
// Formats the text, writes it to GErrorOutput under "Critical" and calls the
// device's fatal-error handler (which normally ends the process).
void ObjectFatalError(const char16_t* Format, ...);
