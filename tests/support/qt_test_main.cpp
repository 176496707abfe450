// GoogleTest entry for tests that need Qt's event loop: a QApplication under the
// offscreen platform (TK419_TEST_GUI) or a QCoreApplication.
#include <gtest/gtest.h>

#ifdef TK419_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApp app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
