// The guide window: the shipped guide with its pictures and sections, the
// right-to-left page, the places the guide is looked for, and the F1 key's
// rule for windows it has no section for.
#include "ui/HelpWindow.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

using ui::HelpWindow;

namespace {

const QString kShippedGuide = QStringLiteral(VARZIL_BIN_DIR "/guide/guide-fa.md");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The block of the heading that carries `anchor`.
QTextBlock headingOf(const QTextDocument *document, const QString &anchor)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorNames().contains(anchor))
                return block;
        }
    }
    return QTextBlock();
}

// The block at the top of the browser's page.
QTextBlock topBlock(const QTextBrowser *browser)
{
    return browser->cursorForPosition(QPoint(browser->viewport()->width() / 2, 2)).block();
}

QTextImageFormat picture(const QTextDocument *document, const QString &name)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() && format.toImageFormat().name() == name)
                return format.toImageFormat();
        }
    }
    return QTextImageFormat();
}

QStringList internalLinks(const QTextDocument *document)
{
    QStringList links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (href.startsWith(QLatin1Char('#')))
                links << href.mid(1);
        }
    }
    return links;
}

} // namespace

class HelpWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void shippedGuide();
    void markdownOfTheGuide();
    void sectionComesToTheTop();
    void guideFolders_data();
    void guideFolders();
    void missingGuideIsSaid();
    void windowsWithoutASectionTakeTheirOwners();
};

// What the program ships (the build's copy of docs/): every picture the guide
// shows is there, every section its table of contents names exists, and the
// page reads right to left.
void HelpWindowTest::shippedGuide()
{
    HelpWindow window;
    window.load(kShippedGuide);
    QVERIFY(window.windowTitle().contains(QStringLiteral("راهنما")));
    QCOMPARE(window.layoutDirection(), Qt::RightToLeft);
    QCOMPARE(window.missingPictures(), QStringList());

    const QTextDocument *document = window.browser()->document();
    const QStringList links = internalLinks(document);
    QVERIFY(links.size() >= 10);
    for (const QString &link : links)
        QVERIFY2(window.sections().contains(link), qPrintable(link));

    int pictures = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().nonBreakableLines())
            continue;
        QVERIFY2(block.textDirection() == Qt::RightToLeft, qPrintable(block.text()));
        for (auto it = block.begin(); !it.atEnd(); ++it)
            pictures += it.fragment().charFormat().isImageFormat();
    }
    QVERIFY(pictures >= 8);
}

