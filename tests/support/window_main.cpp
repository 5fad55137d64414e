// SPDX-License-Identifier: MIT
// The main of every window test: Qt's offscreen platform unless one is set (test discovery runs
// the binaries outside CTest's environment), settings in a folder of the run's own, one
// QApplication.
#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

#include "testsupport.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TempDir config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
