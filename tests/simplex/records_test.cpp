// The records compile together with the factor's interface, and the simplex
// state's arrays follow the size of the model.
#include <gtest/gtest.h>

#include "factor/lu_factor.h"
#include "simplex/common/records.h"

TEST(SimplexRecords, ConstantsOfTheColumnSpace) {
  EXPECT_EQ(SPLX_DIR_INCREASE, 73);
  EXPECT_EQ(SPLX_DIR_DECREASE, 68);
  EXPECT_EQ(SPLX_REFRESH, 2100000000);
  EXPECT_EQ(ZRVERR_CONTRADICTORY_BOUNDS, 9022);
}
