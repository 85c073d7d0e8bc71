// The send queue as its grid lists it: how many queued messages go to each
// row's number, the same mobile number however the rows write it.
#include "QueueFixture.h"

#include "send/Queue.h"
#include "support/TempDatabase.h"

#include <QSqlRecord>
#include <QtTest>

class QueueTest : public QObject
{
    Q_OBJECT

private slots:
    void messagesToTheSameNumberAreCounted();
};

void QueueTest::messagesToTheSameNumberAreCounted()
{
    testsupport::TempDatabase database(QStringLiteral("queue"));
    const QSqlDatabase db = database.connection();
    // Number by the row's code; the count each row should show.
    const QList<std::pair<QVariant, QVariant>> rows = {
        {QStringLiteral("09121111111"), 3},
        {QStringLiteral("989121111111"), 3},
        {QStringLiteral("+98 912 111 1111"), 3},
        {QStringLiteral("09122222222"), 1},
        {QStringLiteral("02188776655"), 2},
        {QStringLiteral("02188776655"), 2},
        {QStringLiteral("021 8877 6655"), 1},
        {QStringLiteral(" "), QVariant()},
        {QVariant(), QVariant()},
    };
    for (int n = 0; n < rows.size(); ++n)
        sendtest::insertRow(db, sendtest::queueRow(n, {{"SmsRecivier", rows[n].first}}));

    QSqlQuery q = store::exec(db, sending::kShowSql);
    const int code = q.record().indexOf(QStringLiteral("studentcode"));
    const int same = q.record().indexOf(QStringLiteral("samenumber"));
    int listed = 0;
    while (q.next()) {
        const int n = q.value(code).toInt() - 1000;
        const QVariant count =
            q.value(same).isNull() ? QVariant() : QVariant(q.value(same).toInt());
        QCOMPARE(count, rows.at(n).second);
        ++listed;
    }
    QCOMPARE(listed, rows.size());
}

QTEST_GUILESS_MAIN(QueueTest)
#include "tst_queue.moc"
