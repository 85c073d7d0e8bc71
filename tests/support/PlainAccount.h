#pragma once

#include "store/Sql.h"

#include <QSqlDatabase>
#include <QString>

namespace testsupport {

// Replaces the account row (unit) with `user` and `password` as they are,
// the school «دبیرستان نمونه»: a password without the protection marker is
// read as it is, one with it is opened by the dialog's protection.
inline void setPlainAccount(const QSqlDatabase &db, const QString &user, const QString &password)
{
    store::exec(db, QStringLiteral("delete from unit"));
    store::exec(db,
                QStringLiteral("insert into unit(UserName,Password,Schoolname,Modirname) "
                               "values(?,?,?,?)"),
                {user, password, QStringLiteral("دبیرستان نمونه"), QStringLiteral("مدیر")});
}

} // namespace testsupport
