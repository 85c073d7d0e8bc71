/*
 * Reads and writes the single `unit` row that holds the account, opening or protecting its
 * password through PasswordProtection. Reads take only the first row. Saving deletes the whole
 * table and inserts one row inside a transaction. passwordNeedsDesktop,
 * keepPasswordReadableUnattended and passwordKept each read the stored password text and classify
 * it by the backend it names; keepPasswordReadableUnattended then protects it again with the
 * `unattended` protection. The last two functions turn that state into text for the settings
 * dialog.
 */
#include "account/Account.h"

#include "common/AppError.h"
#include "store/Sql.h"

#include <QDir>
#include <optional>

namespace account {

namespace {
// Empty text, never NULL, for an empty value.
QString text(const QString &value)
{
    // Keeps the insert in storeAccount from ever getting a null QString for an empty field.
    return value.isNull() ? QStringLiteral("") : value;
}
} // namespace

Account readAccount(const QSqlDatabase &db, const PasswordProtection &protection)
{
    QSqlQuery temp1 =
        store::exec(db, QStringLiteral("SELECT UserName,Password,Schoolname,Modirname FROM unit"));
    Account account;
    if (temp1.next()) {
        account.userName = temp1.value(0).toString();
        // reveal returns plain text unchanged, so passwordUnreadable is set only for a protected
        // text that cannot be opened here.
        const std::optional<QString> password = protection.reveal(temp1.value(1).toString());
        account.password = password.value_or(QString());
        account.passwordUnreadable = !password;
        account.schoolName = temp1.value(2).toString();
        account.principalName = temp1.value(3).toString();
    }
    return account;
}

Account readAccountNames(const QSqlDatabase &db)
{
    QSqlQuery temp1 =
        store::exec(db, QStringLiteral("SELECT UserName,Schoolname,Modirname FROM unit"));
    Account account;
    if (temp1.next()) {
        account.userName = temp1.value(0).toString();
        account.schoolName = temp1.value(1).toString();
        account.principalName = temp1.value(2).toString();
    }
    return account;
}

namespace {
// An empty optional means the table has no row; each caller turns that into empty text.
std::optional<QString> storedPassword(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(db, QStringLiteral("SELECT Password FROM unit"));
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}
} // namespace

bool passwordNeedsDesktop(const QSqlDatabase &db)
{
    // Only a stored text tagged with the Secret Service backend gives true; no row, plain text or
    // the other backends give false.
    return PasswordProtection::backendOf(storedPassword(db).value_or(QString())) ==
           PasswordProtection::Backend::SecretService;
}

bool keepPasswordReadableUnattended(const QSqlDatabase &db, const PasswordProtection &here,
                                    const PasswordProtection &unattended)
{
    if (!passwordNeedsDesktop(db))
        return false;
    // The password is opened with `here` before anything is written, so a failure throws with the
    // row untouched.
    const std::optional<QString> password = here.reveal(storedPassword(db).value_or(QString()));
    if (!password)
        throw AppError(QStringLiteral(
            "رمز حساب پیامک که در سرویس نگهداری رمزهای میز کار است، این جا خوانده نشد؛ چیزی "
            "تغییر نکرد.\nدر «تنظیمات پیام کوتاه» رمز را دوباره وارد و ذخیره کنید."));
    const QString stored = unattended.protect(*password);
    // Only the first row is read; the table holds one.
    store::exec(db, QStringLiteral("UPDATE unit SET Password = ?"), {stored});
    // True only after the new protected text has been stored.
    return true;
}

void saveAccount(const QSqlDatabase &db, const Account &account,
                 const PasswordProtection &protection)
{
    storeAccount(db, account, protection.protect(account.password));
}

void storeAccount(const QSqlDatabase &db, const Account &account, const QString &password)
{
    store::Transaction transaction(db);
    // `where 1=1` removes every row, so saving never leaves more than the one inserted row.
    store::exec(db, QStringLiteral(" delete from unit where 1=1"));
    store::exec(db,
                QStringLiteral(" insert into unit(UserName,Password,Schoolname,Modirname) "
                               "values(?,?,?,?)"),
                {text(account.userName), text(password), text(account.schoolName),
                 text(account.principalName)});
    transaction.commit();
}

PasswordProtection::Kept passwordKept(const QSqlDatabase &db)
{
    return PasswordProtection::keptWith(storedPassword(db).value_or(QString()));
}

QString shownPath(const QString &path)
{
    // U+2066 opens a left-to-right isolate and U+2069 closes it. For example,
    // "/home/a/account.key" stays in order, with its leading slash first, inside right-to-left
    // text.
    return QChar(0x2066) + QDir::toNativeSeparators(path) + QChar(0x2069);
}

QString keptText(PasswordProtection::Kept kept, const QString &keyFilePath)
{
    using Kept = PasswordProtection::Kept;
    // Kept::Unknown, and any value not listed here, falls through to the sentence after the
    // switch.
    switch (kept) {
    case Kept::Nothing:
        return QStringLiteral("رمز عبور: ذخیره نشده است.");
    case Kept::Plain:
        return QStringLiteral("رمز عبور: خوانا، از نسخه پیشین برنامه؛ با ذخیره بعدی قفل می شود.");
    case Kept::Dpapi:
        return QStringLiteral("رمز عبور: قفل شده با حفاظت ویندوز برای همین کاربر.");
    case Kept::SecretService:
        return QStringLiteral("رمز عبور: قفل شده؛ کلید آن در سرویس نگهداری رمزهای میزکار است.");
    case Kept::KeyFile:
        return QStringLiteral("رمز عبور: قفل شده؛ کلید آن در پرونده %1 در پوشه کاربر است.")
            .arg(shownPath(keyFilePath));
    case Kept::Unknown:
        break;
    }
    return QStringLiteral("رمز عبور: قفل شده به روشی که این نسخه برنامه نمی شناسد.");
}

} // namespace account
