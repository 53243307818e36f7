#pragma once
// The per-user folder for the files that tie running copies of the program
// together (lock files, the hand-off socket).
//
// It is "$XDG_RUNTIME_DIR/marrowgate/" when that variable names an absolute
// folder, else "/tmp/marrowgate-<uid>/". The folder is created with mode 0700;
// an existing one is used only when it is a real folder (not a link) owned by
// the user with no access for group or others, so that another user can
// neither read what is placed there nor put something in its way.

#include <string>

namespace plat
{

// The folder (UTF-8, with its final '/'), created when missing; empty when no
// safe folder can be had.
std::string GetRuntimeFolder();

// Uses Folder instead (created the same way) until called with an empty
// text (tests).
void SetRuntimeFolderForTests(const std::string& Folder);

// A name reduced to what can stand in a file name: ASCII letters, digits,
// '.', '_' and '-'; everything else becomes '_'. Empty stays empty.
std::string RuntimeFileName(const char16_t* Name);

} // namespace plat
