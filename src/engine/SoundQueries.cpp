/*
 * Holds one pointer to the installed queries that starts at a built-in default and is never null.
 */
#include "engine/SoundQueries.h"

namespace
{
class FDefaultSoundQueries final : public FSoundQueries
{
};

FDefaultSoundQueries GDefaultSoundQueries;
FSoundQueries* GSoundQueries = &GDefaultSoundQueries;
} // namespace

FSoundQueries& GetSoundQueries()
{
    return *GSoundQueries;
}

void SetSoundQueries(FSoundQueries* Queries)
{
    GSoundQueries = Queries ? Queries : &GDefaultSoundQueries;
}
