#pragma once
// A copy of the program started on a program folder where another copy
// runs. It says so, in the language of that folder's settings, naming the
// folder, and ends: it opens no data file, makes none of the program's
// windows and writes nothing. The other copy may belong to another user or
// another desktop, where nothing could bring it to the front; without a
// word the tester would be left to guess why nothing came up.

#include <string>

namespace app {

// Shows the message through the message service in force, and writes it
// to the error output (for a start from a terminal and the desktop's log).
// Reads the folder's settings file.
void TellSecondCopy(const std::string& folder);

// The same in the program's own message boxes; answers the program's exit
// code. Needs the application object.
int RunSecondCopy(const std::string& folder);

}  // namespace app
