#include "common/AppError.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

// This program carries a copy of SQLite of its own (the static library,
// linked whole and kept to itself), while Qt's driver loads the shared one:
// the same version and source, two libraries. Working on the driver's
// handle with the wrong one would corrupt the connection, so opening the
// database must refuse, say so, and leave the file unwritten.
class SqliteCopyTest : public QObject
{
    Q_OBJECT

private slots:
    void aSecondCopyOfTheLibraryIsRefused();
};

void SqliteCopyTest::aSecondCopyOfTheLibraryIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    store::Database database(QStringLiteral("copy"));
    QString message;
    try {
        database.open(dir.path());
    } catch (const AppError &e) {
        message = e.message();
    }
    // The versions agree: only the library in memory tells them apart.
    QVERIFY2(message.contains(QStringLiteral("همان کتابخانه ای نیست")), qPrintable(message));
    QVERIFY2(message.contains(QString::fromLatin1(sqlite3_libversion())), qPrintable(message));
    QVERIFY(!database.isOpen());
    // Nothing was written: no schema, no log.
    const QString file = QDir(dir.path()).filePath(QLatin1String(store::Database::kFileName));
    QVERIFY(!QFile::exists(file) || QFileInfo(file).size() == 0);
    QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
}

QTEST_GUILESS_MAIN(SqliteCopyTest)
#include "tst_sqlitecopy.moc"
