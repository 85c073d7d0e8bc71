// Push buttons with a picture, laid out right to left as the whole program
// is: the picture and the text together in the middle, the picture on the
// right.
#include "ui/ProgramStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QtTest>

namespace {

// Leftmost and rightmost matching columns, both -1 until a match is seen, so found() checks left
// alone.
struct Span
{
    int left = -1;
    int right = -1;
    bool found() const { return left >= 0; }
};

// The columns of `image` holding a pixel that `matches`.
template <typename Match> Span columns(const QImage &image, Match matches)
{
    // Scans column by column from the left. The first matching pixel in a column records that
    // column and breaks to the next one, so left is set once and right ends on the last matching
    // column. Example: matches in columns 10 to 33 give {10, 33}, and no match gives {-1, -1}.
    Span span;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (matches(image.pixelColor(x, y))) {
                if (!span.found())
                    span.left = x;
                span.right = x;
                break;
            }
    return span;
}

} // namespace

class ProgramStyleTest : public QObject
{
    Q_OBJECT

private slots:
    void pictureOnTheRightOfTheTextInTheMiddle()
    {
        // Both settings are application-wide, so they are made before the button exists.
        QApplication::setLayoutDirection(Qt::RightToLeft);
        QApplication::setStyle(new ui::ProgramStyle);
        // A solid red picture and blue text, so each can be told apart by colour in the grabbed
        // image.
        QPixmap red(24, 24);
        red.fill(Qt::red);
        QPushButton button(QIcon(red), QStringLiteral("ارسال پیامک"));
        button.setIconSize(QSize(24, 24));
        button.resize(400, 48);
        QPalette palette = button.palette();
        palette.setColor(QPalette::ButtonText, Qt::blue);
        button.setPalette(palette);
        const QImage image = button.grab().toImage();

        // Narrow colour bands, so only clearly red pixels count as picture and only clearly blue
        // pixels count as text.
        const Span picture = columns(
            image, [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; });
        const Span text = columns(
            image, [](QColor c) { return c.blue() > 150 && c.red() < 100 && c.green() < 100; });
        QVERIFY(picture.found());
        QVERIFY(text.found());
        // Right to left, the text has to end before the picture starts, and the gap has to be
        // under 20 pixels.
        QVERIFY2(text.right < picture.left, "the text is not on the left of the picture");
        QVERIFY2(picture.left - text.right < 20, "the text is not beside the picture");
        // Middle of the whole label, from the text's left edge to the picture's right edge.
        // Example: text 150–220 and picture 230–253 give 201, within 20 of 200 for a
        // 400-pixel-wide image.
        const int middle = (text.left + picture.right) / 2;
        QVERIFY2(qAbs(middle - image.width() / 2) < 20, "the label is not in the middle");
    }
};

QTEST_MAIN(ProgramStyleTest)
#include "tst_programstyle.moc"
