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

    // Sets the file to `folder`/varzilsms.db, opens it and brings its schema
    // to the current version (store/Schema.h). Throws AppError naming the
    // file when it cannot be opened, is no database or was made by a newer
    // version of the program (the connection is then closed and the file
    // left as it is), or when a step of the schema fails (the file stays at
    // the version before that step, the connection open).
    void open(const QString &folder);

    QSqlDatabase connection() const;
    QString filePath() const { return m_filePath; }
    bool isOpen() const;

private:
    QString m_name;
    QString m_filePath;
};

} // namespace store
