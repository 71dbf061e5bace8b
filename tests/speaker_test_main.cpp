#include <gtest/gtest.h>

#include <QCoreApplication>

// The speaker's tests start servers and recorders through QProcess and wait
// on Qt's event loop (QTest::qWaitFor), both of which need an application
// object. A death test's child runs main() again and so has one too.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
