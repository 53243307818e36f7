#pragma once
// Which connections an inventory item is sent to: an owner-only item goes
// to its player alone, an owned one to its owners and to whoever sees its
// holder's pawn; a torch to whoever sees the pawn that carries it.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;

// The relevance rule of the inventory classes (1, 0, or -1 for the common rule).
int32_t InventoryItemRelevancy(AActor* Actor, AActor* RealViewer, AActor* Viewer, const FVector& ViewLocation);
void InstallInventoryRelevancy();
void RemoveInventoryRelevancy();
