// The City window as laid out: every control's place, size, text, range and hint, the tab order before
// and after Setup, the frame, and fonts in which every text fits its control.
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionSlider>
#include <QToolTip>

#include "CityTestSupport.h"

class TestLayout : public QObject {
    Q_OBJECT
    std::unique_ptr<TCity> city;
    // cleanup checks that no test opened a box, including any box opened while the City was being
    // destroyed.
    std::unique_ptr<BoxRecorder> boxes;

    // Finds any descendant widget by its object name. The data tags in controls, fonts and hints
    // are object names, so those tests find their control through currentDataTag.
    QWidget* Control(const QString& name) const { return city->findChild<QWidget*>(name); }

private slots:
    void initTestCase() { PrepareApplication(); }
    void init()
    {
        ScriptedDriver::Reset();
        ScriptTwoChannels();
        boxes = std::make_unique<BoxRecorder>();
        city = ShowCity();
        QVERIFY(city);
    }
    // The check on boxes comes after city.reset(), so a box opened during destruction also fails
    // the test.
    void cleanup()
    {
        city.reset();
        QVERIFY(boxes->boxes.empty());
        boxes.reset();
        QVERIFY(NoWindowLeft());
    }

    // The minimum and maximum sizes both equal 352 by 487, so the resize to 600 by 700 changes
    // nothing.
    void window()
    {
        QCOMPARE(city->windowTitle(), QStringLiteral("The Simulated City"));
        QCOMPARE(city->size(), QSize(352, 487));
        QCOMPARE(city->minimumSize(), QSize(352, 487));
        QCOMPARE(city->maximumSize(), QSize(352, 487));
        const Qt::WindowFlags flags = city->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        city->resize(600, 700);
        QCOMPARE(city->size(), QSize(352, 487));
        const QPoint screenCentre = city->screen()->availableGeometry().center();
        const QPoint windowCentre = city->geometry().center();  // the client area
        // A tolerance of one pixel allows for the integer halving in QRect::center, since 487 is
        // odd.
        QVERIFY2((screenCentre - windowCentre).manhattanLength() <= 1,
                 qPrintable(QStringLiteral("window centre %1,%2 screen centre %3,%4")
                                .arg(windowCentre.x())
                                .arg(windowCentre.y())
                                .arg(screenCentre.x())
                                .arg(screenCentre.y())));
        QCOMPARE(city->palette().color(QPalette::Window), city->palette().color(QPalette::Button));
    }

    // Positions are relative to the parent named in the row. An empty parent means the window
    // itself, whose object name is empty.
    void controls_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // Labels sized to their text: the width given is the room the design has for the text.
        QTest::addColumn<bool>("autoSize");

