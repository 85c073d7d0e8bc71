/*
 * Builds the compose dialog's template queries and reads template flags: templateListQuery() lists
 * cut texts, wholeTemplateText() finds the full row again through the same cut expression, and
 * flagList() with flagSet() turn panelcode into the flags that boxesFor() maps to visible boxes.
 */
#include "compose/Templates.h"

#include "common/AppError.h"
#include "store/Sql.h"

#include <QSqlQuery>

namespace compose {

TemplateListQuery templateListQuery(store::RosterKind audience)
{
    // length() and substr() of SQLite count characters, not bytes.
    return {QStringLiteral("SELECT DISTINCT CASE WHEN length(paternmatn) > %1 "
                           "THEN substr(paternmatn, 1, %2) ELSE paternmatn END AS paternmatn, "
                           "paterncode, sort, panelcode FROM SmsPatern WHERE sort = ?")
                .arg(kListedWhole)
                .arg(kListedCut),
            {store::rosterTable(audience).audienceLetter}};
}

QString wholeTemplateText(const QSqlDatabase &db, store::RosterKind audience,
                          const QVariant &paterncode, const QVariant &panelcode,
                          const QVariant &listed)
{
    // IS rather than = lets a NULL code, panelcode or listed text match NULL; the CASE repeats the
    // list's cut, so a listed 120-character text finds its longer row.
    QSqlQuery q = store::exec(
        db,
        QStringLiteral("SELECT paternmatn FROM SmsPatern WHERE sort = ? AND paterncode IS ? AND "
                       "panelcode IS ? AND CASE WHEN length(paternmatn) > %1 THEN "
                       "substr(paternmatn, 1, %2) ELSE paternmatn END IS ? ORDER BY rowid LIMIT 1")
            .arg(kListedWhole)
            .arg(kListedCut),
        {store::rosterTable(audience).audienceLetter, paterncode, panelcode, listed});
    // With no row left, the listed text is returned as it was listed, cut or not.
    return q.next() ? q.value(0).toString() : listed.toString();
}

QStringList flagList(const QVariant &panelcode)
{
    const QString text = store::textOf(panelcode);
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('_'));
}

bool flagSet(const QStringList &flags, int position)
{
    // An empty list gets its own message, as no entry can be read from it; otherwise the message
    // gives the count and the asked position counted from 1.
    if (position < 0 || position >= flags.size()) {
        if (flags.isEmpty())
            throw FlagError(QStringLiteral("قالب پیامکی انتخاب نشده است یا کدپنل قالب خالی است"));
        throw FlagError(QStringLiteral("کدپنل قالب پیامک %1 بخش دارد و بخش %2 آن نیست؛ هر قالب "
                                       "یازده بخش دارد")
                            .arg(flags.size())
                            .arg(position + 1));
    }
    return flags.at(position) == QLatin1String("1");
}

BoxVisibility boxesFor(const QStringList &flags)
{
    BoxVisibility v;
    // Either flag shows the one date box, keyed by DateFlag; when the day flag is set, || skips
    // reading the date flag.
    if (flagSet(flags, message::DayFlag) || flagSet(flags, message::DateFlag))
        v.show(message::DateFlag);
    for (int f = message::TimeFlag; f < message::FlagCount; ++f)
        if (flagSet(flags, f))
            v.show(message::Flag(f));
    return v;
}

} // namespace compose
