// The level's joint tuning line: every rag-doll of the level's scene gets it.

#include "core/LogOutput.h"
#include "engine/level/Level.h"
#include "physics/PhysicsServices.h"
#include "physics/ragdoll/SkeletalPhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <string>
#include <vector>

// Puts NX_JOINT before the parameters and offers the line to each registered rag-doll under the
// scene lock; null or empty Params send the bare word. Taken counts the rag-dolls whose Exec
// returned true. Without a level scene, wrapper or SDK scene the loop is skipped and the report
// reads 0 of 0. The result is 1 in every case, so the outcome is told by the output text.
int32_t ExecLevelRagdollJoints(ULevel& Level, const char16_t* Params, FLogOutput& Output)
{
    std::u16string Line = u"NX_JOINT";
    if (Params && *Params)
        Line += std::u16string(u" ") + Params;
    int32_t Taken = 0;
    int32_t Total = 0;
    FPhysicsScene* Scene = GetLevelPhysicsScene(&Level);
    if (FPhysicsSceneWrapper* Wrapper = Scene ? Scene->GetWrapper() : nullptr; Wrapper && Wrapper->GetScene())
    {
        FSceneLock Lock(Wrapper);
        // A copy: the list is the rag-dolls' own registry.
        const std::vector<FSkeletalPhysicsObject*> Ragdolls(Wrapper->SkeletalObjects.begin(),
                                                            Wrapper->SkeletalObjects.end());
        Total = int32_t(Ragdolls.size());
        for (FSkeletalPhysicsObject* Ragdoll : Ragdolls)
            Taken += Ragdoll && Ragdoll->Exec(Line.c_str()) ? 1 : 0;
    }
    FLogOutput::WriteFormatted(&Output, u"NX_JOINT: %i of %i rag-dolls took the line", Taken, Total);
    return 1;
}
