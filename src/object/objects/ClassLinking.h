#pragma once
// The engine start-up's pass over the natively registered classes.

#include <cstdint>

// Links every natively registered class again once their script parts are
// loaded: first orders them so that each follows its super class, then
// links each in that order, so every class copies the final replication
// slots of its super class. Native offsets stay as declared. The number of
// classes linked.
int32_t LinkAutoRegisteredClasses();

class UClass;

// Puts a native class record that outlived a shut-down of the object system
// back to its prepared, unregistered state: its package, properties,
// functions and names are gone, so nothing may complete it again until a
// package registration fills it anew.
void ReturnClassRecordToPrepared(UClass* Record);
