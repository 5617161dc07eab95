// The operator's actions: the channel list filled on the first showing, Setup with its failures, the
// sliders' transmit requests, Help, and the boxes through which failures reach the operator.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <tuple>

#include "CityTestSupport.h"

using Channels = std::vector<ScriptedDriver::Channel>;
// Lets a list of scripted channels be a QTest data column; addColumn and QFETCH in channelList
// need the type registered with the meta-type system.
Q_DECLARE_METATYPE(Channels)

namespace {

// The driver calls a successful Setup makes, in this order. Only the first names the chosen
// channel; the rest all act on 0. openFailure cuts this list after the failing call, so the order
// here is the order the open must keep.
const std::vector<std::string> OpenCalls(int channel)
{
    return {"vexOpenChannel(" + std::to_string(channel) + ", 32)",
            "vexSetBusParams(0, -4, 0, 0, 0, 0, 0)",
            "vexSetBusOutputControl(0, 4)",
            "vexBusOn(0)",
            "vexSetNotify(0, window, 1)",
            "vexSetBusOutputControl(0, 1)"};
}

// Each combo entry as "name=number", where the number is the item's data read as int. A test can
// then check the shown names and the channel numbers behind them in one comparison, for example
// "can0=1".
QStringList Entries(const QComboBox& combo)
{
    QStringList entries;
    for (int i = 0; i < combo.count(); ++i)
        entries << combo.itemText(i) + QLatin1Char('=') + QString::number(combo.itemData(i).toInt());
    return entries;
}

// Replaces the field's text by keystrokes, as an operator would: Ctrl+A selects everything,
// Backspace deletes it, then the text is typed. An empty text leaves the field empty.
void TypeAddress(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

}  // namespace

// Each test gets a fresh scripted driver listing two channels and a recorder for boxes (init). It
// may build one City, which cleanup destroys before it checks that no top-level window is left.
class TestActions : public QObject {
    Q_OBJECT
    std::unique_ptr<TCity> city;
    std::unique_ptr<BoxRecorder> boxes;

    // The state after construction, and the state a failed Setup must leave behind. All three
    // setup controls stay enabled, both mode labels keep their placeholder, and the PostMaster
    // still reports NotSetUp.
    void CheckNotSetUp()
    {
        QVERIFY(city->Edit1->isEnabled());
        QVERIFY(city->ChannelCombo->isEnabled());
        QVERIFY(city->setupButton->isEnabled());
        QCOMPARE(city->CommLabel->text(), QStringLiteral("(Not set up yet)"));
        QCOMPARE(city->ActionLabel->text(), QStringLiteral("(Not set up yet)"));
        QCOMPARE(city->postMaster.CurrentCommMode(), CommMode::NotSetUp);
    }

    // A King gives both sensors a transmit folder with an envelope, and lets the City run and talk.
    bool SensorsConfigured()
    {
        // Setup, then five King's pages. The slider tests below expect the sensors' letters to
        // carry 0x123 for slider 1 and 0x124 for slider 2. Returns false if Setup leaves its
        // button enabled, or if a page stays unread within SendPages' five-second wait.
        return PressSetup(*city) &&
            SendPages(*city,
                      {{5, 16, 2, 0, 0x71, 0, 1, 0},
                       {5, 2, 0x23, 0x01, 0, 0, 2, 3},
                       {5, 16, 3, 0, 0x71, 0, 2, 0},
                       {5, 2, 0x24, 0x01, 0, 0, 3, 3},
                       {5, 0, 1, 3, 0, 0, 0, 0}});
    }

private slots:
    void initTestCase() { PrepareApplication(); }
    // The driver is reset before any City exists, so the channel list and the call log of each
    // test start empty. The recorder is installed before the City, so every box the City shows is
    // caught.
    void init()
    {
        ScriptedDriver::Reset();
        ScriptTwoChannels();
        boxes = std::make_unique<BoxRecorder>();
    }
    // The City is destroyed while the recorder is still installed. Destroying the recorder
    // afterwards puts back the box shower it replaced.
    void cleanup()
    {
        city.reset();
        boxes.reset();
        QVERIFY(NoWindowLeft());
    }

