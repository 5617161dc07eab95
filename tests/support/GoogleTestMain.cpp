// The main of the GoogleTest programs that run on Qt's event loop (the driver's tests, the City on a
// bus): one QCoreApplication for the whole run, made before any test and ended after the last, as the
// City's application would. The one part of tests/support that knows a test framework.
//
// Each test needs a process of its own: the virtualcan plugin hosts at most one server per process, on
// the first port it is given, and the driver's handles live as long as the process. CTest runs one test
// per process; run directly with several tests selected, this main runs each in a child of its own.
#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

constexpr const char* ChildVariable = "VEX_TEST_ONE_PROCESS";

QStringList SelectedTests(const QStringList& arguments)
{
    QProcess list;
    QStringList listArguments = arguments.mid(1);
    listArguments << QStringLiteral("--gtest_list_tests");
    list.start(arguments.first(), listArguments);
    list.waitForFinished(-1);
    QStringList tests;
    QString suite;
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
        if (line.isEmpty() || line.startsWith("Running main"))
            continue;
        const QString text = QString::fromUtf8(line).section(QLatin1Char('#'), 0, 0).trimmed();
        if (!line.startsWith(' '))
            suite = text;
        else
            tests << suite + text;
    }
    return tests;
}

int RunEachInAProcessOfItsOwn(const QStringList& arguments, const QStringList& tests)
{
    int failed = 0;
    for (const QString& test : tests) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(ChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        QStringList childArguments = arguments.mid(1);
        childArguments << QStringLiteral("--gtest_filter=") + test;
        child.start(arguments.first(), childArguments);
        child.waitForFinished(-1);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            ++failed;
            std::printf("*** %s failed\n", qPrintable(test));
        }
    }
    // One test per process; the closing line in the plain form that test runners read.
    std::printf("Tests: %lld passed, %d failed\n", qlonglong(tests.size()) - failed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool listing = arguments.contains(QStringLiteral("--gtest_list_tests"));
    if (!listing && qEnvironmentVariableIsEmpty(ChildVariable)) {
        const QStringList tests = SelectedTests(arguments);
        if (tests.size() > 1)
            return RunEachInAProcessOfItsOwn(arguments, tests);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
