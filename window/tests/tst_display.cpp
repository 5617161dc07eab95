// The status display: what the grids and labels show after construction, the first showing, Setup,
// King's pages that change every kind of cell, and the Mayor's Reset.
#include "CityTestSupport.h"
#include "tests/support/PostMasterTestAccess.h"

using Shown = QList<QPair<QString, QString>>;  // (where, text): "F col,row", "G col", or a label's name
using Pages = std::vector<Page>;
Q_DECLARE_METATYPE(Pages)

class TestDisplay : public QObject {
    Q_OBJECT
    std::unique_ptr<TCity> city;
    std::unique_ptr<BoxRecorder> boxes;

    // Reads the text at an address in the form the Shown list uses. "F 4,2" gives the folder grid
    // cell at column 4, row 2. "G 1" gives column 1 of the group grid's only row. Any other string
    // is taken as the object name of a TLabel inside the City.
    QString Text(const QString& where) const
    {
        const QStringList parts = where.split(QLatin1Char(' '));
        if (parts[0] == QLatin1String("F")) {
            const QStringList cell = parts[1].split(QLatin1Char(','));
            // Both numbers come from the part after the space, column first and row second, which
            // is the order Cell takes.
            return city->StringGrid1->Cell(cell[0].toInt(), cell[1].toInt());
        }
        if (parts[0] == QLatin1String("G"))
            return city->StringGrid2->Cell(parts[1].toInt(), 0);
        // For example "BaseNoLabel" or "CommLabel" is looked up among the City's children by that
        // name.
        return city->findChild<TLabel*>(where)->text();
    }

    // The folder grid as rows of text, header row first.
    QList<QStringList> FolderGrid() const
    {
        // The whole folder grid is collected, 7 rows of 6 cells with the header row first, so that
        // a single QCOMPARE checks every cell against AsConstructed.
        QList<QStringList> rows;
        for (int row = 0; row < 7; ++row) {
            QStringList cells;
            for (int col = 0; col < 6; ++col)
                cells << city->StringGrid1->Cell(col, row);
            rows << cells;
        }
        return rows;
    }

    // The six cells of the group grid's single row, from left to right.
    QStringList Groups() const
    {
        QStringList cells;
        for (int col = 0; col < 6; ++col)
            cells << city->StringGrid2->Cell(col, 0);
        return cells;
    }

    // The folder grid a new City shows. afterShowingAndSetup expects it unchanged after Setup, and
    // afterReset expects it again after the Mayor's Reset.
    static QList<QStringList> AsConstructed()
    {
        return {{"Folder", "Enable", "Doc", "RTR", "Env", "Env Enab."},
                {"0", "1", "KingsDoc", "0", "0", "1"},
                {"1", "1", "MayorDoc", "0", "", "1"},
                {"2", "1", "", "0", "", "0"},
                {"3", "1", "", "0", "", "0"},
                {"4", "1", "", "0", "", "0"},
                {"5", "1", "", "0", "", "0"}};
    }

private slots:
    void initTestCase() { PrepareApplication(); }
    // No City is made here, because each test builds its own: afterConstruction needs one that has
    // never been shown, and the others call ShowCity.
    void init()
    {
        ScriptedDriver::Reset();
        ScriptTwoChannels();
        boxes = std::make_unique<BoxRecorder>();
    }
    void cleanup()
    {
        city.reset();
        boxes.reset();
        QVERIFY(NoWindowLeft());
    }

    // Construction alone sets the design texts and makes no call to the driver, so the driver's
    // call list stays empty.
    void afterConstruction()
    {
        city = std::make_unique<TCity>();
        QCOMPARE(FolderGrid(), AsConstructed());
        QCOMPARE(city->BaseNoLabel->text(), QStringLiteral("BaseNo undefined"));
        QCOMPARE(city->CommLabel->text(), QStringLiteral("CommLabel"));
        QCOMPARE(city->ActionLabel->text(), QStringLiteral("ActionLabel"));
        QCOMPARE(Groups(), QStringList(6, QString()));
        QVERIFY(ScriptedDriver::Calls().empty());
    }

    // Showing the window puts "(Not set up yet)" in the mode labels. Setup replaces them with
    // Silent and Freeze, leaves the folder grid as constructed and opens no box.
    void afterShowingAndSetup()
    {
        city = ShowCity();
        QVERIFY(city);
        QCOMPARE(city->CommLabel->text(), QStringLiteral("(Not set up yet)"));
        QCOMPARE(city->ActionLabel->text(), QStringLiteral("(Not set up yet)"));
        QCOMPARE(city->BaseNoLabel->text(), QStringLiteral("BaseNo undefined"));
        QVERIFY(PressSetup(*city));
        QCOMPARE(city->CommLabel->text(), QStringLiteral("Silent"));
        QCOMPARE(city->ActionLabel->text(), QStringLiteral("Freeze"));
        QCOMPARE(FolderGrid(), AsConstructed());
        QVERIFY(boxes->boxes.empty());
    }

