#include "app/windows/settings/direct_test.h"

namespace app {

TDirectTest::TDirectTest(QWidget* parent) : QDialog(parent) {
    setObjectName("DirectTest");
}

TDirectTest::~TDirectTest() {}

}  // namespace app
