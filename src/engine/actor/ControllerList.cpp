// Changes to the level's controller list, made while the AI thinking thread
// is held out of it.

#include "engine/actor/ControllerList.h"

#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"

#include <cstdint>

namespace
{
// A corrupt list (a cycle) stops every walk here instead of hanging it.
constexpr int32_t MaxListedControllers = 65536;

// Holds the AI's thinking lock for the length of a scope, so every return path releases it. The
// service pointer is kept from construction, so the unlock goes to the object that was locked even
// if the global changes. Copying is deleted because a copy would unlock a second time.
class FThinkingPause
{
public:
    FThinkingPause() : AI(GEngineServices.AI)
    {
        if (AI)
            AI->LockThinking();
    }
    ~FThinkingPause()
    {
        if (AI)
            AI->UnlockThinking();
    }
    FThinkingPause(const FThinkingPause&) = delete;
    FThinkingPause& operator=(const FThinkingPause&) = delete;

private:
    FAIServices* AI;
};
} // namespace

// A null Info counts as an empty list.
bool IsControllerListed(const ALevelInfo* Info, const AController* Controller)
{
    int32_t Steps = 0;
    for (const AController* Listed = Info ? Info->ControllerList : nullptr; Listed && Steps < MaxListedControllers;
         Listed = Listed->NextController, ++Steps)
        if (Listed == Controller)
            return true;
    return false;
}

bool LinkController(ALevelInfo* Info, AController* Controller)
{
    if (!Info || !Controller || IsControllerListed(Info, Controller))
        return false;
    FThinkingPause Pause;
    Controller->NextController = Info->ControllerList;
    Info->ControllerList = Controller;
    return true;
}

bool UnlinkController(ALevelInfo* Info, AController* Controller)
{
    if (!Info || !Controller)
        return false;
    FThinkingPause Pause;
    bool Found = false;
    int32_t Steps = 0;
    // Link points at the pointer that leads to the current entry, so removing the head needs no
    // special case: in A, B, C, removing B writes C into A's link. After a removal Link stays
    // where it is and the entry that moved up is tested next. The removed controller keeps its own
    // NextController until it is linked again.
    for (AController** Link = &Info->ControllerList; *Link && Steps < MaxListedControllers; ++Steps)
        if (*Link == Controller)
        {
            *Link = Controller->NextController;
            Found = true;
        }
        else
            Link = &(*Link)->NextController;
    return Found;
}