    // Pages to City 5, after Setup; only the cells named change from what the City showed before.
    void pages_data()
    {
        // Each row sends its pages in order and lists only the cells it expects to change. Cells
        // that are not listed are not checked.
        QTest::addColumn<Pages>("pages");
        QTest::addColumn<Shown>("shown");
        // The four bytes after the second zero are read low byte first: 0x64 gives 100. The folder
        // cell F 4,2 shows that base plus 5, which is 105.
        QTest::newRow("base number") << Pages{{5, 1, 0, 0, 0x64, 0, 0, 0}}
                                     << Shown{{"BaseNoLabel", "BaseNo = 100"},
                                              {"F 4,2", "105"},
                                              {"F 5,2", "1"}};
        // Read low byte first, 0xFE 0xFF 0xFF 0x1F is 0x1FFFFFFE, or 536870910. Plus 5 gives
        // 536870915.
        QTest::newRow("largest base number")
            << Pages{{5, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0x1F}}
            << Shown{{"BaseNoLabel", "BaseNo = 536870910"}, {"F 4,2", "536870915"}};
        // Kind 3 joins the groups 5 and 9. G 2 stays empty even though a 7 follows the 0.
        QTest::newRow("groups joined")
            << Pages{{5, 3, 5, 9, 0, 7, 0, 0}} << Shown{{"G 0", "5"}, {"G 1", "9"}, {"G 2", ""}, {"G 5", ""}};
        // Kind 4 takes group 5 out again, and 9 moves up into G 0.
        QTest::newRow("group left") << Pages{{5, 3, 5, 9, 0, 0, 0, 0}, {5, 4, 5, 0, 0, 0, 0, 0}}
                                    << Shown{{"G 0", "9"}, {"G 1", ""}, {"G 2", ""},
                                             {"G 3", ""},  {"G 4", ""}, {"G 5", ""}};
        // Once the City has joined group 44, a page whose first byte is 44 is applied as if it
        // were addressed to City 5: base 16 gives an envelope of 21.
        QTest::newRow("page to a group of the City")
            << Pages{{5, 3, 44, 0, 0, 0, 0, 0}, {44, 1, 0, 0, 0x10, 0, 0, 0}}
            << Shown{{"BaseNoLabel", "BaseNo = 16"}, {"F 4,2", "21"}};
        QTest::newRow("document, enable and RTR of a folder")
            << Pages{{5, 16, 2, 0x40, 0x71, 0, 1, 0}}
            << Shown{{"F 1,3", "1"}, {"F 2,3", "SensorDoc1"}, {"F 3,3", "1"}, {"F 4,3", ""}, {"F 5,3", "0"}};
        // The envelope bytes 0x23 0x01, read low byte first, are 0x0123, and F 4,3 shows 291.
        QTest::newRow("envelope assigned")
            << Pages{{5, 16, 2, 0, 0x71, 0, 1, 0}, {5, 2, 0x23, 0x01, 0, 0, 2, 3}}
            << Shown{{"F 2,3", "SensorDoc1"}, {"F 4,3", "291"}, {"F 5,3", "1"}};
        // A second kind 2 page for the same envelope, with different last bytes, empties the
        // envelope cell and sets Env Enab. back to 0.
        QTest::newRow("envelope expelled") << Pages{{5, 16, 2, 0, 0x71, 0, 1, 0},
                                                    {5, 2, 0x23, 0x01, 0, 0, 2, 3},
                                                    {5, 2, 0x23, 0x01, 0, 0, 0, 4}}
                                           << Shown{{"F 4,3", ""}, {"F 5,3", "0"}};
        QTest::newRow("document taken away, folder disabled")
            << Pages{{5, 16, 2, 0, 0x71, 0, 1, 0}, {5, 16, 2, 0, 0x20, 0, 1, 0}}
            << Shown{{"F 1,3", "0"}, {"F 2,3", ""}};
        QTest::newRow("King's folder made deaf")
            << Pages{{5, 2, 0, 0, 0, 0, 0, 0}} << Shown{{"F 4,1", "0"}, {"F 5,1", "0"}};
        // The third byte chooses the action mode and the fourth the comm mode: 1 and 3 give Run
        // and Communicate.
        QTest::newRow("run and communicate")
            << Pages{{5, 0, 1, 3, 0, 0, 0, 0}} << Shown{{"ActionLabel", "Run"}, {"CommLabel", "Communicate"}};
        QTest::newRow("listen") << Pages{{5, 0, 1, 2, 0, 0, 0, 0}}
                                << Shown{{"ActionLabel", "Run"}, {"CommLabel", "Listen"}};
        // A comm byte of 1 gives Silent, as the label shows here.
        QTest::newRow("error action mode")
            << Pages{{5, 0, 4, 1, 0, 0, 0, 0}} << Shown{{"ActionLabel", "Error"}, {"CommLabel", "Silent"}};
        // The codes 7 and 9 leave the names set by the earlier page in place.
        QTest::newRow("unknown modes keep their names")
            << Pages{{5, 0, 1, 3, 0, 0, 0, 0}, {5, 0, 7, 9, 0, 0, 0, 0}}
            << Shown{{"ActionLabel", "Run"}, {"CommLabel", "Communicate"}};
        // The first byte is 6, not the City's address 5, so the group grid, the base label and the
        // envelope cell all stay as they were.
        QTest::newRow("page for another City")
            << Pages{{6, 3, 5, 0, 0, 0, 0, 0}, {6, 1, 0, 0, 0x64, 0, 0, 0}}
            << Shown{{"G 0", ""}, {"BaseNoLabel", "BaseNo undefined"}, {"F 4,2", ""}};
    }
    // Each row starts from a City that has just been shown and set up, so no effect carries over
    // from another row.
    void pages()
    {
        QFETCH(Pages, pages);
        QFETCH(Shown, shown);
        city = ShowCity();
        QVERIFY(city);
        QVERIFY(PressSetup(*city));
        QVERIFY(SendPages(*city, pages));
        // On a failure the message reads the cell again, so it shows what was there against what
        // was expected.
        for (const auto& [where, text] : shown)
            QVERIFY2(Text(where) == text,
                     qPrintable(where + QStringLiteral(" shows '") + Text(where) +
                                QStringLiteral("', not '") + text + QLatin1Char('\'')));
        QCOMPARE(boxes->Texts(), QStringList());
    }

