// The titles the X window system shows for the real message boxes: a box whose caption the City leaves
// empty must not be titled with the program's name, which the platform puts in for an empty title. Runs
// on the xcb platform under Xvfb and reads each box's _NET_WM_NAME with xprop.
#include <QProcess>
#include <QRegularExpression>

#include "CityTestSupport.h"

namespace {

// The window's _NET_WM_NAME as xprop prints it, without the quotes; a null string if xprop failed.
QString WindowName(WId window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(5000) || xprop.exitCode() != 0)
        return {};
    const QString said = QString::fromUtf8(xprop.readAllStandardOutput());
    const QRegularExpressionMatch name = QRegularExpression(QStringLiteral("= \"(.*)\"")).match(said);
    return name.hasMatch() ? name.captured(1) : QString();
}

}  // namespace

class TestX11Titles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform on an X display");
        PrepareApplication();
    }
    void cleanup() { QVERIFY(NoWindowLeft()); }

    void boxTitles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");
        QTest::newRow("protocol box without caption") << int(BoxKind::Protocol) << ""
                                                      << "";
        QTest::newRow("protocol box with caption") << int(BoxKind::Protocol) << "KingsPage2"
                                                   << "KingsPage2";
        QTest::newRow("driver error box") << int(BoxKind::DriverError) << ""
                                          << "VEX Library Error";
        QTest::newRow("application error box") << int(BoxKind::ApplicationError) << ""
                                               << "CAN Marvale Demo City";
    }
    void boxTitles()
    {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        const QString text = QStringLiteral("The City already belongs to this Group");
        BoxRequest request = ProtocolBox(text, caption);
        if (kind == int(BoxKind::DriverError))
            request = DriverErrorBox(nullptr, text);
        else if (kind == int(BoxKind::ApplicationError))
            request = ApplicationErrorBox(text);

        QString name;
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || !QTest::qWaitForWindowExposed(box))
                    continue;
                poll.stop();
                seen = true;
                name = WindowName(box->winId());
                box->button(QMessageBox::Ok)->click();
                return;
            }
        });
        poll.start(20);
        ShowRealBox(request);
        QVERIFY(seen);
        QVERIFY2(!name.isNull(), "xprop could not read the box's title");
        QCOMPARE(name.trimmed(), shown);
    }
};

QTEST_MAIN(TestX11Titles)
#include "tst_x11titles.moc"
