/*
 * Sets the source and build paths, creates a QCoreApplication, then runs every Google Test test.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "testpaths.h"

int main(int argc, char **argv)
{
    kvSetTestPaths();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
