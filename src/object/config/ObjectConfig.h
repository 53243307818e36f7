#pragma once
// Configuration and localized text of objects.
//
// Properties with PropConfig take their values from the ini files of the
// settings store and can be written back; properties with PropLocalized take
// theirs from the localisation files of their package. Where a value lives:
//
//   configuration  file: the class's config name ("System", "User" or a file
//                  of its own such as "PC_input"), or the caller's file;
//                  section: the path name of the class being read ("Core.System"),
//                  of the declaring class for PropGlobalConfig; key: the
//                  property's name, "Name[i]" per element of a static array;
//                  a dynamic array is the key repeated, one line per element.
//                  A registered object of a CLASS_PerObjectConfig class has a
//                  section of its own (its name) in the file named after its
//                  outer (the config name when the outer is the transient package).
//   localized      file "<Package>.<Language>": class defaults under the
//                  class's name in the class's package; an object under its
//                  name in its outer's package; an OF_PerObjectLocalized object
//                  under its outer's name, keys prefixed "<Object>.". A single
//                  struct value is read member by member ("Struct.Member").
//
// UObject::ReadConfig, UObject::SaveConfigProperties and
// UObject::ReadLocalizedText are declared with UObject.

#include <cstdint>

class UClass;
class UProperty;

// Restores the configuration of a class whose config name is "System" or
// "User" from the shipped file ("Default.ini" or "DefUser.ini"), then re-reads
// the configuration of the defaults of every derived class and of every
// object of the class (each object is told of the change).
void ResetClassConfig(UClass* Class);

// Imports Text at byte Offset into the class's defaults (and, with
// UpdateInstances, into every object of the class, each told of the change)
// and saves the configuration of the defaults. An offset outside the class's
// values is refused.
void SetConfigPropertyOnClass(UProperty* Property, const char16_t* Text, UClass* Class, int32_t Offset,
                              int32_t UpdateInstances);
