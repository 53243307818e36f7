#pragma once
// The player controller's input bytes and axes as input properties, so that
// the binding strings of the input configuration ("IK_W=Button KeyForward",
// "IK_MouseX=Axis MouseDeltaX SPEED=1") reach them: every byte of
// EPlayerInputByte under its name without the prefix, the eight analog axes
// as "RawAxis0".."RawAxis7", the mouse motion as "MouseDeltaX" and
// "MouseDeltaY", and a remote camera's zoom axis and exit byte as
// "ZoomInput" and "ExitRequest".

#include "controller/player/InputBytes.h"

class UClass;

// Declares the properties on the player controller class once (idempotent).
// Relink: the class and every class below it are linked again (a class
// made already); the class's static constructor declares them before its
// first link.
void DeclarePlayerInputProperties(UClass* Class, bool bRelink);
// The same on the registered player controller class, relinked.
void DeclarePlayerInputProperties();

// The binding name of an input byte ("KeyForward", "SpyJump").
const char16_t* PlayerInputByteName(EPlayerInputByte Byte);