    // `selected` is the combo's expected current index: 0 when there are entries, -1 for an empty
    // list. In the driver's list, a second field of 1 marks a local channel, and 2 counts as not
    // local. A channel whose query fails (-3) is dropped, but later channels keep their driver
    // numbers ("v1=1"). A 70-character name falls back to "Channel 0".
    void channelList_data()
    {
        QTest::addColumn<Channels>("channels");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selected");
        const std::string longName(70, 'n');
        QTest::newRow("local channel first") << Channels{{0, 0, "Virtual can0"}, {0, 1, "can0"}}
                                             << QStringList{"can0=1", "Virtual can0=0"} << 0;
        QTest::newRow("driver order within each kind")
            << Channels{{0, 0, "v0"}, {0, 1, "h1"}, {0, 0, "v2"}, {0, 1, "h3"}}
            << QStringList{"h1=1", "h3=3", "v0=0", "v2=2"} << 0;
        QTest::newRow("only 1 is local")
            << Channels{{0, 2, "two"}, {0, 1, "one"}} << QStringList{"one=1", "two=0"} << 0;
        QTest::newRow("failing query left out")
            << Channels{{-3, 1, "gone"}, {0, 0, "v1"}} << QStringList{"v1=1"} << 0;
        QTest::newRow("name that cannot be read")
            << Channels{{0, 0, longName}} << QStringList{"Channel 0=0"} << 0;
        QTest::newRow("no channels") << Channels{} << QStringList{} << -1;
    }
    // Building the City must make no driver call; only showing it initialises the driver and lists
    // the channels. The count of vexGetChannelData calls is two per listed channel plus one per
    // entry. For example, "local channel first" gives 2·2+2 = 6, and "failing query left out"
    // gives 2·2+1 = 5.
    void channelList()
    {
        QFETCH(Channels, channels);
        QFETCH(QStringList, entries);
        QFETCH(int, selected);
        ScriptedDriver::script().channels = channels;
        city = std::make_unique<TCity>();
        QVERIFY(ScriptedDriver::Calls().empty());
        city->show();
        QVERIFY(QTest::qWaitForWindowExposed(city.get()));
        QCOMPARE(Entries(*city->ChannelCombo), entries);
        QCOMPARE(city->ChannelCombo->currentIndex(), selected);
        const auto& calls = ScriptedDriver::Calls();
        QVERIFY(calls.size() >= 2);
        QCOMPARE(calls[0], std::string("vexInitializeLibrary()"));
        QCOMPARE(calls[1], std::string("vexGetNumberOfChannels()"));
        QCOMPARE(CountCalls("vexGetChannelData"), int(2 * channels.size()) + entries.size());
        // Showing again does not list the channels again.
        city->hide();
        city->show();
        QCOMPARE(CountCalls("vexInitializeLibrary"), 1);
        CheckNotSetUp();
    }

    // `downPresses` moves the selection down from the first entry. ScriptTwoChannels lists the
    // local channel 1 first, so no press opens channel 1 and one press opens channel 0. Every
    // address form here parses to `cityAddress`: signs, leading zeros, and 0x or 0X hex (for
    // example "+0x0a" gives 10).
    void setupOpensTheChosenChannel_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("downPresses");
        QTest::addColumn<int>("cityAddress");
        QTest::addColumn<int>("channel");
        QTest::newRow("as started") << "5" << 0 << 5 << 1;
        QTest::newRow("second entry") << "5" << 1 << 5 << 0;
        QTest::newRow("zero") << "0" << 0 << 0 << 1;
        QTest::newRow("highest") << "255" << 0 << 255 << 1;
        QTest::newRow("plus sign") << "+7" << 0 << 7 << 1;
        QTest::newRow("minus zero") << "-0" << 0 << 0 << 1;
        QTest::newRow("leading zeros") << "007" << 0 << 7 << 1;
        QTest::newRow("hex") << "0x10" << 0 << 16 << 1;
        QTest::newRow("hex capitals") << "0XFF" << 0 << 255 << 1;
        QTest::newRow("hex with plus sign") << "+0x0a" << 0 << 10 << 1;
    }
    // After Setup, the calls must equal OpenCalls exactly, the address and channel must be stored,
    // the setup controls disabled, the labels set to "Silent" and "Freeze", and no box shown.
    void setupOpensTheChosenChannel()
    {
        QFETCH(QString, address);
        QFETCH(int, downPresses);
        QFETCH(int, cityAddress);
        QFETCH(int, channel);
        city = ShowCity();
        QVERIFY(city);
        city->ChannelCombo->setFocus();
        for (int i = 0; i < downPresses; ++i)
            QTest::keyClick(city->ChannelCombo, Qt::Key_Down);
        TypeAddress(city->Edit1, address);
        // Taken after showing, so the channel-listing calls are not counted as part of Setup.
        const size_t before = ScriptedDriver::Calls().size();
        QVERIFY(PressSetup(*city));
        QCOMPARE(CallsSince(before), OpenCalls(channel));
        QCOMPARE(int(city->mayor.cityAddress), cityAddress);
        QCOMPARE(city->postMaster.Channel(), channel);
        QVERIFY(!city->Edit1->isEnabled());
        QVERIFY(!city->ChannelCombo->isEnabled());
        QCOMPARE(city->CommLabel->text(), QStringLiteral("Silent"));
        QCOMPARE(city->ActionLabel->text(), QStringLiteral("Freeze"));
        QVERIFY(boxes->boxes.empty());
    }

