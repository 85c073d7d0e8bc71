/*
 * Tests how the unit table's single row of four texts is written and read back by saveAccount and
 * readAccount, with a PasswordProtection that keeps the password out of the database. Each test
 * gets a fresh TempDatabase and a key-file protection whose key path comes from that database's
 * file helper (init), so no test sees another's row. The tests cover empty and unusual values
 * coming back exactly, one row after repeated saves, and legacy plain passwords being protected on
 * the next save. They also cover values that cannot be opened reading as an empty password flagged
 * passwordUnreadable, a failed protection leaving the old row, and the DPAPI and unattended-timer
 * paths.
 */
#include "account/Account.h"
#include "common/AppError.h"
#include "store/Sql.h"
#include "support/Rows.h"
#include "support/TempDatabase.h"

#include <QtTest>

using account::Account;
using account::PasswordProtection;

class AccountTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noRowReadsFourEmptyTexts();
    void emptyValuesAreStoredAsEmptyTexts();
    void savingTwiceLeavesOneRow();
    void valuesRoundTripExactly_data();
    void valuesRoundTripExactly();
    void plainLegacyPasswordIsReadThenProtected();
    void databaseNeverHoldsThePassword();
    void lostOrForeignKeyReadsAsEmpty();
    void keyFileIsPrivateAndNoncesFresh();
    void protectionFailureStoresNothing();
    void windowsKeepsTheKeyWithDpapi();
    void passwordForATimer();

private:
    QSqlDatabase db() const { return m_db->connection(); }
    std::unique_ptr<testsupport::TempDatabase> m_db;
    std::unique_ptr<PasswordProtection> m_protection;
};

void AccountTest::init()
{
    // A new database for every test function, so a row saved by one test never reaches the next.
    m_db = std::make_unique<testsupport::TempDatabase>();
    // The key-file backend is chosen explicitly, so these tests behave the same on every platform,
    // whatever the automatic choice would be.
    m_protection = std::make_unique<PasswordProtection>(PasswordProtection::Backend::KeyFile,
                                                        m_db->file("keys/account.key"));
}

void AccountTest::cleanup()
{
    // Only the database is released here; m_protection is replaced by the next init.
    m_db.reset();
}

void AccountTest::noRowReadsFourEmptyTexts()
{
    // With no row in the table, readAccount gives a default Account rather than throwing.
    QCOMPARE(account::readAccount(db(), *m_protection), Account{});
}

void AccountTest::emptyValuesAreStoredAsEmptyTexts()
{
    account::saveAccount(db(), Account{"", "", "", ""}, *m_protection);
    // typeof shows that empty values are stored as text, not NULL, and column 4 shows an empty
    // password is stored as an empty text with no protection prefix.
    QSqlQuery q = store::exec(db(), "SELECT typeof(UserName), typeof(Password), "
                                    "typeof(Schoolname), typeof(Modirname), Password FROM unit");
    QVERIFY(q.next());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(q.value(i).toString(), "text");
    QCOMPARE(q.value(4).toString(), "");
    QVERIFY(!q.next());
    QCOMPARE(account::readAccount(db(), *m_protection), Account{});
}

void AccountTest::savingTwiceLeavesOneRow()
{
    account::saveAccount(db(), {"a", "p1", "s", "m"}, *m_protection);
    // The second save replaces the first row instead of adding one, as the count below checks.
    account::saveAccount(db(), {"b", "p2", "t", "n"}, *m_protection);
    QSqlQuery q = store::exec(db(), "SELECT count(*) FROM unit");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(account::readAccount(db(), *m_protection), (Account{"b", "p2", "t", "n"}));
}

void AccountTest::valuesRoundTripExactly_data()
{
    QTest::addColumn<Account>("account");
    // Apostrophes, outer blanks, Persian letters and SQL-like text: values must be bound, not
    // trimmed or spliced into SQL, to come back equal.
    QTest::newRow("apostrophe") << Account{"user", "pa'ss", QStringLiteral("دبیرستان O'Hara"), "m"};
    QTest::newRow("outer blanks") << Account{"  user ", " secret  ", " مدرسه ", "مدیر "};
    QTest::newRow("Persian password") << Account{"u", QStringLiteral("رمز۱۲۳"), "s", "m"};
    QTest::newRow("quotes and percent") << Account{"\"u\"", "%_;--", "a''b", "'"};
}

