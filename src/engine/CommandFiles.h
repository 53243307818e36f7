#pragma once
// Command files: "EXEC file" reads the text file (through GFileService) and
// runs each line through the target in turn ("//" comments, '|' separates
// commands) until an exit is requested; command files nest up to 8 deep, and
// one run (with every file it runs) runs at most 10,000 commands.

#include "engine/EngineSubsystems.h"

class FLogOutput;

// Runs the command file when Command is "EXEC file" and answers true (a
// missing or unreadable file is reported on Output); false for any other command.
bool ExecCommandFileCommand(FExec& Target, const char16_t* Command, FLogOutput& Output);
