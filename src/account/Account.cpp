#include "account/Account.h"

#include "store/Sql.h"

namespace account {

namespace {
// Empty text, never NULL, for an empty value.
QString text(const QString &value)
{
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
        const std::optional<QString> password = protection.reveal(temp1.value(1).toString());
        account.password = password.value_or(QString());
        account.passwordUnreadable = !password;
        account.schoolName = temp1.value(2).toString();
        account.principalName = temp1.value(3).toString();
    }
    return account;
}

void saveAccount(const QSqlDatabase &db, const Account &account,
                 const PasswordProtection &protection)
{
    const QString password = protection.protect(account.password);
    store::Transaction transaction(db);
    store::exec(db, QStringLiteral(" delete from unit where 1=1"));
    store::exec(db,
                QStringLiteral(" insert into unit(UserName,Password,Schoolname,Modirname) "
                               "values(?,?,?,?)"),
                {text(account.userName), text(password), text(account.schoolName),
                 text(account.principalName)});
    transaction.commit();
}

} // namespace account