    // Two failure texts. Text that does not parse as an integer gets one message. An integer
    // outside 0 to 255 gets the other, with the address as typed. The parse limit lies at int's
    // range: "2147483647" and "0x7FFFFFFF" parse but are out of range, while "2147483648" and
    // "0x80000000" do not parse. A leading space or "0x-1" fails to parse, whereas "-0x1" parses
    // to -1. The empty text needs its own row name, because a row cannot be named by an empty
    // string.
    void badAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        const auto notInteger = [](const char* text) {
            return QStringLiteral("'%1' is not a valid integer value.").arg(QString::fromLatin1(text));
        };
        const auto outOfRange = [](const char* text) {
            return QStringLiteral("'%1' is not a valid City address: it must lie between 0 and 255.")
                .arg(QString::fromLatin1(text));
        };
        for (const char* text : {"abc", "", "12a", " 5", "5.0", "-", "2147483648", "-2147483649", "0x", "+0x",
                                 "0x1g", "0x-1", "x10", "0x 1", "0x80000000"})
            QTest::newRow(text[0] ? text : "empty") << QString::fromLatin1(text) << notInteger(text);
        for (const char* text :
             {"256", "300", "261", "-1", "2147483647", "-2147483648", "0x100", "-0x1", "0x7FFFFFFF"})
            QTest::newRow(text) << QString::fromLatin1(text) << outOfRange(text);
    }
    // A bad address gives one unowned ApplicationError box with OK only. No driver call is made
    // and the address stays 0. The channel, though, is already stored, as 1. The second part shows
    // that a failed parse leaves Setup usable.
    void badAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        city = ShowCity();
        QVERIFY(city);
        TypeAddress(city->Edit1, address);
        const size_t before = ScriptedDriver::Calls().size();
        QTest::mouseClick(city->setupButton, Qt::LeftButton);

        QCOMPARE(boxes->boxes.size(), size_t(1));
        const BoxRequest& box = boxes->boxes.front();
        QCOMPARE(box.kind, BoxKind::ApplicationError);
        QCOMPARE(box.caption, QStringLiteral("CAN Marvale Demo City"));
        QCOMPARE(box.text, message);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box.owner);
        QVERIFY(CallsSince(before).empty());
        QCOMPARE(int(city->mayor.cityAddress), 0);
        QCOMPARE(city->postMaster.Channel(), 1);  // chosen before the address was read
        CheckNotSetUp();

        // The operator mends the address and tries again.
        TypeAddress(city->Edit1, QStringLiteral("9"));
        QVERIFY(PressSetup(*city));
        QCOMPARE(int(city->mayor.cityAddress), 9);
    }

    // `calls` counts the OpenCalls made up to and including the failing one. For "bus on fails"
    // these are open, bus params, output control and bus on, which makes 4. Every failure's text
    // still begins "vexOpen", except a refused notification. The recorder answers Cancel in one
    // row, to show that either answer leaves the City not set up.
    void openFailure_data()
    {
        QTest::addColumn<int>("openResult");
        QTest::addColumn<int>("busOnStatus");
        QTest::addColumn<int>("setNotifyStatus");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("calls");
        QTest::newRow("channel refused")
            << int(vexERR_NOTFOUND) << 0 << 0 << int(QMessageBox::Ok) << "vexOpen Scripted error -3" << 1;
        QTest::newRow("bus on fails")
            << 0 << int(vexERR_TIMEOUT) << 0 << int(QMessageBox::Cancel) << "vexOpen Scripted error -18" << 4;
        QTest::newRow("notify refused") << 0 << 0 << int(vexERR_INVHANDLE) << int(QMessageBox::Ok)
                                        << "vexSetNotify Scripted error -5" << 5;
    }
    void openFailure()
    {
        QFETCH(int, openResult);
        QFETCH(int, busOnStatus);
        QFETCH(int, setNotifyStatus);
        QFETCH(int, answer);
        QFETCH(QString, message);
        QFETCH(int, calls);
        ScriptedDriver::Script& script = ScriptedDriver::script();
        script.openResult = openResult;
        script.busOnStatus = busOnStatus;
        script.setNotifyStatus = setNotifyStatus;
        boxes->answer = answer;
        city = ShowCity();
        QVERIFY(city);
        const size_t before = ScriptedDriver::Calls().size();
        QTest::mouseClick(city->setupButton, Qt::LeftButton);

        QCOMPARE(boxes->boxes.size(), size_t(1));
        const BoxRequest& box = boxes->boxes.front();
        QCOMPARE(box.kind, BoxKind::DriverError);
        QCOMPARE(box.owner, city.get());
        QCOMPARE(box.caption, QStringLiteral("VEX Library Error"));
        QCOMPARE(box.text, message);
        QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        // The open's own calls up to the failing one; a channel that was opened is closed again before
        // the box asks for the error text.
        const std::vector<std::string> made = CallsSince(before);
        // Traced per row. For "channel refused", 1 call is made, then vexGetErrorText(-3, 64),
        // with no close. For "bus on fails", 4 calls, vexCloseChannel(0), then
        // vexGetErrorText(-18, 64). For "notify refused", 5 calls, the close, then
        // vexGetErrorText(-5, 64). The status asked about is the first nonzero one, in the order
        // open, bus on, notify.
        std::vector<std::string> expected = OpenCalls(1);
        expected.resize(size_t(calls));
        if (openResult < 0)
            expected[0] = "vexOpenChannel(1, 32)";
        else
            expected.push_back("vexCloseChannel(0)");
        expected.push_back("vexGetErrorText(" +
                           std::to_string(openResult < 0    ? openResult
                                              : busOnStatus ? busOnStatus
                                                            : setNotifyStatus) +
                           ", 64)");
        QCOMPARE(made, expected);
        CheckNotSetUp();

        // Setup may be pressed again once the cause is gone; only the new channel is open then.
        script.openResult = 0;
        script.busOnStatus = 0;
        script.setNotifyStatus = 0;
        QVERIFY(PressSetup(*city));
        QCOMPARE(city->CommLabel->text(), QStringLiteral("Silent"));
        QCOMPARE(CountCalls("vexOpenChannel"), 2);
        QCOMPARE(CountCalls("vexCloseChannel"), openResult < 0 ? 0 : 1);
    }

    // With no channel listed, the combo's index is -1, and Setup passes that on unchanged as the
    // channel to open.
    void setupWithNoChannelListed()
    {
        ScriptedDriver::script().channels.clear();
        ScriptedDriver::script().openResult = vexERR_NOTFOUND;
        city = ShowCity();
        QVERIFY(city);
        QTest::mouseClick(city->setupButton, Qt::LeftButton);
        QCOMPARE(CountCalls("vexOpenChannel(-1, 32)"), 1);
        QCOMPARE(boxes->Texts(), QStringList{"vexOpen Scripted error -3"});
        CheckNotSetUp();
    }

    // One key press is a step and a closing notification: two transmit requests, two letters with the
    // position the slider stands at.
    void sliderKeyPress_data()
    {
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("position");
        // The slider runs from 0 to 10, and a page step is 2: 4 goes to 6, and 1 goes to 0 because
        // the value is clipped at the start. A key at an end still gives two changes and two
        // letters, both with the unchanged position.
        QTest::newRow("right from 4") << 1 << 4 << int(Qt::Key_Right) << 5;
        QTest::newRow("right at the end") << 1 << 10 << int(Qt::Key_Right) << 10;
        QTest::newRow("left at the start") << 1 << 0 << int(Qt::Key_Left) << 0;
        QTest::newRow("page up") << 1 << 4 << int(Qt::Key_PageUp) << 6;
        QTest::newRow("page down near the start") << 1 << 1 << int(Qt::Key_PageDown) << 0;
        QTest::newRow("home") << 1 << 6 << int(Qt::Key_Home) << 0;
        QTest::newRow("slider 2 end") << 2 << 3 << int(Qt::Key_End) << 10;
        QTest::newRow("slider 2 left") << 2 << 5 << int(Qt::Key_Left) << 4;
    }
    // Each letter carries one byte, the slider's new position, on that slider's envelope as a
    // standard frame. The spy and the `before` count are taken after setSliderPosition, so only
    // the key press is measured.
    void sliderKeyPress()
    {
        QFETCH(int, slider);
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, position);
        city = ShowCity();
        QVERIFY(city);
        QVERIFY(SensorsConfigured());
        TTrackBar* bar = slider == 1 ? city->TrackBar1 : city->TrackBar2;
        const int32_t envelope = slider == 1 ? 0x123 : 0x124;
        bar->setSliderPosition(start);
        bar->setFocus();
        QSignalSpy changes(bar, &TTrackBar::Change);
        const size_t before = ScriptedDriver::Written().size();

        QTest::keyClick(bar, Qt::Key(key));
        QCOMPARE(changes.size(), 2);
        QCOMPARE(bar->value(), position);
        const auto& written = ScriptedDriver::Written();
        QCOMPARE(written.size() - before, size_t(2));
        for (size_t i = before; i < written.size(); ++i) {
            QCOMPARE(written[i].envelope, envelope);
            QCOMPARE(written[i].data, std::vector<uint8_t>{uint8_t(position)});
            QCOMPARE(written[i].length, 1u);
            QCOMPARE(written[i].flags, uint32_t(vexMSG_STD));
        }
        QVERIFY(boxes->boxes.empty());
    }

    // A drag: a change for every move and one when it ends.
    void sliderDrag()
    {
        // The press at x 5 grabs the thumb, which stands at 0, as isSliderDown confirms. The press
        // itself sends nothing: two moves plus the release give three changes and three letters,
        // and the last letter holds the final value.
        city = ShowCity();
        QVERIFY(city);
        QVERIFY(SensorsConfigured());
        TTrackBar* bar = city->TrackBar1;
        QSignalSpy changes(bar, &TTrackBar::Change);
        const size_t before = ScriptedDriver::Written().size();
        const int y = bar->height() / 2 - 4;
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(5, y));
        QVERIFY(bar->isSliderDown());
        QTest::mouseMove(bar, QPoint(60, y));
        QTest::mouseMove(bar, QPoint(120, y));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(120, y));
        QVERIFY(bar->value() > 0);
        QCOMPARE(changes.size(), 3);
        const auto& written = ScriptedDriver::Written();
        QCOMPARE(written.size() - before, size_t(3));
        QCOMPARE(written.back().data, std::vector<uint8_t>{uint8_t(bar->value())});
    }

    // A click beside the thumb, at any height of the slider, pages it towards the click and sends.
    void sliderClickBesideTheThumb_data()
    {
        // From position 4, a click at x 210 lies right of the thumb and pages up to 6. A click at
        // x 15 pages down to 2. Each side is tried at five heights, from the top row to the bottom
        // row.
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");  // -1: the slider's last row of pixels
        QTest::addColumn<int>("position");
        for (const auto& [side, x, position] : {std::tuple{"right", 210, 6}, std::tuple{"left", 15, 2}}) {
            QTest::addRow("%s, top edge", side) << x << 0 << position;
            QTest::addRow("%s, above the groove", side) << x << 4 << position;
            QTest::addRow("%s, on the groove", side) << x << 10 << position;
            QTest::addRow("%s, among the ticks", side) << x << 20 << position;
            QTest::addRow("%s, bottom edge", side) << x << -1 << position;
        }
    }
    // However many changes the click produces, each one sends exactly one letter, and the last
    // letter carries the paged position.
    void sliderClickBesideTheThumb()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, position);
        city = ShowCity();
        QVERIFY(city);
        QVERIFY(SensorsConfigured());
        TTrackBar* bar = city->TrackBar1;
        bar->setSliderPosition(4);
        QSignalSpy changes(bar, &TTrackBar::Change);
        const size_t before = ScriptedDriver::Written().size();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, y < 0 ? bar->height() - 1 : y));
        QCOMPARE(bar->value(), position);
        QVERIFY(changes.size() >= 1);
        const auto& written = ScriptedDriver::Written();
        QCOMPARE(written.size() - before, size_t(changes.size()));
        QCOMPARE(written.back().data, std::vector<uint8_t>{uint8_t(position)});
    }

    // The first key press moves slider 1 before any Setup. After Setup comes only the closing page
    // of SensorsConfigured, without the pages that give the sensors envelopes. The second press
    // then reaches 2, and no vexWrite is made at all.
    void sliderSendsNothingWithoutEnvelope()
    {
        city = ShowCity();
        QVERIFY(city);
        city->TrackBar1->setFocus();
        QTest::keyClick(city->TrackBar1, Qt::Key_Right);
        QVERIFY(PressSetup(*city));
        QVERIFY(SendPages(*city, {{5, 0, 1, 3, 0, 0, 0, 0}}));
        city->TrackBar1->setFocus();
        QTest::keyClick(city->TrackBar1, Qt::Key_Right);
        QTest::keyClick(city->TrackBar2, Qt::Key_Right);
        QCOMPARE(city->TrackBar1->value(), 2);
        QCOMPARE(CountCalls("vexWrite"), 0);
        QVERIFY(boxes->boxes.empty());
    }

    // One key press makes two writes, so a failing write shows two driver error boxes: one per
    // letter, each with the vexWrite prefix.
    void writeFailureShowsDriverError()
    {
        city = ShowCity();
        QVERIFY(city);
        QVERIFY(SensorsConfigured());
        ScriptedDriver::script().writeStatus = vexERR_BUS_GONE;
        city->TrackBar2->setFocus();
        QTest::keyClick(city->TrackBar2, Qt::Key_Right);
        QCOMPARE(boxes->Texts(), (QStringList{"vexWrite Scripted error -12", "vexWrite Scripted error -12"}));
        QCOMPARE(boxes->boxes.front().caption, QStringLiteral("VEX Library Error"));
    }

    // Both folders hold the page, and the current folder changes between the two clicks, after the
    // City was shown. The page is therefore resolved against the folder current at each click. The
    // old current folder is restored so later tests start where they did.
    void helpOpensThePageInTheCurrentFolder()
    {
        OpenRecorder opener;
        QTemporaryDir first, second;
        QVERIFY(first.isValid() && second.isValid());
        for (const QTemporaryDir* folder : {&first, &second}) {
            QFile page(folder->filePath(QStringLiteral("zerarorareza.rov")));
            QVERIFY(page.open(QIODevice::WriteOnly));
        }
        const QString previous = QDir::currentPath();
        city = ShowCity();
        QVERIFY(city);
        QVERIFY(QDir::setCurrent(first.path()));
        QTest::mouseClick(city->Button1, Qt::LeftButton);
        QVERIFY(QDir::setCurrent(second.path()));
        QTest::mouseClick(city->Button1, Qt::LeftButton);
        QVERIFY(QDir::setCurrent(previous));

        QCOMPARE(opener.opened.size(), size_t(2));
        for (const QUrl& url : opener.opened) {
            QVERIFY(url.isLocalFile());
            QCOMPARE(QFileInfo(url.toLocalFile()).fileName(), QStringLiteral("zerarorareza.rov"));
        }
        QCOMPARE(QFileInfo(opener.opened[0].toLocalFile()).absolutePath(),
                 QFileInfo(first.path()).absoluteFilePath());
        QCOMPARE(QFileInfo(opener.opened[1].toLocalFile()).absolutePath(),
                 QFileInfo(second.path()).absoluteFilePath());
        QVERIFY(boxes->boxes.empty());
        QVERIFY(ScriptedDriver::Written().empty());
    }

    // Help that cannot open the page says so in the application's box, naming the file; the City goes on.
    void helpThatCannotOpenThePageSaysWhy_data()
    {
        QTest::addColumn<bool>("pageThere");
        QTest::addColumn<bool>("desktopOpens");
        QTest::addColumn<QString>("message");  // %1: the page's full name
        QTest::addColumn<int>("asked");        // how often the desktop was asked
        QTest::newRow("no program for the page")
            << true << false << "This desktop has no program that opens the help page %1." << 1;
        QTest::newRow("no page in the current folder")
            << false << true << "The help page %1 is not there; start the City from the folder that holds it."
            << 0;
    }
    // When the page is missing, the desktop is never asked (`asked` is 0). When the page is there
    // but no program opens it, the desktop is asked once. In both cases the message names the
    // page's absolute path, and Setup still works afterwards.
    void helpThatCannotOpenThePageSaysWhy()
    {
        QFETCH(bool, pageThere);
        QFETCH(bool, desktopOpens);
        QFETCH(QString, message);
        QFETCH(int, asked);
        OpenRecorder opener;
        opener.opens = desktopOpens;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The full name the message must show, built from the absolute folder path.
        const QString page =
            QFileInfo(folder.path()).absoluteFilePath() + QStringLiteral("/zerarorareza.rov");
        if (pageThere) {
            QFile file(page);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString previous = QDir::currentPath();
        city = ShowCity();
        QVERIFY(city);
        QVERIFY(QDir::setCurrent(folder.path()));
        QTest::mouseClick(city->Button1, Qt::LeftButton);
        QVERIFY(QDir::setCurrent(previous));

        QCOMPARE(int(opener.opened.size()), asked);
        QCOMPARE(boxes->boxes.size(), size_t(1));
        QCOMPARE(boxes->boxes.front().kind, BoxKind::ApplicationError);
        QCOMPARE(boxes->boxes.front().text, message.arg(page));
        QVERIFY(PressSetup(*city));  // the City goes on
    }

    // The real boxes, closed by a helper as an operator would close them.
    void realApplicationErrorBox()
    {
        // Removing the recorder lets the real QMessageBox open. The closer is started first: the
        // box is the active modal widget, so the click returns only after the closer has pressed
        // OK from within the box's loop.
        boxes.reset();
        city = ShowCity();
        QVERIFY(city);
        TypeAddress(city->Edit1, QStringLiteral("abc"));
        RealBoxCloser closer;
        QTest::mouseClick(city->setupButton, Qt::LeftButton);
        QVERIFY(closer.seen);
        QCOMPARE(closer.title, QStringLiteral("CAN Marvale Demo City"));
        QCOMPARE(closer.text, QStringLiteral("'abc' is not a valid integer value."));
        QCOMPARE(closer.icon, QMessageBox::Critical);
        QCOMPARE(closer.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(closer.wasActiveModal);
        CheckNotSetUp();
    }

    void realDriverErrorBoxIsOwnedByTheWindow()
    {
        // With the recorder gone, the real driver error box opens, parented to the City window.
        // Cancel closes it and leaves the City not set up.
        boxes.reset();
        ScriptedDriver::script().openResult = vexERR_DEVICE;
        city = ShowCity();
        QVERIFY(city);
        RealBoxCloser closer(QMessageBox::Cancel);
        QTest::mouseClick(city->setupButton, Qt::LeftButton);
        QVERIFY(closer.seen);
        QCOMPARE(closer.title, QStringLiteral("VEX Library Error"));
        QCOMPARE(closer.text, QStringLiteral("vexOpen Scripted error -17"));
        QCOMPARE(closer.owner, city.get());
        QCOMPARE(closer.icon, QMessageBox::NoIcon);
        QCOMPARE(closer.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        CheckNotSetUp();
    }

    // A protocol box has no owner: while it waits, the City window still takes the operator's input.
    void realProtocolBoxLeavesTheWindowUsable()
    {
        // The box must be unowned and non-modal. While it is open, whileOpen finds no active modal
        // widget and moves slider 1 from 0 to 1. The box opens after its page is read, so
        // QTRY_VERIFY waits for the closer's poll to see it.
        boxes.reset();
        city = ShowCity();
        QVERIFY(city);
        QVERIFY(PressSetup(*city));
        RealBoxCloser closer;
        bool sliderMoved = false;
        closer.whileOpen = [&] {
            QVERIFY(!QApplication::activeModalWidget());
            city->TrackBar1->setFocus();
            QTest::keyClick(city->TrackBar1, Qt::Key_Right);
            sliderMoved = city->TrackBar1->value() == 1;
        };
        QVERIFY(SendPages(*city, {{5, 5, 0, 0, 0, 0, 0, 0}}));
        QTRY_VERIFY(closer.seen);
        QCOMPARE(closer.title, QStringLiteral("Error"));
        QCOMPARE(closer.text, QStringLiteral("This Kingspage is not implemented."));
        QVERIFY(!closer.owner);
        QCOMPARE(closer.modality, Qt::NonModal);
        QCOMPARE(closer.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QVERIFY(sliderMoved);
    }
};

// Runs each private slot as a test, with init and cleanup around it, and each row of a matching
// _data slot as its own run.
QTEST_MAIN(TestActions)
#include "tst_actions.moc"
