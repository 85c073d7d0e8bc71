#include "compose/Generation.h"

#include "common/Trim.h"
#include "compose/Ruzyab.h"
#include "message/OptOut.h"
#include "message/SqlFunctions.h"
#include "store/Sql.h"

#include <QSqlQuery>

#include <vector>

namespace compose {

namespace {

// A text to bind: never a null QString, which the driver would store as NULL.
QString bindable(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// One item of the selection: SQL of our own, or a value (bound when the
// statement runs, a literal in the text shown).
struct Item
{
    QString sql;
    QString value;
    bool bound;
};

Item fixed(const QString &sql)
{
    return {sql, QString(), false};
}

Item value(const QString &text)
{
    return {QString(), bindable(text), true};
}

// The condition on a recipient row that this message is waiting for it
// already, with its two values (the template's code and the day).
struct WaitingCondition
{
    QString sql;
    QStringList values;
};

WaitingCondition waiting(store::RosterKind audience, const Template &chosen, const QString &today)
{
    const store::RosterTable &r = store::rosterTable(audience);
    // The waiting pairs are read once into a list the rows are looked up in
    // (a correlated subquery would read the queue once a recipient). quote()
    // compares as IS does for values copied as stored: NULL matches NULL,
    // the integer 12 does not match the text '12'. A mobile number is the
    // same number however it is written (its canonical form has no quotes,
    // so it never meets a quoted text).
    const auto number = [](const QString &column) {
        return message::numberKeySql(column, QStringLiteral("quote(%1)").arg(column));
    };
    return {QStringLiteral("(quote(%1), %2) in (select quote(q.studentcode), %3 from smstmp q "
                           "where q.paterncode is ? and q.tarikh is ?)")
                .arg(r.codeColumn, number(r.numberColumn),
                     number(QStringLiteral("q.") +
                            message::queueColumn(&message::QueuedMessage::number))),
            {bindable(chosen.code), bindable(today)}};
}

} // namespace

int queuedCount(const QSqlDatabase &db)
{
    QSqlQuery q = store::exec(db, QStringLiteral("select count(*) from smstmp"));
    return q.next() ? q.value(0).toInt() : 0;
}

int waitingDuplicates(const QSqlDatabase &db, store::RosterKind audience, const Template &chosen,
                      const QString &today)
{
    const WaitingCondition w = waiting(audience, chosen, today);
    QSqlQuery q = store::exec(db,
                              QStringLiteral("select count(*) from %1 where sel = 1 and ")
                                      .arg(store::rosterTable(audience).table) +
                                  w.sql,
                              {w.values.at(0), w.values.at(1)});
    return q.next() ? q.value(0).toInt() : 0;
}

int optedOutMarked(const QSqlDatabase &db, store::RosterKind audience)
{
    const store::RosterTable &r = store::rosterTable(audience);
    QSqlQuery q = store::exec(db, QStringLiteral("select count(*) from %1 where sel = 1 and %2")
                                      .arg(r.table, message::optedOutSql(r.numberColumn)));
    return q.next() ? q.value(0).toInt() : 0;
}

QString readSchoolname(const QSqlDatabase &db)
{
    QSqlQuery temp1 = store::exec(db, QStringLiteral("SELECT Schoolname FROM unit"));
    return temp1.next() ? bindable(temp1.value(0).toString()) : QStringLiteral("");
}

VariableValues variableValues(const QStringList &flags, const BoxValues &boxes,
                              const QString &schoolname)
{
    using namespace message;
    VariableValues v;
    v.values.reserve(FlagCount);
    for (const Variable &variable : kVariables) {
        const Flag flag = variable.flag;
        if (!flagSet(flags, flag)) {
            v.values << kNotUsed;
            continue;
        }
        switch (flag) {
        case StunameFlag:
            v.nameUsed = true;
            v.values << QStringLiteral("");
            break;
        case SchoolFlag:
            v.values << bindable(schoolname);
            break;
        case DayFlag:
            v.values << bindable(common::trimControls(ruzyab(boxes[DateFlag])));
            break;
        default:
            v.values << bindable(common::trimControls(boxes[flag]));
        }
    }
    return v;
}

int generateMessages(const QSqlDatabase &db, store::RosterKind audience, const Template &chosen,
                     const QStringList &flags, const BoxValues &values, const QString &today,
                     const StatementShown &shown, Duplicates duplicates)
{
    const QString schoolname = readSchoolname(db);

    // The eleven variables in flag order; the day before the date.
    const VariableValues v = variableValues(flags, values, schoolname);
    const store::RosterTable &r = store::rosterTable(audience);
    std::vector<Item> variables;
    variables.push_back(v.nameUsed ? fixed(r.nameSql()) : value(v.values.at(message::StunameFlag)));
    for (int flag = message::SchoolFlag; flag < message::FlagCount; ++flag)
        variables.push_back(value(v.values.at(flag)));

    std::vector<Item> items{
        fixed(QStringLiteral("0")), fixed(r.codeColumn), fixed(r.fatherNameColumn),
        fixed(r.numberColumn),      value(today),        value(chosen.code),
        value(chosen.text),
    };
    items.insert(items.end(), variables.begin(), variables.end());
    items.push_back(value(r.audienceLetter));

    QStringList sqlItems;
    QStringList textItems;
    QVariantList bound;
    for (const Item &item : items) {
        sqlItems << (item.bound ? QStringLiteral("?") : item.sql);
        textItems << (item.bound ? store::sqlLiteral(item.value) : item.sql);
        if (item.bound)
            bound << item.value;
    }
    QString head = QStringLiteral("insert into smstmp (");
    for (const message::QueueColumn &c : message::queueColumns())
        head += c.column + QStringLiteral(", ");
    head += message::variableColumns(message::StunameFlag, QLatin1StringView(", ")) +
            QStringLiteral(", smstype) select ");
    QString tail = QStringLiteral(" from %1 where sel = 1").arg(r.table);
    QString textTail = tail;
    if (duplicates == Duplicates::LeaveOut) {
        const WaitingCondition w = waiting(audience, chosen, today);
        tail += QStringLiteral(" and not ") + w.sql;
        // The condition's own text has a mark for each of its values.
        const QStringList pieces = w.sql.split(u'?');
        QString literal = pieces.at(0);
        for (qsizetype i = 0; i < w.values.size(); ++i) {
            literal += store::sqlLiteral(w.values.at(i)) + pieces.at(i + 1);
            bound << w.values.at(i);
        }
        textTail += QStringLiteral(" and not ") + literal;
    }
    // A number on the stop list gets no message.
    const QString optedOut = QStringLiteral(" and not ") + message::optedOutSql(r.numberColumn);
    tail += optedOut;
    textTail += optedOut;
    const QString sql = head + sqlItems.join(QStringLiteral(", ")) + tail;

    if (r.statementOnClipboard && shown)
        shown(head + textItems.join(QStringLiteral(", ")) + textTail);

    QSqlQuery temp = store::exec(db, sql, bound);
    return temp.numRowsAffected();
}

} // namespace compose
