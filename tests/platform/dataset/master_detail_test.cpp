// The master-detail contract over the array dataset.

#include <gtest/gtest.h>

#include "tests/support/platform/dataset_maker.h"
#include "tests/support/platform/dataset_master_detail_contract.h"

namespace testing_support {

INSTANTIATE_TEST_SUITE_P(Array, ContractMasterDetail, ::testing::Values(ArrayMaker()),
                         MakerCaseName);

}  // namespace testing_support
