#include "reportlib/calcfields.h"

#include <gtest/gtest.h>

TEST(ReportCalc, Placeholder) { EXPECT_EQ(kv::TotalTimeText(QStringLiteral("00:00:05.5")), QStringLiteral("00:00:06")); }
