// Any answer of the template download, however malformed, ends in stored
// rows or in an AppError: never a crash, a hang or a leak. The first byte of
// an input picks the answer's Content-Type, so every decoding rule is reached;
// the rest is the answer body, decoded and parsed into an in-memory SmsPatern.
#include "common/AppError.h"
#include "relay/AnswerDecoding.h"
#include "relay/TemplateParser.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
QSqlDatabase *db = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QSqlDatabase connection =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
    connection.setDatabaseName(QStringLiteral(":memory:"));
    if (!connection.open() ||
        !QSqlQuery(connection)
             .exec(QStringLiteral(
                 "CREATE TABLE SmsPatern (sort varchar(2) NULL, paterncode varchar(15) NULL, "
                 "paternmatn varchar(246) NULL, panelcode varchar(21) NULL)")))
        std::abort();
    db = new QSqlDatabase(connection);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const types[] = {"text/html",
                                        "text/html; charset=windows-1256",
                                        "application/xhtml+xml; charset=utf-8",
                                        "application/xml",
                                        "text/plain; charset=UTF-8",
                                        "text/plain"};
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QString page = relay::decodeAnswer(body, types[data[0] % std::size(types)]);
    try {
        relay::ParserHTMLSMS(page, *db);
    } catch (const AppError &) {
    }
    return 0;
}
