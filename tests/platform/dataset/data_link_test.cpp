// The data-link contract over the array dataset.

#include <gtest/gtest.h>

#include "tests/support/platform/dataset_data_link_contract.h"
#include "tests/support/platform/dataset_maker.h"

namespace testing_support {

INSTANTIATE_TEST_SUITE_P(Array, ContractDataLinks, ::testing::Values(ArrayMaker()), MakerCaseName);

}  // namespace testing_support
