/*
 * Points DirectTest at the first TDirectTest built and clears it only when that instance is
 * destroyed.
 */
#include "app/windows/settings/direct_test.h"

namespace app {

TDirectTest* DirectTest = nullptr;

TDirectTest::TDirectTest(QWidget* parent) : QDialog(parent) {
    setObjectName("DirectTest");
    if (DirectTest == nullptr) DirectTest = this;
}

TDirectTest::~TDirectTest() {
    if (DirectTest == this) DirectTest = nullptr;
}

}  // namespace app
