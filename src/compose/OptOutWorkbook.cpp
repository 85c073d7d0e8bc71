/*
 * Writes the stop list to a workbook: the list query's rows are copied one by one, each of their
 * three columns as text, under the shared column titles, and the writer saves the file once, after
 * the last row.
 */
#include "compose/OptOutWorkbook.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "message/OptOut.h"
#include "roster/XlsWriter.h"
#include "store/Sql.h"

#include <QSqlQuery>
#include <QStringList>

namespace compose {

const QStringList kOptOutTitles = {QStringLiteral("شماره"), QStringLiteral("تاریخ افزودن"),
                                   QStringLiteral("علت")};

int writeOptOutWorkbook(const QSqlDatabase &db, const QString &path)
{
    roster::XlsWriter writer(QStringLiteral("فهرست لغو ارسال"), kOptOutTitles);
    QSqlQuery q = store::exec(db, message::kOptOutListSql);
    int rows = 0;
    while (q.next()) {
        // The title row uses one of the sheet's kMaxRows rows, so at most kMaxRows - 1 numbers
        // fit. The test runs before each add, so a list that is too long throws before save is
        // reached.
        if (rows == roster::XlsWriter::kMaxRows - 1)
            throw AppError(QStringLiteral("فایل اکسل ساخته نشد: یک برگه اکسل بیش از %1 شماره "
                                          "نمی گیرد.")
                               .arg(common::persianNumber(roster::XlsWriter::kMaxRows - 1)));
        writer.addRow({store::textOf(q.value(0)), store::textOf(q.value(1)),
                       store::textOf(q.value(2))});
        ++rows;
    }
    writer.save(path);
    return rows;
}

} // namespace compose
