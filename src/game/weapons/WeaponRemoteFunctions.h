#pragma once
// The calls between a gun's (or a gadget's) owning client and the server.
// A game package may declare them itself; a class that has none gets them
// declared natively when it is built, with the parameters, side and
// reliability the package would give them, so a shot travels over the
// connection like any other remote call and reaches the class's native body.

#include "controller/net/RemoteFunctions.h"

#include <vector>

class UClass;

// The declaring step (the controller's network work), installed at start-up
// before the classes are built; none declares nothing.
using FDeclareRemoteFunctions = void (*)(UClass* Class, const std::vector<ControllerNet::FRemoteFunctionDecl>& Functions);
extern FDeclareRemoteFunctions GDeclareRemoteFunctions;

// Declares the remote functions of Class when it is the gun base, the
// mercenaries' rifle, the spies' gun, the gadget base, the inventory manager,
// one of the two sticky camera gadgets, the torch, the weapon torch, the
// grenade launcher, the grenade, the frag grenade, the drone launcher, the
// drone or the impact manager (and binds the native bodies offered since):
// nothing for any other class. Idempotent.
void DeclareInventoryRemoteFunctions(UClass* Class);

// The same for every one of those classes: binds bodies offered after the
// classes were built (the program registers its bodies after building its
// classes, tests register them late).
void DeclareAllInventoryRemoteFunctions();
