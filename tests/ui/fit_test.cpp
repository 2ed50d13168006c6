// The list's default column widths and the placement of a stored window, as pure rules.
#include <QRect>
#include <QTest>
#include <vector>

#include "ui/mainform.h"

using namespace zv;

class FitTest : public QObject {
    Q_OBJECT
private slots:
    void columnWidths_data() {
        QTest::addColumn<std::vector<int>>("wanted");
        QTest::addColumn<std::vector<bool>>("shrink");
        QTest::addColumn<int>("available");
        QTest::addColumn<std::vector<int>>("expected");
        // title, URL, size, date, server, verdict
        const std::vector<int> wanted{160, 160, 70, 140, 160, 50};
        const std::vector<bool> texts{true, true, false, false, true, false};
        QTest::newRow("room for all") << wanted << texts << 740 << wanted;
        QTest::newRow("exactly") << wanted << texts << 740 << wanted;
        // 90 missing: the three text columns give 30 each (they have 100 above 60 each).
        QTest::newRow("short by 90")
            << wanted << texts << 650 << std::vector<int>{130, 130, 70, 140, 130, 50};
        // Shares that do not divide evenly still add up to what is missing.
        QTest::newRow("short by 100")
            << wanted << texts << 640 << std::vector<int>{127, 127, 70, 140, 126, 50};
        // Never below the minimum: the rest stays off to the right.
        QTest::newRow("too narrow")
            << wanted << texts << 200 << std::vector<int>{60, 60, 70, 140, 60, 50};
        // A stored width (not shrinkable) is kept; the others give more.
        QTest::newRow("stored title") << std::vector<int>{300, 160, 70, 140, 160, 50}
                                      << std::vector<bool>{false, true, false, false, true, false}
                                      << 760 << std::vector<int>{300, 100, 70, 140, 100, 50};
        QTest::newRow("nothing may shrink")
            << std::vector<int>{100, 100} << std::vector<bool>{false, false} << 50
            << std::vector<int>{100, 100};
    }
    void columnWidths() {
        QFETCH(std::vector<int>, wanted);
        QFETCH(std::vector<bool>, shrink);
        QFETCH(int, available);
        QFETCH(std::vector<int>, expected);
        QCOMPARE(FitColumnWidths(wanted, shrink, 60, available), expected);
    }

    void placeOnScreen_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("placed");
        const QRect screen(0, 0, 1280, 900);
        QTest::newRow("fits") << screen << QRect(100, 50, 765, 572) << QRect(100, 50, 765, 572);
        // Stored at a larger scale: as large as the screen, at its corner.
        QTest::newRow("larger than the screen")
            << screen << QRect(200, 100, 1350, 974) << QRect(0, 0, 1280, 900);
        QTest::newRow("off to the right and below")
            << screen << QRect(1000, 700, 765, 572) << QRect(515, 328, 765, 572);
        // Left on a monitor to the left that is gone.
        QTest::newRow("on a monitor gone")
            << screen << QRect(-1900, -40, 765, 572) << QRect(0, 0, 765, 572);
        // A second screen beside the first, with a panel at its top.
        QTest::newRow("second screen")
            << QRect(1280, 30, 1920, 1050) << QRect(3000, 0, 765, 572) << QRect(2435, 30, 765, 572);
    }
    void placeOnScreen() {
        QFETCH(QRect, screen);
        QFETCH(QRect, stored);
        QFETCH(QRect, placed);
        QCOMPARE(PlaceOnScreen(screen, stored), placed);
    }
};

QTEST_MAIN(FitTest)
#include "fit_test.moc"
