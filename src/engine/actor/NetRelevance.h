#pragma once
// A client's actors leaving and re-entering network relevance. When the
// server stops replicating an actor to this client (the relevance bit of its
// channel falls), the actor leaves the level's lists: it no longer ticks,
// moves or is met by the iterators, and waits among the level's side actors
// (AF_OutsideLists). When the bit rises again it joins the lists back; after
// an absence that began at an earlier level time it passes through the
// level's pending actors first, so that the values and calls arriving with
// it are in place before it acts again ("ActorIsRelevant" then comes from
// the pending set's release).
//
// Each change stamps the actor's relevance time with the level time.
// Game thread only.

class AActor;
class AController;

// Unless the actor is outside the lists already: takes it out, stamps its
// relevance time, tells the audio that it is gone and, on a copy that is not
// the authority, raises "ActorIsIrrelevant". The controller is the level's
// local player controller for which the actor stopped being relevant.
void MakeActorIrrelevant(AActor* Actor, AController* LocalController);
// Brings an actor that left back into the lists (directly, or through the
// pending actors after an absence) and stamps its relevance time.
void MakeActorRelevant(AActor* Actor);
// Whether the actor's relevance time is the level's current time (it left
// or re-entered relevance during this level time).
bool RelevanceChangedNow(const AActor* Actor);
