// The driver's tests run on Qt's event loop: one QCoreApplication for the whole run, made before any
// test and ended after the last, as the City's application would.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