void AccountTest::valuesRoundTripExactly()
{
    QFETCH(Account, account);
    account::saveAccount(db(), account, *m_protection);
    QCOMPARE(account::readAccount(db(), *m_protection), account);
}

void AccountTest::plainLegacyPasswordIsReadThenProtected()
{
    // A plain password written as it was stored before protection existed; readAccount must give
    // it back unchanged.
    store::exec(db(), "INSERT INTO unit VALUES ('u', 'old-plain', 's', 'm')");
    Account account = account::readAccount(db(), *m_protection);
    QCOMPARE(account.password, "old-plain");
    account::saveAccount(db(), account, *m_protection);
    QSqlQuery q = store::exec(db(), "SELECT Password FROM unit");
    QVERIFY(q.next());
    // Saving again stores it with the key-file prefix, and it still reads back as the same plain
    // text.
    QVERIFY(q.value(0).toString().startsWith("VZPW1:keyfile:"));
    QCOMPARE(account::readAccount(db(), *m_protection).password, "old-plain");
}

void AccountTest::databaseNeverHoldsThePassword()
{
    const QString password = QStringLiteral("Zq9-secret-رمز");
    account::saveAccount(db(), {"u", password, "s", "m"}, *m_protection);
    account::saveAccount(db(), {"u", password, "s", "m"}, *m_protection);
    // Closed first, so that every write is in the file before its bytes are searched.
    m_db->close(); // everything is in the file
    QFile file(m_db->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The password must appear in neither its UTF-8 form nor its UTF-16 form, which is what the
    // next check builds.
    QVERIFY(!bytes.contains(password.toUtf8()));
    QVERIFY(!bytes.contains(QByteArray::fromRawData(
        reinterpret_cast<const char *>(password.utf16()), password.size() * 2)));
    QVERIFY(!bytes.contains("Zq9-secret"));
    QVERIFY(bytes.contains("VZPW1:keyfile:"));
}

void AccountTest::lostOrForeignKeyReadsAsEmpty()
{
    account::saveAccount(db(), {"u", "secret", "s", "m"}, *m_protection);
    // another user's key: the value cannot be opened
    PasswordProtection other(PasswordProtection::Backend::KeyFile, m_db->file("other.key"));
    // protect creates this protection's own key file, so the read below fails on a wrong key
    // rather than on a missing one.
    other.protect("x"); // makes that user's key
    // The other three texts still read; only the password comes back empty, with the fifth member,
    // passwordUnreadable, set.
    QCOMPARE(account::readAccount(db(), other), (Account{"u", "", "s", "m", true}));
    // the key gone
    QVERIFY(QFile::remove(m_protection->keyFilePath()));
    QCOMPARE(account::readAccount(db(), *m_protection), (Account{"u", "", "s", "m", true}));
    // a damaged stored value
    store::exec(db(), "UPDATE unit SET Password = 'VZPW1:keyfile:AAAA'");
    QCOMPARE(account::readAccount(db(), *m_protection).password, "");
    QVERIFY(account::readAccount(db(), *m_protection).passwordUnreadable);
    // an empty or a plain password is no failure
    for (const char *stored : {"", "plain"}) {
        store::exec(db(), "UPDATE unit SET Password = ?", {QString::fromLatin1(stored)});
        QVERIFY(!account::readAccount(db(), *m_protection).passwordUnreadable);
    }
}

void AccountTest::keyFileIsPrivateAndNoncesFresh()
{
    const QString a = m_protection->protect("same");
    const QString b = m_protection->protect("same");
    // The same text protected twice gives different stored values, yet both open to it.
    QVERIFY(a != b);
    QCOMPARE(m_protection->unprotect(a), "same");
    QCOMPARE(m_protection->unprotect(b), "same");
#ifndef Q_OS_WIN
    // rw for the owner, nothing for group or others (0600); on Windows the
    // file is kept private by the user's profile folder's access list
    QCOMPARE(QFile::permissions(m_protection->keyFilePath()),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
#endif
    // The key file holds exactly 32 bytes.
    QCOMPARE(QFileInfo(m_protection->keyFilePath()).size(), 32);
}

void AccountTest::protectionFailureStoresNothing()
{
    account::saveAccount(db(), {"old", "p", "s", "m"}, *m_protection);
    // An empty file named blocker, so the folder the broken protection needs for its key cannot be
    // created.
    QFile blocker(m_db->file("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // the key's folder cannot be made: a file stands in its place
    PasswordProtection broken(PasswordProtection::Backend::KeyFile,
                              m_db->file("blocker/account.key"));
    // saveAccount throws before touching the table, so the row saved earlier reads back unchanged.
    QVERIFY_THROWS_EXCEPTION(AppError, account::saveAccount(db(), {"new", "q", "t", "n"}, broken));
    QCOMPARE(account::readAccount(db(), *m_protection), (Account{"old", "p", "s", "m"}));
}

// The Windows program protects the password with DPAPI (the key stays with
// the Windows account): saved through the automatic choice it is marked
// dpapi, is not in the file, and reads back; another user's value does not.
void AccountTest::windowsKeepsTheKeyWithDpapi()
{
#ifndef Q_OS_WIN
    QSKIP("DPAPI is Windows'");
#else
    const PasswordProtection automatic;
    const QString password = QStringLiteral("Zq9-secret-رمز");
    account::saveAccount(db(), {"u", password, "s", "m"}, automatic);
    QSqlQuery q = store::exec(db(), QStringLiteral("SELECT Password FROM unit"));
    QVERIFY(q.next());
    const QString stored = q.value(0).toString();
    QVERIFY2(stored.startsWith(QStringLiteral("VZPW1:dpapi:")), qPrintable(stored));
    QVERIFY(!stored.contains(QStringLiteral("secret")));
    QCOMPARE(account::readAccount(db(), automatic), (Account{"u", password, "s", "m"}));
    QVERIFY(automatic.protect(password) != stored); // DPAPI salts each value
    // bytes that DPAPI did not make for this user cannot be opened
    store::exec(db(), "UPDATE unit SET Password = 'VZPW1:dpapi:AAAAAAAA'");
    QVERIFY(account::readAccount(db(), automatic).passwordUnreadable);
#endif
}

// A program started by a timer reads the password only when its key is not
// the desktop's: a key-file password is left as it is; one kept with the
// Secret Service that cannot be opened here is said, and nothing changes.
void AccountTest::passwordForATimer()
{
    const PasswordProtection elsewhere(PasswordProtection::Backend::KeyFile,
                                       m_db->file(QStringLiteral("other.key")));
    account::saveAccount(db(), {"u", "secret", "s", "m"}, *m_protection);
    // A key-file password is not tied to the desktop, so keepPasswordReadableUnattended reports no
    // change and the password still reads with the same key.
    QVERIFY(!account::passwordNeedsDesktop(db()));
    QVERIFY(!account::keepPasswordReadableUnattended(db(), *m_protection, elsewhere));
    QCOMPARE(account::readAccount(db(), *m_protection).password, QStringLiteral("secret"));
    // readAccountNames gives the user name but leaves the password empty.
    QCOMPARE(account::readAccountNames(db()).userName, QStringLiteral("u"));
    QVERIFY(account::readAccountNames(db()).password.isEmpty());

    // Only the secret prefix matters here: backendOf maps it to the Secret Service.
    const QString keyring =
        QStringLiteral("VZPW1:secret:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    store::exec(db(), QStringLiteral("UPDATE unit SET Password = ?"), {keyring});
    QVERIFY(account::passwordNeedsDesktop(db()));
    QCOMPARE(PasswordProtection::backendOf(keyring), PasswordProtection::Backend::SecretService);
    // The value cannot be opened here, so the call throws, and the row below still holds the very
    // same text.
    QVERIFY_THROWS_EXCEPTION(AppError, account::keepPasswordReadableUnattended(
                                           db(), PasswordProtection(), elsewhere));
    QCOMPARE(testsupport::rowTexts(db(), QStringLiteral("SELECT Password FROM unit")),
             QStringList{keyring});
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(AccountTest)
#include "tst_account.moc"
