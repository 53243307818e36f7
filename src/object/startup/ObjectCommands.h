#pragma once
// The object system's console commands: allocator check, class default
// values, marking, reference and reachability queries, package dependencies,
// object statistics (to the output device and to "ObjList.log" and
// "ObjDetail.log"), the list of open package linkers and the dump of every
// object ("ObjAll.log"). The dumps are written through GFileService in the
// working folder, with GFileErrorOutput as the file's error output.

#include <cstdint>

class FLogOutput;
class UClass;
class UProperty;

// Runs one command line; true when it was an object command (the engine's
// command chain then stops), false to let the next handler try it.
//
//   MEM, DUMPNATIVES, GET class property, SET class property[.member] value,
//   HASHOBJECTINFO [VERBOSE], GTIME, and the group
//   OBJ GARBAGE | MARK | MARKCHECK | REFS CLASS= NAME= | HASH | CLASSES [SIZE] |
//       DEPENDENCIES PACKAGE= [EXCLUDE0= .. EXCLUDE15=] |
//       SUMMARY | LIST | DETAIL [CLASS=] [PACKAGE=] [INSIDE=] | LINKERS | ALL
bool ExecObjectCommand(const char16_t* Cmd, FLogOutput& Out);

// Imports Value into the last property of Chain (ChainLength 1 or 2: a
// property and, optionally, a member of its struct) in every object of the
// class and, with UpdateDefaults, in the class's defaults; each changed
// object is told through NotifyPropertyChanged.
void SetPropertyOnClassAndInstances(const char16_t* Value, UClass* Class, UProperty* const* Chain, int32_t ChainLength,
                                    bool UpdateDefaults);
