#pragma once
// The level's controller list, linked through the controllers themselves.
// The AI thinking thread walks it too, for a whole pass under its own lock:
// every change is made under that lock, so the thread never follows a link
// being rewritten nor reaches a controller that has just left the level.

class AController;
class ALevelInfo;

// Puts the controller at the head of the list; false when it was already
// listed (linking it again would point it back into the list behind it and
// make a cycle every pass would walk for ever).
bool LinkController(ALevelInfo* Info, AController* Controller);
// Takes the controller out of the list; false when it was not listed.
bool UnlinkController(ALevelInfo* Info, AController* Controller);
// Whether the controller is on the list.
bool IsControllerListed(const ALevelInfo* Info, const AController* Controller);
