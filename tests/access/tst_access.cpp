// Where the keys move the current cell of a grid: the palette (455 cells,
// nine to a row, the last row short) and the wallpaper tiles (28, seven to
// a row).

#include "access/keyboard.h"

#include <QtTest>

using namespace parlova::access;

// Each row gives a key, its modifiers, the current index, the cell count and the columns per row,
// and the index gridStep must return; -1 means the key is not handled as a move.
class tst_access : public QObject {
    Q_OBJECT

private slots:
    void gridStep_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("expected");

        // Modifiers travel through the table as plain ints and are turned back into
        // Qt::KeyboardModifiers in gridStep().
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        // The palette: 455 cells, 9 to a row, pages of 10 rows.
        QTest::newRow("right") << int(Qt::Key_Right) << none << 0 << 455 << 9 << 1;
        // Index 8 is the last cell of row 0 with nine columns, so Right continues at 9, the first
        // cell of row 1.
        QTest::newRow("right wraps to the next row") << int(Qt::Key_Right) << none << 8 << 455 << 9 << 9;
        QTest::newRow("left at the first cell stays") << int(Qt::Key_Left) << none << 0 << 455 << 9 << 0;
        QTest::newRow("right at the last cell stays") << int(Qt::Key_Right) << none << 454 << 455 << 9 << 454;
        QTest::newRow("down") << int(Qt::Key_Down) << none << 4 << 455 << 9 << 13;
        QTest::newRow("up in the first row stays") << int(Qt::Key_Up) << none << 4 << 455 << 9 << 4;
        // 445 is row 49, column 4 (49 × 9 = 441); one row down is 454, which exists because the
        // short last row runs from 450 to 454. From 446 the same step would reach 455, past the
        // end, so the next row expects no move.
        QTest::newRow("down into the short last row") << int(Qt::Key_Down) << none << 445 << 455 << 9 << 454;
        QTest::newRow("down past the short last row stays") << int(Qt::Key_Down) << none << 446 << 455 << 9 << 446;
        // 13 is row 1, column 4: Home goes to 9, the start of that row, and End goes to 17.
        QTest::newRow("home: start of the row") << int(Qt::Key_Home) << none << 13 << 455 << 9 << 9;
        QTest::newRow("end: end of the row") << int(Qt::Key_End) << none << 13 << 455 << 9 << 17;
        QTest::newRow("end in the short last row") << int(Qt::Key_End) << none << 450 << 455 << 9 << 454;
        QTest::newRow("ctrl+home") << int(Qt::Key_Home) << ctrl << 200 << 455 << 9 << 0;
        QTest::newRow("ctrl+end") << int(Qt::Key_End) << ctrl << 200 << 455 << 9 << 454;
        // A page is the 10 rows passed as the last argument of gridStep(): 3 + 90 = 93.
        QTest::newRow("page down") << int(Qt::Key_PageDown) << none << 3 << 455 << 9 << 93;
        // 403 is row 44, column 7; ten rows down is past the end, and the short last row has no
        // column 7, so the cell kept is row 49, column 7: 441 + 7 = 448.
        QTest::newRow("page down near the end: same column, last row it has") << int(Qt::Key_PageDown) << none
                                                                              << 403 << 455 << 9 << 448;
        // 40 is row 4, column 4; ten rows up would go below zero, so the move stops at row 0,
        // column 4.
        QTest::newRow("page up near the top: same column, first row") << int(Qt::Key_PageUp) << none << 40 << 455
                                                                      << 9 << 4;
        QTest::newRow("no current cell: any move goes to the first") << int(Qt::Key_End) << none << -1 << 455
                                                                     << 9 << 0;
        QTest::newRow("not a moving key") << int(Qt::Key_A) << none << 3 << 455 << 9 << -1;
        QTest::newRow("return is no move") << int(Qt::Key_Return) << none << 3 << 455 << 9 << -1;
        QTest::newRow("empty grid") << int(Qt::Key_Right) << none << -1 << 0 << 9 << -1;
        // The wallpaper tiles: 28, 7 to a row.
        QTest::newRow("tiles: down from the last row stays") << int(Qt::Key_Down) << none << 22 << 28 << 7 << 22;
        // With seven columns, 8 is row 1, column 1 and End gives 13. In the row before, 22 already
        // sits in the full last row (21 to 27), so Down would reach 29 and the cell stays.
        QTest::newRow("tiles: end") << int(Qt::Key_End) << none << 8 << 28 << 7 << 13;
    }

    void gridStep()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(int, columns);
        QFETCH(int, expected);
        QCOMPARE(parlova::access::gridStep(key, Qt::KeyboardModifiers(modifiers), current, count, columns, 10),
            expected);
    }
};

QTEST_MAIN(tst_access)
#include "tst_access.moc"
