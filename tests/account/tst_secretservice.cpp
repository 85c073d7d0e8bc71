// Runs inside scripts/with-keyring: a private session bus with GNOME Keyring.
#include "account/PasswordProtection.h"

#include <QTemporaryDir>
#include <QtTest>

using account::PasswordProtection;

class SecretServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void keyLivesInTheSecretService();
    void withoutASessionBusTheKeyFileServes();
};

void SecretServiceTest::keyLivesInTheSecretService()
{
    // The session bus address comes from the with-keyring wrapper; without it the Automatic
    // backend below would not reach the service, and the prefix check would fail.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run under with-keyring");
    QTemporaryDir dir;
    const QString keyFile = dir.filePath("account.key");
    PasswordProtection automatic(PasswordProtection::Backend::Automatic, keyFile);
    const QString stored = automatic.protect(QStringLiteral("رمز-secret"));
    // With the service answering, Automatic stores through it, and the value carries the secret
    // tag.
    QVERIFY2(stored.startsWith("VZPW1:secret:"), qPrintable(stored));
    QVERIFY(!QFile::exists(keyFile)); // no key file when the service answers
    // a later run finds the same key in the service
    PasswordProtection later(PasswordProtection::Backend::SecretService, keyFile);
    // A second object built from scratch reads the value back, so the key is fetched from the
    // service rather than held by the first object.
    QCOMPARE(later.unprotect(stored), QStringLiteral("رمز-secret"));
    // The same text protected twice must give different results.
    QVERIFY(later.protect("x") != later.protect("x"));
}

void SecretServiceTest::withoutASessionBusTheKeyFileServes()
{
    QTemporaryDir dir;
    PasswordProtection inService(PasswordProtection::Backend::SecretService,
                                 dir.filePath("unused.key"));
    // Protected while the bus is still reachable, for reading back later.
    const QString fromService = inService.protect("pw");

    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The address is saved and removed, so this Automatic object cannot reach the service and must
    // fall back to the key file.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    PasswordProtection automatic(PasswordProtection::Backend::Automatic,
                                 dir.filePath("account.key"));
    const QString stored = automatic.protect("pw");
    // the service's key cannot be reached: its value reads as empty
    const QString unreachable = automatic.unprotect(fromService);
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);

    QVERIFY(stored.startsWith("VZPW1:keyfile:"));
    QVERIFY(QFile::exists(dir.filePath("account.key")));
    QCOMPARE(automatic.unprotect(stored), "pw");
    QCOMPARE(unreachable, "");
    // The same Automatic object, made without a bus, reaches the service's key once the address is
    // back.
    QCOMPARE(automatic.unprotect(fromService), "pw");
}

QTEST_GUILESS_MAIN(SecretServiceTest)
#include "tst_secretservice.moc"
