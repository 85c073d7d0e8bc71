#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>

#include <optional>

namespace store {

// A function the connection's SQL calls by name with one value: the value
// as text (NULL stays NULL without a call), text or NULL (nothing) out. It
// gives the same result for the same value every time, so the database may
// call it as seldom as it likes. The rule stays in C++, in one place; SQL
// only calls it. Nothing stored in the file (an index, a view, a trigger)
// may use it: another program opening the file does not have it.
struct TextFunction
{
    const char *name;
    std::optional<QString> (*function)(QStringView value);
    // Optional: whether `function` would give a text value back unchanged,
    // told from its UTF-8 bytes as the file holds them. Such a value is
    // returned as it is, with no conversion and no copy of ours: a function
    // that leaves most texts alone (a fold) costs a scan of their bytes.
    bool (*keepsUtf8)(const char *utf8, qsizetype bytes) = nullptr;
};

// The program's one connection to its SQLite file. The file is created when
// missing, opened for reading and writing, and holds text as Unicode.
class Database
{
public:
    static constexpr const char *kFileName = "varzilsms.db";

    // `functions` are registered on the connection every time it opens.
    explicit Database(const QString &connectionName = QStringLiteral("Connection"),
                      QList<TextFunction> functions = {});
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Sets the file to `folder`/varzilsms.db, opens it and brings its schema
    // to the current version (store/Schema.h). Throws AppError naming the
    // file when it cannot be opened, is no database or was made by a newer
    // version of the program (the connection is then closed and the file
    // left as it is), or when a step of the schema fails (the file stays at
    // the version before that step, the connection open), or when a
    // function cannot be registered or the SQLite library the program is
    // linked with is not the one Qt's driver runs (store/Sqlite.h; the
    // connection is closed).
    void open(const QString &folder);

    // Closes the connection: the write-ahead log is checkpointed into the
    // file and its files removed (the last connection to it). Statements
    // still prepared on it are finalized. Nothing when it is not open.
    void close();

    QSqlDatabase connection() const;
    QString filePath() const { return m_filePath; }
    bool isOpen() const;

private:
    QString m_name;
    QString m_filePath;
    QList<TextFunction> m_functions;
};

} // namespace store
