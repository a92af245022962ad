#pragma once
// The rights of the logged-in tester, asked by number (1 to 12) before the
// commands that need them. The station grants every right without a
// message; every command still asks, so that real checks can be switched on
// here in one place.

namespace app {

// True when the tester may use the command guarded by right.
bool CheckRight(int right);

}  // namespace app
