#pragma once
// Tests of Qt objects (serial ports, windows) need one application object per
// process; the first test that needs it makes it and it lives to the end.

namespace testing_support {

void EnsureQtApplication();

}  // namespace testing_support
