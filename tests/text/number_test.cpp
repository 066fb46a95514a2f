/*
 * Checks the text number_text gives for a fraction.
 */
#include "text/number.h"

#include <gtest/gtest.h>

// 0.1 is inexact in binary, so output like 0.10000000000000001 fails.
TEST(Number, Placeholder) { EXPECT_EQ(number_text(0.1), "0.1"); }
