#pragma once
// The singly linked lists the world render hands to per-actor draws: the
// lights and the projectors chosen for an actor. Nodes come from the frame
// memory stack and live for one frame.

class FLightInfo;

struct FLightListNode
{
    FLightInfo* Light = nullptr;
    FLightListNode* Next = nullptr;
};

struct FProjectorListNode
{
    void* Projector = nullptr; // a projector's render info
    FProjectorListNode* Next = nullptr;
};
