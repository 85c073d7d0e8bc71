#pragma once

#include <QSqlDatabase>
#include <QString>

namespace store {

// The program's one connection to its SQLite file. The file is created when
// missing, opened for reading and writing, and holds text as Unicode.
class Database
{
public:
    static constexpr const char *kFileName = "varzilsms.db";

    explicit Database(const QString &connectionName = QStringLiteral("Connection"));
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Sets the file to `folder`/varzilsms.db, opens it and runs the schema
    // script. Throws AppError with the database's message and the file's
    // place when the file cannot be opened or a statement of the script
    // fails; the tables created before the failing statement stay.
    void open(const QString &folder);

    QSqlDatabase connection() const;
    QString filePath() const { return m_filePath; }
    bool isOpen() const;

private:
    QString m_name;
    QString m_filePath;
};

} // namespace store
