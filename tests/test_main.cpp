// Test programs run with a QApplication so that widgets, timers and sockets work
// headless (QT_QPA_PLATFORM=offscreen is set by ctest and here as a fallback).
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Qt keeps the file dialogs' last folder in the user's settings: each test program
    // starts from settings of its own, whatever other programs (or tests running beside
    // it) left there.
    QTemporaryDir config;
    if (config.isValid()) qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
