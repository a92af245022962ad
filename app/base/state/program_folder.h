#pragma once
// The program folder: where userforms.ini, Motor.ini, stdat/ and Data/ are
// found. It is the executable's folder; the environment variable
// TORVANE_HOME names another one (tests, several stations on one machine).

#include <string>

namespace app {

// The folder with a final "/", in the form ExeDir holds it.
std::string ProgramFolder();

}  // namespace app
