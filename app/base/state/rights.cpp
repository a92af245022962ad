/*
 * Every right is granted: the number is never looked at.
 */
#include "app/base/state/rights.h"

namespace app {

bool CheckRight(int right) {
    (void)right;
    return true;
}

}  // namespace app
