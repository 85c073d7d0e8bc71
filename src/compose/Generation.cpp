#include "compose/Generation.h"

#include "compose/Ruzyab.h"
#include "store/Sql.h"

#include <QSqlQuery>

#include <vector>

namespace compose {

namespace {

bool isTrimmed(QChar c)
{
    return c.unicode() <= 0x20 || c.category() == QChar::Other_Control;
}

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

} // namespace

QString trimText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return bindable(text.mid(begin, end - begin));
}

QString readSchoolname(const QSqlDatabase &db)
{
    QSqlQuery temp1 = store::exec(db, QStringLiteral("SELECT Schoolname FROM unit"));
    return temp1.next() ? bindable(temp1.value(0).toString()) : QStringLiteral("");
}

VariableValues variableValues(const QStringList &flags, const BoxValues &boxes,
                              const QString &schoolname)
{
    const QString notUsed = QString::fromUtf16(kNotUsed);
    const auto box = [&](int flag, const QString &text) {
        return flagSet(flags, flag) ? trimText(text) : notUsed;
    };
    VariableValues v;
    v.values.reserve(FlagCount);
    v.nameUsed = flagSet(flags, StunameFlag);
    v.values << (v.nameUsed ? QStringLiteral("") : notUsed);
    v.values << (flagSet(flags, SchoolFlag) ? bindable(schoolname) : notUsed);
    v.values << (flagSet(flags, DayFlag) ? trimText(ruzyab(boxes.date)) : notUsed);
    v.values << box(DateFlag, boxes.date);
    v.values << box(TimeFlag, boxes.time);
    v.values << box(JalaseFlag, boxes.jalase);
    v.values << box(DarsFlag, boxes.dars);
    v.values << box(MarasemFlag, boxes.marasem);
    v.values << box(MahalFlag, boxes.mahal);
    v.values << box(EllatFlag, boxes.ellat);
    v.values << box(MonyFlag, boxes.mony);
    return v;
}

int generateMessages(const QSqlDatabase &db, Audience audience, const Template &chosen,
                     const QStringList &flags, const BoxValues &values, const QString &today,
                     const StatementShown &shown)
{
    const QString schoolname = readSchoolname(db);

    // The eleven variables in flag order; the day before the date.
    const VariableValues v = variableValues(flags, values, schoolname);
    std::vector<Item> variables;
    variables.push_back(v.nameUsed ? fixed(QString::fromUtf16(kRecipientNameSql))
                                   : value(v.values.at(StunameFlag)));
    for (int flag = SchoolFlag; flag < FlagCount; ++flag)
        variables.push_back(value(v.values.at(flag)));

    const bool teachers = audience == Audience::Teachers;
    std::vector<Item> items{
        fixed(QStringLiteral("0")),
        fixed(teachers ? QStringLiteral("teacherCode") : QStringLiteral("StudentCode")),
        fixed(QStringLiteral("FatherName")),
        fixed(teachers ? QStringLiteral("Telephone") : QStringLiteral("SmsNumber")),
        value(today),
        value(chosen.paterncode),
        value(chosen.paternmatn),
    };
    items.insert(items.end(), variables.begin(), variables.end());
    items.push_back(value(teachers ? QStringLiteral("t") : QStringLiteral("s")));

    QStringList sqlItems;
    QStringList textItems;
    QVariantList bound;
    for (const Item &item : items) {
        sqlItems << (item.bound ? QStringLiteral("?") : item.sql);
        textItems << (item.bound ? store::sqlLiteral(item.value) : item.sql);
        if (item.bound)
            bound << item.value;
    }
    const QString head = QStringLiteral(
        "insert into smstmp (sel, studentcode, fathername, SmsRecivier, tarikh, paterncode, "
        "paternmatn, stuname, school, day, date, time, jalase, dars, marasem, mahal, ellat, "
        "mony, smstype) select ");
    const QString tail = teachers ? QStringLiteral(" from teachers where sel = 1")
                                  : QStringLiteral(" from students where sel = 1");
    const QString sql = head + sqlItems.join(QStringLiteral(", ")) + tail;

    if (teachers && shown)
        shown(head + textItems.join(QStringLiteral(", ")) + tail);

    QSqlQuery temp = store::exec(db, sql, bound);
    return temp.numRowsAffected();
}

} // namespace compose
