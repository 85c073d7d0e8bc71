// Libraries loaded when first needed: a library or a function that is not
// there is an error naming it.
#include "common/AppError.h"
#include "common/LateLibrary.h"

#include <QtTest>

class LateLibraryTest : public QObject
{
    Q_OBJECT

private slots:
    void resolvesAFunction();
    void missingLibraryOrFunctionIsAnError_data();
    void missingLibraryOrFunctionIsAnError();
};

void LateLibraryTest::resolvesAFunction()
{
    // Relies on zlib being installed under this name; resolve fills the pointer it is given with
    // the address of the named function.
    common::LateLibrary zlib(QStringLiteral("libz.so.1"));
    const char *(*version)() = nullptr;
    zlib.resolve(version, "zlibVersion");
    QVERIFY(version);
    // Calling the resolved pointer shows it reaches the real zlibVersion, whose text starts with
    // the major version.
    QVERIFY(QByteArray(version()).startsWith("1."));
}

void LateLibraryTest::missingLibraryOrFunctionIsAnError_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("named");
    // One row has a library that cannot be found and one has a real library without the function,
    // so the error must name whichever of the two is missing.
    QTest::newRow("no such library")
        << "libvarzil-none.so.7" << QByteArray("f") << "libvarzil-none.so.7";
    QTest::newRow("no such function") << "libz.so.1" << QByteArray("varzil_none") << "varzil_none";
}

void LateLibraryTest::missingLibraryOrFunctionIsAnError()
{
    QFETCH(QString, library);
    QFETCH(QByteArray, function);
    QFETCH(QString, named);
    // Either the constructor or resolve may throw, so QFAIL runs only when neither does.
    try {
        common::LateLibrary loaded(library);
        void (*f)() = nullptr;
        loaded.resolve(f, function.constData());
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(named), qPrintable(e.message()));
        // Both rows share one fixed Persian phrase in the message.
        QVERIFY2(e.message().contains(QStringLiteral("بارگذاری نشد")), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(LateLibraryTest)
#include "tst_latelibrary.moc"
