// Qt's own texts in Persian: where the catalog is looked for, and a program
// that runs on in English without it.
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

// Path of the Persian qtbase catalog in Qt's installed translations folder. The Persian test reads
// it from there or copies it.
const QString kQtCatalog =
    QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_fa.qm");

// Builds a message box each time, so the Ok text reflects whichever translator is installed at
// that moment.
QString okText()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"),
                    QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text();
}

// Labels of a line edit's standard context menu, without separators. Everything from the first tab
// on is cut off, so only the label remains. The menu returned is the caller's to delete, which the
// unique_ptr does.
QStringList contextMenuTexts()
{
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

} // namespace

class QtTranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void findsTheCatalog_data();
    void findsTheCatalog();
    void withoutACatalogTheProgramRunsInEnglish();
    void standardTextsArePersian_data();
    void standardTextsArePersian();
};

// Runs after every test function and data row. It removes and deletes each translator parented
// directly to the application, so the next row starts in English and the Persian test's count of
// one sees only its own translator.
void QtTranslationsTest::cleanup()
{
    for (QTranslator *t :
         qApp->findChildren<QTranslator *>(QString(), Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

void QtTranslationsTest::findsTheCatalog_data()
{
    QTest::addColumn<QStringList>("files"); // folder index/name, in three folders
    QTest::addColumn<QString>("found");
    // Rows cover no file, each of the two names, qtbase_fa.qm preferred over qt_fa.qm within one
    // folder, an earlier folder winning over the preferred name, and another language being
    // ignored.
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("qtbase_fa.qm") << QStringList{"1/qtbase_fa.qm"} << "1/qtbase_fa.qm";
    QTest::newRow("windeployqt's qt_fa.qm") << QStringList{"2/qt_fa.qm"} << "2/qt_fa.qm";
    QTest::newRow("qtbase_fa.qm before qt_fa.qm in one folder")
        << QStringList{"1/qt_fa.qm", "1/qtbase_fa.qm"} << "1/qtbase_fa.qm";
    QTest::newRow("the first folder wins")
        << QStringList{"0/qt_fa.qm", "2/qtbase_fa.qm"} << "0/qt_fa.qm";
    QTest::newRow("another language is not taken") << QStringList{"0/qtbase_de.qm"} << QString();
}

void QtTranslationsTest::findsTheCatalog()
{
    QFETCH(QStringList, files);
    QFETCH(QString, found);
    QTemporaryDir dir;
    QStringList folders;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(QDir(dir.path()).mkdir(QString::number(i)));
        folders << dir.filePath(QString::number(i));
    }
    // Folders 0, 1 and 2 exist. A folder that does not exist is inserted second, giving 0,
    // missing, 1, 2, so the search has to pass over it.
    folders.insert(1, dir.filePath(QStringLiteral("missing")));
    // Empty files are enough, because only their names and places are searched.
    for (const QString &file : files) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // An empty expectation means nothing is found and is compared as a null QString.
    QCOMPARE(ui::findQtTranslation(folders), found.isEmpty() ? QString() : dir.filePath(found));
}

void QtTranslationsTest::withoutACatalogTheProgramRunsInEnglish()
{
    QTemporaryDir empty;
    // ignoreMessage also fails the test if the matching warning is never emitted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("qtbase_fa.qm.*English"));
    // With no catalog the install reports false and the Ok button keeps Qt's English text.
    QVERIFY(!ui::installQtTranslations(*qApp, {empty.path()}));
    QCOMPARE(okText(), QStringLiteral("OK"));

    // A file of that name that is no catalog: the same.
    QFile damaged(empty.filePath(QStringLiteral("qtbase_fa.qm")));
    // A file with the right name but junk content has to fail in the same way, with its own
    // warning.
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a catalog");
    damaged.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read.*English"));
    QVERIFY(!ui::installQtTranslations(*qApp, {empty.path()}));
    QCOMPARE(okText(), QStringLiteral("OK"));
}

void QtTranslationsTest::standardTextsArePersian_data()
{
    QTest::addColumn<bool>("deployed");
    QTest::newRow("Qt's own folder") << false;
    QTest::newRow("beside the program, as windeployqt leaves it") << true;
}

void QtTranslationsTest::standardTextsArePersian()
{
    QFETCH(bool, deployed);
    // Fails with this message when the system's Persian Qt catalog is not installed.
    QVERIFY2(QFile::exists(kQtCatalog), "qt6-translations-l10n is not installed");
    QTemporaryDir dir;
    QStringList folders = ui::qtTranslationFolders();
    // The deployed case copies the catalog, renamed qt_fa.qm, into a translations subfolder of a
    // temporary folder, and searches only that folder and its subfolder.
    if (deployed) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("translations")));
        QVERIFY(QFile::copy(kQtCatalog, dir.filePath(QStringLiteral("translations/qt_fa.qm"))));
        folders = {dir.path(), dir.filePath(QStringLiteral("translations"))};
    }
    QVERIFY(ui::installQtTranslations(*qApp, folders));
    // A second install has to succeed without adding a translator, so exactly one direct child
    // stays.
    QVERIFY(ui::installQtTranslations(*qApp, folders)); // once only
    QCOMPARE(qApp->findChildren<QTranslator *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

    // Checks three places Qt translates: a message box button, two entries of the line edit menu
    // with their mnemonics, and a file dialog context translated directly.
    QCOMPARE(okText(), QStringLiteral("تأیید"));
    const QStringList menu = contextMenuTexts();
    // On failure, the message lists the menu texts that were found.
    QVERIFY2(menu.contains(QStringLiteral("&کپی")) && menu.contains(QStringLiteral("&چسباندن")),
             qPrintable(menu.join(u' ')));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("جستجو در:"));
}

QTEST_MAIN(QtTranslationsTest)
#include "tst_qttranslations.moc"
