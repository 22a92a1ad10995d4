/*
 * Checks SharedState's start values, that InitCalibrationRec clears offset, scale and incal but
 * keeps lopnt and hipnt, and sample entries of the label and limit tables.
 */
#include "core/sharedstate.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kv;

TEST(SharedState, StartValues)
{
    SharedState s;
    EXPECT_TRUE(s.autoscale);
    EXPECT_TRUE(s.drgflag);
    EXPECT_FALSE(s.vktconnected);
    EXPECT_EQ(s.time_divisor, 1);
    EXPECT_EQ(s.pressure_limitHigh, 1200);
    EXPECT_EQ(s.pressure_limitLow, -10.0);
    EXPECT_EQ(s.pl_frame_units, QStringLiteral("0:0:0"));
    EXPECT_EQ(s.livedata[1], 0.0);
    EXPECT_EQ(s.livedata[9], 0.0);
}

TEST(SharedState, InitCalibrationRecKeepsPoints)
{
    // The brace list fills offset, scale, lopnt, hipnt and incal in that order, as the checks
    // below show.
    TCalibrationRec r{1.5, 2.5, 10, 90, true};
    InitCalibrationRec(r);
    EXPECT_FALSE(r.incal);
    EXPECT_EQ(r.offset, 0);
    EXPECT_EQ(r.scale, 0);
    EXPECT_EQ(r.lopnt, 10);
    EXPECT_EQ(r.hipnt, 90);
}

TEST(LabelTables, Indexing)
{
    EXPECT_STREQ(TestTypes[1], "Quick Test");
    EXPECT_STREQ(TestTypes[3], "Quick Steps");
    EXPECT_STREQ(TestTypes[0], "");
    EXPECT_EQ(MinMaxTmpt[0][1], -22.0);
    EXPECT_EQ(MinMaxTmpt[1][2], 504.0);
    EXPECT_EQ(MinMaxStTmpt[1][2], 644.0);
    EXPECT_STREQ(MeasLabels[0][1], "cP");
    EXPECT_STREQ(MeasLabels[1][0], "N/m²");
    EXPECT_EQ(wm_updatePIDpar - wm_showtests, 10);
    // Indexing past the live data throws std::out_of_range rather than reading beyond it.
    EXPECT_THROW(TLiveData{}[10], std::out_of_range);
}
