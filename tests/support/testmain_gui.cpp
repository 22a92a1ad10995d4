#include <QApplication>
#include <gtest/gtest.h>

#include "testpaths.h"

// Widget tests run without a display.
int main(int argc, char **argv)
{
    kvSetTestPaths();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