    // Values no page sets are still shown by name.
    void commModeError()
    {
        // No page sets the comm mode to Error, so the mode is set directly on the PostMaster.
        // UpDateStringGrid1 is then called by hand to refresh the labels.
        city = std::make_unique<TCity>();
        PostMasterTestAccess::SetCommMode(city->postMaster, CommMode::Error);
        city->UpDateStringGrid1();
        QCOMPARE(city->CommLabel->text(), QStringLiteral("Error"));
        // A base of -1 shows as undefined, while a base of 1 shows its number.
        city->mayor.baseNo = -1;
        city->UpDateStringGrid1();
        QCOMPARE(city->BaseNoLabel->text(), QStringLiteral("BaseNo undefined"));
        city->mayor.baseNo = 1;
        city->UpDateStringGrid1();
        QCOMPARE(city->BaseNoLabel->text(), QStringLiteral("BaseNo = 1"));
    }

    // Every kind of cell is filled in first, so that the Reset page below is seen to empty each of
    // them.
    void afterReset()
    {
        city = ShowCity();
        QVERIFY(city);
        QVERIFY(PressSetup(*city));
        QVERIFY(SendPages(*city,
                          {{5, 1, 0, 0, 0x64, 0, 0, 0},
                           {5, 3, 5, 9, 0, 0, 0, 0},
                           {5, 16, 2, 0x40, 0x71, 0, 1, 0},
                           {5, 2, 0x23, 0x01, 0, 0, 2, 3},
                           {5, 16, 3, 0, 0x70, 0, 1, 0},
                           {5, 0, 1, 3, 0, 0, 0, 0}}));
        QCOMPARE(Text("F 2,3"), QStringLiteral("SensorDoc1"));
        QCOMPARE(Text("G 1"), QStringLiteral("9"));
        QCOMPARE(city->CommLabel->text(), QStringLiteral("Communicate"));

        // An action byte of 3 resets everything. The comm label then shows Silent, even though the
        // comm byte is 3, which gives Communicate in the page before.
        QVERIFY(SendPages(*city, {{5, 0, 3, 3, 0, 0, 0, 0}}));
        QCOMPARE(city->CommLabel->text(), QStringLiteral("Silent"));
        QCOMPARE(city->ActionLabel->text(), QStringLiteral("Freeze"));
        QCOMPARE(city->BaseNoLabel->text(), QStringLiteral("BaseNo undefined"));
        QCOMPARE(Groups(), QStringList(6, QString()));
        QCOMPARE(FolderGrid(), AsConstructed());
        QCOMPARE(boxes->Texts(), QStringList());
    }
};

QTEST_MAIN(TestDisplay)
#include "tst_display.moc"
