#pragma once
// The player controller class's static constructor and the seam through
// which the controller work completes the class while it is made (it adds
// the input members the bindings set). Null: the class stays as declared.

class UClass;
class UObject;

using FCompletePlayerControllerClass = void (*)(UClass* Class);
extern FCompletePlayerControllerClass GCompletePlayerControllerClass;

// The static constructor of the player controller's class row.
void ConstructPlayerControllerClass(UObject* DefaultObject);
