/*
 * Checks TransmitQueue, which holds outgoing text as frames split after each '\r'. append adds at
 * the tail, prepend puts text back ahead of the head, and takeHead removes one frame, giving an
 * empty array once nothing is left. Text without a '\r' joins whatever is added next, just as it
 * would in one plain string.
 */
#include "core/transmitqueue.h"

#include <gtest/gtest.h>
#include <testenv.h>

using kv::TransmitQueue;

namespace {

TEST(TransmitQueue, HeadFramesLeaveInOrder)
{
    TransmitQueue q;
    q.append("PS02D\rPS12C\r");
    q.append("RC6B\r");
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(q.takeHead(), "PS02D\r");
    EXPECT_EQ(q.takeHead(), "PS12C\r");
    EXPECT_EQ(q.takeHead(), "RC6B\r");
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(q.takeHead(), QByteArray());
}

TEST(TransmitQueue, RejectedFrameGoesBackAhead)
{
    TransmitQueue q;
    q.append("GO6A\r");
    q.prepend("PW1116F90000111BE\r");
    EXPECT_EQ(q.toByteArray(), "PW1116F90000111BE\rGO6A\r");
}

// The queue behaves like the one string of frames it replaces, also for text without a carriage return.
TEST(TransmitQueue, BehavesLikeTheConcatenatedString)
{
    TransmitQueue q;
    q.append("AW");
    q.append("T54\r");
    q.append("RC6B");
    EXPECT_EQ(q.takeHead(), "AWT54\r");
    EXPECT_EQ(q.takeHead(), "RC6B");

    q.append("RC6B\r");
    // "GO" has no '\r', so it merges into the head frame and the size stays 1.
    q.prepend("GO");
    EXPECT_EQ(q.toByteArray(), "GORC6B\r");
    EXPECT_EQ(q.size(), 1);
}

} // namespace
