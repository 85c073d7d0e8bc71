/*
 * Makes and opens the program's database with message::sqlFunctions in the temporary folder; after
 * close(), connection() gives an invalid handle.
 */
#include "support/TempDatabase.h"

#include "message/SqlFunctions.h"

namespace testsupport {

TempDatabase::TempDatabase(const QString &connectionName)
{
    m_database.emplace(connectionName, message::sqlFunctions());
    m_database->open(m_folder.path());
}

QSqlDatabase TempDatabase::connection() const
{
    return m_database ? m_database->connection() : QSqlDatabase();
}

} // namespace testsupport
