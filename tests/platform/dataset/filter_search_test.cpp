// The filter and search contract over the array dataset.

#include <gtest/gtest.h>

#include "tests/support/platform/dataset_filter_search_contract.h"
#include "tests/support/platform/dataset_maker.h"

namespace testing_support {

INSTANTIATE_TEST_SUITE_P(Array, ContractFilterSearch, ::testing::Values(ArrayMaker()),
                         MakerCaseName);

}  // namespace testing_support
