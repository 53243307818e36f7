#pragma once
// The viewer filters: items that the renderer draws only for some players
// carry a list of player controllers, and some kinds may be kept to one
// viewport. The level's scene drawing asks IsListedViewer; a physics item
// with its own options asks IsVisibleToViewerController.

#include "core/Array.h"

#include <cstdint>

class AActor;
class ULevel;

// FViewerOptions::Flags: the item shows only in its own viewport.
inline constexpr uint32_t ViewerOption_OwnViewportOnly = 0x20;

// What an item says about who sees it.
struct FViewerOptions
{
    uint32_t Flags = 0;
    TArray<AActor*> Viewers; // empty: everybody
};

// The item being filtered: its player controller and its viewport index.
struct FViewerItem
{
    AActor* Controller = nullptr;
    int32_t ViewportIndex = 0;
};

// The player controller of the level's viewport ViewportIndex; when the
// index is out of range or its viewport has none, the level's local player
// controller (cached by the level info). Null without either.
AActor* ViewerOfViewport(ULevel* Level, int32_t ViewportIndex);

// 1 when List is empty or holds the controller of the viewport, else 0.
int32_t IsListedViewer(ULevel* Level, const TArray<AActor*>& List, int32_t ViewportIndex);

// With ViewerOption_OwnViewportOnly: whether ViewportIndex is the item's own
// viewport. Otherwise 1 when the options list nobody or list the item's
// controller, else 0.
int32_t IsVisibleToViewerController(const FViewerItem& Item, const FViewerOptions& Options, int32_t ViewportIndex);
