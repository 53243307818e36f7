#pragma once
// Installs the online layer as the engine's online services (before the
// engine starts): start, update and shut-down of Live, the versus menu flow
// and usage tracking, whose log is "UsageTracking.log" in the working folder.

void InstallOnlineServices();
// Puts the previous services back (tests).
void UninstallOnlineServices();