// A small guide with each thing the reader has to get right.
void HelpWindowTest::markdownOfTheGuide()
{
    QTemporaryDir dir;
    QImage wide(1600, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    QVERIFY(wide.save(dir.filePath("wide.png")));
    writeFile(dir.filePath("guide-fa.md"), R"(<div dir="rtl">

# راهنما

- [بخش یک](#one)

## <a id="one"></a>بخش یک

پرونده `~/.config/relay.ini` کنار برنامه است.

![پهن](wide.png) ![گمشده](missing.png)

```ini
# <a id="code"></a>not a heading
[relay]
```

## بخش بی نام

### <a name="two"></a>بخش دو

متن.

</div>
)");
    HelpWindow window;
    window.load(dir.filePath("guide-fa.md"));
    window.resize(600, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QTextDocument *document = window.browser()->document();

    QCOMPARE(window.sections(), (QStringList{"one", "two"}));
    QCOMPARE(headingOf(document, "one").text(), QStringLiteral("بخش یک"));
    QCOMPARE(headingOf(document, "two").text(), QStringLiteral("بخش دو"));
    QVERIFY(!document->toPlainText().contains("div"));
    QVERIFY(document->toPlainText().contains("# <a id=\"code\"></a>not a heading"));
    QCOMPARE(window.missingPictures(), QStringList{"missing.png"});
    // a path reads left to right inside the Persian sentence: "~" first
    const QTextBlock path = document->findBlock(document->toPlainText().indexOf("~/"));
    const auto xOf = [&](const QString &text) {
        const auto runs = path.layout()->glyphRuns(path.text().indexOf(text), 1);
        return runs.isEmpty() ? -1.0 : runs[0].positions().value(0).x();
    };
    QVERIFY2(
        xOf("~") < xOf("/.config") && xOf("/.config") < xOf("ini"),
        qPrintable(QStringLiteral("%1 %2 %3").arg(xOf("~")).arg(xOf("/.config")).arg(xOf("ini"))));

    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const bool code = block.text().contains("[relay]") || block.text().contains("not a");
        QVERIFY2(block.textDirection() == (code ? Qt::LeftToRight : Qt::RightToLeft),
                 qPrintable(block.text()));
    }

    // the wide picture fits the page, drawn from a smoothly scaled copy
    const int page = window.browser()->viewport()->width();
    const QTextImageFormat wideShown = picture(document, "wide.png");
    QVERIFY2(wideShown.width() <= page && wideShown.width() > page / 2,
             qPrintable(QStringLiteral("%1 in %2").arg(wideShown.width()).arg(page)));
    QVERIFY(qAbs(wideShown.height() - wideShown.width() / 16) <= 1);
    const QImage scaled =
        document->resource(QTextDocument::ImageResource, QUrl("wide.png")).value<QImage>();
    QCOMPARE(scaled.width(), qRound(wideShown.width()));
    window.resize(1800, 500); // wider than the picture: its own size
    QTRY_COMPARE(qRound(picture(document, "wide.png").width()), 1600);
}

void HelpWindowTest::sectionComesToTheTop()
{
    HelpWindow window;
    window.load(kShippedGuide);
    window.resize(700, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTextBrowser *browser = window.browser();
    const QStringList sections = window.sections();
    QVERIFY(sections.contains("send"));

    window.showSection("send");
    QCOMPARE(topBlock(browser), headingOf(browser->document(), "send"));
    window.showSection(QString());
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
    window.showSection("no-such-section");
    QCOMPARE(browser->verticalScrollBar()->value(), 0);

    // a link of the table of contents
    emit browser->anchorClicked(QUrl("#history"));
    QCOMPARE(topBlock(browser), headingOf(browser->document(), "history"));
}

void HelpWindowTest::guideFolders_data()
{
    QTest::addColumn<QString>("program"); // under the temporary folder
    QTest::addColumn<QString>("guide");   // where the guide is put; empty: nowhere
    QTest::addColumn<bool>("found");

    QTest::newRow("beside the program (build folder, Windows)")
        << "build/bin"
        << "build/bin/guide/guide-fa.md" << true;
    QTest::newRow("installed under /usr") << "usr/bin"
                                          << "usr/share/varzilsms/guide/guide-fa.md" << true;
    QTest::newRow("nowhere") << "usr/bin"
                             << "" << false;
    QTest::newRow("a folder of that name is no guide")
        << "usr/bin"
        << "usr/share/varzilsms/guide/guide-fa.md/" << false;
}

void HelpWindowTest::guideFolders()
{
    QFETCH(QString, program);
    QFETCH(QString, guide);
    QFETCH(bool, found);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(program)));
    if (guide.endsWith('/'))
        QVERIFY(QDir().mkpath(dir.filePath(guide)));
    else if (!guide.isEmpty())
        writeFile(dir.filePath(guide), "# راهنما\n");
    const QString file = ui::findGuide(ui::guideFolders(dir.filePath(program)));
    QCOMPARE(file, found ? QDir::cleanPath(dir.filePath(guide)) : QString());
}

// No guide where it should be: F1 says so, naming where it looked, and
// makes no window.
void HelpWindowTest::missingGuideIsSaid()
{
    QTemporaryDir dir;
    ui::HelpKey key({{"mainfrm", "start"}}, {dir.filePath("guide")});
    QWidget main;
    main.setObjectName("mainfrm");
    ui::MessageBox::startRecording();
    key.open(&main);
    const auto shown = ui::MessageBox::takeRecorded();
    ui::MessageBox::stopRecording();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, ui::MessageBox::Kind::Error);
    QVERIFY2(shown[0].text.contains(QDir::toNativeSeparators(dir.filePath("guide/guide-fa.md"))),
             qPrintable(shown[0].text));
    QVERIFY(!key.window());
}

// A dialog the map does not name (a message box, a dialog made later) opens
// the section of the window it belongs to; one belonging to none, the start.
void HelpWindowTest::windowsWithoutASectionTakeTheirOwners()
{
    ui::HelpKey key({{"mainfrm", "start"}, {"SmsSenderfrm", "send"}}, {});
    QWidget main;
    main.setObjectName("mainfrm");
    QDialog sender(&main);
    sender.setObjectName("SmsSenderfrm");
    QDialog progress(&sender);
    QDialog history(&sender);
    history.setObjectName("Historyfrm");
    QWidget stray;
    stray.setObjectName("SmsSenderfrm-like");
    QCOMPARE(key.sectionFor(&main), "start");
    QCOMPARE(key.sectionFor(&sender), "send");
    QCOMPARE(key.sectionFor(&progress), "send");
    QCOMPARE(key.sectionFor(&history), "send");
    QCOMPARE(key.sectionFor(&stray), QString());
}

QTEST_MAIN(HelpWindowTest)
#include "tst_helpwindow.moc"