        // autoSize defaults to false, so only the caption labels that size themselves pass true.
        const auto row = [](const char* name, const char* parent, QRect geometry, const char* text,
                            bool autoSize = false) {
            QTest::newRow(name) << QString::fromLatin1(parent) << geometry << QString::fromLatin1(text)
                                << autoSize;
        };
        // The four group boxes are stacked with a 3 pixel gap: 4+93=97 leads to 100, 100+137=237
        // leads to 240, and 240+161=401 leads to 404. The last box ends at 485, inside the 487
        // pixel window.
        row("GroupBox4", "", {8, 4, 340, 93}, "Current Settings");
        row("GroupBox3", "", {8, 100, 340, 137}, "Simulated I/O");
        row("GroupBox2", "", {8, 240, 340, 161}, "Folders");
        row("GroupBox1", "", {8, 404, 340, 81}, "City Setup");
        row("Label3", "GroupBox4", {8, 20, 59, 13}, "CommMode:", true);
        row("Label4", "GroupBox4", {8, 40, 60, 13}, "ActionMode:", true);
        row("Label11", "GroupBox4", {8, 64, 37, 13}, "Groups:");
        row("StringGrid2", "GroupBox4", {92, 60, 113, 27}, "");
        row("Label7", "GroupBox3", {8, 20, 59, 13}, "SensorDoc1", true);
        row("TrackBar1", "GroupBox3", {100, 16, 230, 25}, "");
        row("Label8", "GroupBox3", {8, 56, 59, 13}, "SensorDoc2", true);
        row("TrackBar2", "GroupBox3", {100, 52, 230, 25}, "");
        row("Label9", "GroupBox3", {8, 88, 53, 13}, "ShowDoc1", true);
        row("ProgressBar1", "GroupBox3", {104, 88, 225, 17}, "");
        row("Label10", "GroupBox3", {8, 112, 53, 13}, "ShowDoc2", true);
        row("ProgressBar2", "GroupBox3", {104, 112, 226, 17}, "");
        row("StringGrid1", "GroupBox2", {8, 16, 320, 129}, "");
        row("Label2", "GroupBox1", {8, 20, 67, 13}, "CAN Channel:", true);
        row("ChannelCombo", "GroupBox1", {100, 16, 185, 21}, "");
        row("Label1", "GroupBox1", {8, 48, 61, 13}, "City Address:", true);
        row("Edit1", "GroupBox1", {100, 44, 61, 21}, "5");
        row("setupButton", "GroupBox1", {172, 44, 75, 29}, "Setup");
        row("Button1", "GroupBox1", {256, 44, 75, 29}, "Help");
    }
    void controls()
    {
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, autoSize);
        QWidget* control = Control(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parent.isEmpty() ? QString() : parent);
        QVERIFY(control->isEnabled());
        QCOMPARE(control->pos(), geometry.topLeft());
        QCOMPARE(control->height(), geometry.height());

        QString shown;
        // Width is checked in two ways. A label's design text must fit the design width, and an
        // auto-sized label must be exactly as wide as its text. Every other control keeps its
        // design width and must hold its text with 8 pixels to spare.
        if (auto* label = qobject_cast<TLabel*>(control)) {
            shown = label->text();
            QCOMPARE(label->AutoSize(), autoSize);
            const int textWidth = label->fontMetrics().horizontalAdvance(shown);
            QVERIFY2(textWidth <= geometry.width(),
                     "the design text is wider than the design leaves room for");
            // The font's line height must also fit the label's 13 pixel height.
            QVERIFY(label->fontMetrics().height() <= label->height());
            QCOMPARE(label->width(), autoSize ? textWidth : geometry.width());
        } else {
            QCOMPARE(control->width(), geometry.width());
            // Only group boxes, push buttons and line edits have a text here. For the other
            // controls "shown" stays empty, which matches their empty text in the data table.
            if (auto* box = qobject_cast<QGroupBox*>(control))
                shown = box->title();
            else if (auto* button = qobject_cast<QPushButton*>(control))
                shown = button->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(control))
                shown = edit->text();
            QVERIFY(control->fontMetrics().horizontalAdvance(shown) + 8 <= control->width());
        }
        QCOMPARE(shown, text);
    }

    // Texts the program writes at run time, at their longest, fit where they are written.
    void runTimeTextsFit()
    {
        // geometry().right() is x plus width minus 1, in the parent's coordinates, so "<" below
        // leaves at least one pixel between the caption and its control.
        const auto right = [&](const char* name) {
            return Control(QString::fromLatin1(name))->geometry().right();
        };
        // The CommLabel's metrics are used to measure the texts for all three labels written at
        // run time.
        const QFontMetrics labels = city->CommLabel->fontMetrics();
        // Each text the program writes into the mode labels, including "(Not set up yet)", is
        // measured at its full width.
        for (const char* text : {"(Not set up yet)", "Communicate", "Silent", "Listen", "Error"}) {
            QVERIFY2(city->CommLabel->x() + labels.horizontalAdvance(QString::fromLatin1(text)) <
                         city->BaseNoLabel->x(),
                     text);
            QVERIFY2(city->ActionLabel->x() + labels.horizontalAdvance(QString::fromLatin1(text)) <
                         city->StringGrid2->x() + city->GroupBox4->width(),
                     text);
        }
        // The widest base text comes from the largest base number in tst_display, 536870910, and
        // must end inside GroupBox4's contents.
        const int frameRight = city->GroupBox4->contentsRect().right();
        QVERIFY(city->BaseNoLabel->x() + labels.horizontalAdvance(QStringLiteral("BaseNo = 536870910")) <=
                frameRight);
        QVERIFY(right("Label3") < city->CommLabel->x());
        QVERIFY(right("Label4") < city->ActionLabel->x());
        QVERIFY(right("Label7") < city->TrackBar1->x());
        QVERIFY(right("Label2") < city->ChannelCombo->x());
        QVERIFY(right("Label1") < city->Edit1->x());

        // Each column's widest expected text must fit its column with 2 pixels to spare. Column 2
        // is checked for both document names, and column 4 for a nine-digit number.
        const QFontMetrics folderCells = city->StringGrid1->fontMetrics();
        const struct {
            int col;
            const char* longest;
        } folderColumns[] = {{0, "Folder"}, {1, "Enable"},    {2, "SensorDoc1"}, {2, "SensorDoc2"},
                             {3, "RTR"},    {4, "536870911"}, {5, "Env Enab."}};
        for (const auto& column : folderColumns)
            QVERIFY2(folderCells.horizontalAdvance(QString::fromLatin1(column.longest)) + 2 <=
                         city->StringGrid1->ColWidth(column.col),
                     column.longest);
        // Group numbers come from single page bytes, so three digits are the most a 15 pixel group
        // cell has to hold.
        QVERIFY(city->StringGrid2->fontMetrics().horizontalAdvance(QStringLiteral("255")) <=
                city->StringGrid2->ColWidth(0));
        QVERIFY(city->StringGrid2->fontMetrics().height() <= city->StringGrid2->RowHeight(0));
        QVERIFY(folderCells.height() <= city->StringGrid1->RowHeight(0));
    }

    // The design's character heights: 11 pixels for the window and every control that has no font of
    // its own, 13 for the address field; the channel list's items are 13 pixels high.
    void fonts_data()
    {
        QTest::addColumn<int>("pixels");
        // Each row checks one control, and fonts() also checks the window's own 11 pixel size for
        // every row.
        for (const char* name : {"Label3", "CommLabel", "BaseNoLabel", "StringGrid1", "StringGrid2", "Label7",
                                 "ChannelCombo", "setupButton", "Button1", "GroupBox2"})
            QTest::newRow(name) << 11;
        QTest::newRow("Edit1") << 13;
    }
    void fonts()
    {
        QFETCH(int, pixels);
        QCOMPARE(city->font().pixelSize(), 11);
        QCOMPARE(Control(QString::fromLatin1(QTest::currentDataTag()))->font().pixelSize(), pixels);
    }

    // At least one channel must be listed, so that the loop below checks something.
    // ScriptTwoChannels supplies the channels in init.
    void channelListItemHeight()
    {
        QAbstractItemView* list = city->ChannelCombo->view();
        QVERIFY(city->ChannelCombo->count() > 0);
        for (int row = 0; row < city->ChannelCombo->count(); ++row)
            QCOMPARE(list->sizeHintForRow(row), 13);
    }

    void sliderAndBarRanges()
    {
        // Both sliders run from 0 to 10 with a tick at every step and a page step of 2. Their
        // handle length comes from the style and must be 20 pixels.
        for (TTrackBar* bar : {city->TrackBar1, city->TrackBar2}) {
            QCOMPARE(bar->orientation(), Qt::Horizontal);
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), 10);
            QCOMPARE(bar->value(), 0);
            QCOMPARE(bar->tickPosition(), QSlider::TicksBelow);
            QCOMPARE(bar->tickInterval(), 1);
            QCOMPARE(bar->singleStep(), 1);
            QCOMPARE(bar->pageStep(), 2);
            QStyleOptionSlider option;
            option.initFrom(bar);
            QCOMPARE(bar->style()->pixelMetric(QStyle::PM_SliderLength, &option, bar), 20);
        }
        // NoFocus keeps the progress bars out of the tab cycle that tabOrder checks.
        for (TProgressBar* bar : {city->ProgressBar1, city->ProgressBar2}) {
            QCOMPARE(bar->orientation(), Qt::Horizontal);
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), 10);
            QCOMPARE(bar->value(), 0);
            QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
        }
        // The second bar is drawn segmented, the first as a smooth bar.
        QVERIFY(city->ProgressBar1->style() != city->ProgressBar2->style());
    }

    void progressBarClampsItsPosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("shown");
        QTest::newRow("inside") << 4 << 4;
        QTest::newRow("full") << 10 << 10;
        QTest::newRow("above the range") << 200 << 10;
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("below the range") << -3 << 0;
    }
    // Setting 7 first means each row's result has to come from its own SetPosition. For example, 0
    // after 7 shows 0, 200 is clamped to 10 and -3 is clamped to 0.
    void progressBarClampsItsPosition()
    {
        QFETCH(int, position);
        QFETCH(int, shown);
        city->ProgressBar1->SetPosition(7);
        city->ProgressBar1->SetPosition(position);
        QCOMPARE(city->ProgressBar1->value(), shown);
    }

    // The folder columns add up to 315 pixels inside a 320 pixel grid, and 7 rows of 17 pixels
    // take 119 of its 129 pixels. The first column and the header row are fixed.
    void grids()
    {
        TStringGrid* folders = city->StringGrid1;
        QCOMPARE(folders->columnCount(), 6);
        QCOMPARE(folders->rowCount(), 7);
        const int widths[] = {45, 50, 65, 30, 55, 70};
        for (int col = 0; col < 6; ++col)
            QCOMPARE(folders->ColWidth(col), widths[col]);
        for (int row = 0; row < 7; ++row)
            QCOMPARE(folders->RowHeight(row), 17);
        QVERIFY(folders->IsFixed(0, 3) && folders->IsFixed(3, 0) && !folders->IsFixed(1, 1));
        QCOMPARE(folders->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(folders->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(folders->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // Six group columns of 15 pixels take 90 of the grid's 113 pixels, and its single 24 pixel
        // row fits in 27. No cell is fixed.
        TStringGrid* groups = city->StringGrid2;
        QCOMPARE(groups->columnCount(), 6);
        QCOMPARE(groups->rowCount(), 1);
        for (int col = 0; col < 6; ++col)
            QCOMPARE(groups->ColWidth(col), 15);
        QCOMPARE(groups->RowHeight(0), 24);
        QVERIFY(!groups->IsFixed(0, 0));
        QCOMPARE(groups->selectionMode(), QAbstractItemView::ContiguousSelection);
    }

    // The operator cannot edit a cell: not by typing, F2, Enter or a double click.
    void gridCellsCannotBeEdited_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        QTest::newRow("folder cell") << "StringGrid1" << 2 << 1;
        QTest::newRow("folder header") << "StringGrid1" << 0 << 0;
        QTest::newRow("group cell") << "StringGrid2" << 0 << 0;
    }
    // A double click, F2, Return and typing are all tried in turn. No line edit may appear as an
    // editor, the text must stay the same, and the item must lack the editable flag.
    void gridCellsCannotBeEdited()
    {
        QFETCH(QString, grid);
        QFETCH(int, col);
        QFETCH(int, row);
        auto* table = qobject_cast<TStringGrid*>(Control(grid));
        QVERIFY(table);
        const QString before = table->Cell(col, row);
        // Qt's model index takes the row first, whereas Cell takes the column first.
        const QPoint centre = table->visualRect(table->model()->index(row, col)).center();
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
        QTest::keyClick(table, Qt::Key_F2);
        QTest::keyClick(table, Qt::Key_Return);
        QTest::keyClicks(table, "77");
        QVERIFY(!table->findChild<QLineEdit*>());
        QCOMPARE(table->Cell(col, row), before);
        QVERIFY(!(table->item(row, col)->flags() & Qt::ItemIsEditable));
    }

    void tabOrder_data()
    {
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<QStringList>("cycle");
        QTest::newRow("before Setup")
            << false << QStringList{"setupButton", "Edit1",     "ChannelCombo", "Button1",
                                    "StringGrid1", "TrackBar1", "TrackBar2",    "StringGrid2"};
        QTest::newRow("after Setup") << true
                                     << QStringList{"Button1", "StringGrid1", "TrackBar1", "TrackBar2",
                                                    "StringGrid2"};
    }
    // Focus starts on the first entry and Tab is pressed once for each entry, so the walk must
    // arrive back at the first control. QTRY_COMPARE waits because focus can arrive only after
    // events are processed.
    void tabOrder()
    {
        QFETCH(bool, setUp);
        QFETCH(QStringList, cycle);
        if (setUp)
            QVERIFY(PressSetup(*city));
        Control(cycle.first())->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), Control(cycle.first()));
        QStringList visited{QApplication::focusWidget()->objectName()};
        for (int step = 0; step < cycle.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, cycle + QStringList{cycle.first()});
        // After Setup the address field, the channel list and the Setup button are disabled, which
        // is why they drop out of the tab cycle.
        const bool enabled = !setUp;
        QCOMPARE(city->Edit1->isEnabled(), enabled);
        QCOMPARE(city->ChannelCombo->isEnabled(), enabled);
        QCOMPARE(city->setupButton->isEnabled(), enabled);
    }

    void hints_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("displayed");
        QTest::newRow("Label7") << "Document 1" << false;
        QTest::newRow("TrackBar1") << "TX Document 1" << true;
        QTest::newRow("TrackBar2") << "TX Document 2" << true;
        QTest::newRow("ProgressBar1") << "RX Document 1" << true;
        QTest::newRow("ProgressBar2") << "RX Document 2" << true;
        QTest::newRow("Label8") << "" << false;
    }
    // A ToolTip help event is sent straight to the control's centre in place of a real hover.
    // Label7 has a hint that is never displayed, and Label8 has none at all.
    void hints()
    {
        QFETCH(QString, hint);
        QFETCH(bool, displayed);
        QWidget* control = Control(QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(control->toolTip(), hint);
        const QPoint at = control->rect().center();
        QHelpEvent hover(QEvent::ToolTip, at, control->mapToGlobal(at));
        QCoreApplication::sendEvent(control, &hover);
        QCOMPARE(QToolTip::isVisible(), displayed);
        if (displayed)
            QCOMPARE(QToolTip::text(), hint);
        // The tooltip is hidden so that the next row starts with none showing.
        QToolTip::hideText();
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
