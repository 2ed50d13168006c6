/*
 * Draws every icon of the toolbar and view lists into memory images and judges them by their
 * pixels. kLists holds the loader, count and size of each list, so most tests run the same checks
 * over both. Render() turns an icon into an image, and Coverage() and MeanColour() reduce that
 * image to a number or a colour that can be compared. No window is shown, but pixmaps need the
 * application object that QTEST_MAIN creates.
 */
#include "ui/images.h"

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <climits>
#include <cmath>

namespace {

// One fixed format without premultiplied alpha, so that colours can be read as they are and two
// images can be compared directly.
QImage Render(const QIcon& icon, int size) {
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Share of pixels that are not fully transparent.
double Coverage(const QImage& image) {
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++drawn;
    // The cast keeps the division from being done in whole numbers. In a 16 by 16 image, 11 drawn
    // pixels give 11 / 256 = 0.043 and pass the limit of 0.04; 10 give 0.039 and don't.
    return double(drawn) / (image.width() * image.height());
}

// Mean colour of the opaque pixels.
QColor MeanColour(const QImage& image) {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = image.pixel(x, y);
            // Partly transparent pixels, such as smoothed edges, are left out so that they don't
            // shift the mean.
            if (qAlpha(p) < 255) continue;
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++n;
        }
    // An image without opaque pixels gives an invalid colour and avoids dividing by zero.
    if (n == 0) return {};
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Valid indexes for load run from 0 to count - 1; size is the edge length in pixels.
struct ImageList {
    const char* name;
    QIcon (*load)(int);
    int count;
    int size;
};

const ImageList kLists[] = {
    {"toolbar", zv::ToolBarIcon, zv::ToolBarImageCount, zv::ToolBarImageSize},
    {"view", zv::ViewIcon, zv::ViewImageCount, zv::ViewImageSize},
};

}  // namespace

class ImagesTest : public QObject {
    Q_OBJECT

private slots:
    void everyIndexRenders_data() {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("index");
        // The 2 is the length of kLists and has to grow with it. The loops in the other tests
        // follow the array by themselves.
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < kLists[l].count; ++i)
                QTest::addRow("%s %d", kLists[l].name, i) << l << i;
    }

    void everyIndexRenders() {
        QFETCH(int, list);
        QFETCH(int, index);
        const ImageList& images = kLists[list];
        QIcon icon = images.load(index);
        QVERIFY(!icon.isNull());

        QImage image = Render(icon, images.size);
        QCOMPARE(image.size(), QSize(images.size, images.size));
        // Even the small sort mark covers a few percent; an empty or misplaced drawing does not.
        QVERIFY2(Coverage(image) > 0.04, qPrintable(QString::number(Coverage(image))));

        // Vector images: twice the size is drawn at twice the size, not scaled up or capped.
        QImage large = Render(icon, 2 * images.size);
        // QIcon may return a smaller pixmap than asked for when it has only fixed sizes, so the
        // exact size shows that the drawing scales.
        QCOMPARE(large.size(), QSize(2 * images.size, 2 * images.size));
        QVERIFY(Coverage(large) > 0.04);
    }

    // Compares each pair once, which catches one drawing used for two indexes.
    void imagesOfOneListDiffer() {
        for (const ImageList& images : kLists) {
            QList<QImage> rendered;
            for (int i = 0; i < images.count; ++i) rendered << Render(images.load(i), images.size);
            for (int i = 0; i < images.count; ++i)
                for (int j = i + 1; j < images.count; ++j)
                    QVERIFY2(rendered[i] != rendered[j],
                             qPrintable(QStringLiteral("%1 %2 and %3 look the same")
                                            .arg(images.name)
                                            .arg(i)
                                            .arg(j)));
        }
    }

    // The four verdict pages share one shape; only their colour tells them apart.
    void verdictPagesHaveDistinctColours() {
        const int pages[] = {zv::ImgPageUnchecked, zv::ImgPageInvalid, zv::ImgPageChecking,
                             zv::ImgPageValid};
        QList<QColor> colours;
        for (int page : pages) colours << MeanColour(Render(zv::ViewIcon(page), zv::ViewImageSize));
        for (int i = 0; i < colours.size(); ++i)
            for (int j = i + 1; j < colours.size(); ++j) {
                // Straight-line distance between two colours in RGB. For (200, 50, 50) and (50,
                // 160, 60) the differences are 150, -110 and -10, which gives about 186, well over
                // the limit of 80.
                double d = std::hypot(colours[i].red() - colours[j].red(),
                                      colours[i].green() - colours[j].green(),
                                      colours[i].blue() - colours[j].blue());
                QVERIFY2(d > 80, qPrintable(QStringLiteral("pages %1 and %2: distance %3")
                                                .arg(pages[i])
                                                .arg(pages[j])
                                                .arg(d)));
            }
    }

    // Tries both sides of the valid range, with images.count as the first index past the end, and
    // the extreme values of int.
    void unknownIndexesGiveNullIcons() {
        for (const ImageList& images : kLists)
            for (int index : {INT_MIN, -1, images.count, images.count + 1, 100, INT_MAX})
                QVERIFY2(images.load(index).isNull(),
                         qPrintable(QStringLiteral("%1 %2").arg(images.name).arg(index)));
    }
};

QTEST_MAIN(ImagesTest)
#include "images_test.moc"
