// The navigation contract over the array dataset.

#include <gtest/gtest.h>

#include "tests/support/platform/dataset_maker.h"
#include "tests/support/platform/dataset_navigation_contract.h"

namespace testing_support {

// The navigation and growing-window suites run over every pair of the array maker and a case from
// their list, named by the contract's own name functions.
INSTANTIATE_TEST_SUITE_P(Windows, ContractNavigation,
                         ::testing::Combine(::testing::Values(ArrayMaker()),
                                            ::testing::ValuesIn(NavigationWindows())),
                         NavigationCaseName);
// The window and failed-read suites take only the maker, so each runs once for the array dataset.
INSTANTIATE_TEST_SUITE_P(Array, ContractWindow, ::testing::Values(ArrayMaker()), MakerCaseName);
INSTANTIATE_TEST_SUITE_P(Array, ContractFailedRead, ::testing::Values(ArrayMaker()), MakerCaseName);
INSTANTIATE_TEST_SUITE_P(Windows, ContractGrowingWindow,
                         ::testing::Combine(::testing::Values(ArrayMaker()),
                                            ::testing::ValuesIn(GrowWhileInsertCases())),
                         GrowWhileInsertCaseName);

}  // namespace testing_support
