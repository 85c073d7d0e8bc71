/*
 * Turns each Reason into the Persian message the user sees, and keeps the reason, detail and cell
 * beside it. The public constructor composes the message and passes it to the private one.
 * withPath uses that private constructor too, so adding the path keeps the reason and fields
 * without composing the message again. cellName gives the A1 name that a BadCell error carries.
 */
#include "roster/WorkbookError.h"

#include <QDir>

namespace roster {

namespace {

QString messageFor(WorkbookError::Reason reason, const QString &detail, const QString &cell)
{
    using R = WorkbookError::Reason;
    // Missing, NotAFile, Encrypted and NoSheet ignore detail; BadCell puts the cell before the
    // detail.
    switch (reason) {
    case R::Missing:
        return QStringLiteral("فایل اکسل پیدا نشد.");
    case R::NotAFile:
        return QStringLiteral("این مسیر یک فایل نیست.");
    case R::Unopenable:
        return QStringLiteral(
                   "فایل اکسل باز نشد (شاید برنامه اکسل هنوز آن را باز نگه داشته است): ") +
               detail;
    case R::TooLarge:
        return QStringLiteral("فایل اکسل بزرگ تر از آن است که خوانده شود (%1).").arg(detail);
    case R::NotAWorkbook:
        return QStringLiteral("این فایل کارپوشه اکسل (xls یا xlsx) نیست (%1). آن را در اکسل باز "
                              "کنید و با قالب Excel Workbook (*.xlsx) یا Excel 97-2003 Workbook "
                              "(*.xls) ذخیره کنید.")
            .arg(detail);
    case R::Encrypted:
        return QStringLiteral("این کارپوشه اکسل رمز دارد؛ رمز آن را بردارید و دوباره ذخیره کنید.");
    case R::Damaged:
        return QStringLiteral("این کارپوشه اکسل آسیب دیده است و خوانده نشد (%1).").arg(detail);
    case R::NoSheet:
        return QStringLiteral("کارپوشه اکسل برگه ای (Sheet) ندارد یا برگه های آن خوانده نشد.");
    case R::BadCell:
        return QStringLiteral("خانه %1 از برگه اول کارپوشه خوانده نشد: %2. آن خانه را در اکسل "
                              "درست کنید و دوباره ذخیره کنید؛ هیچ ردیفی وارد نشد.")
            .arg(cell, detail);
    }
    // Reached only by a Reason value outside the listed ones; then the message is the detail
    // alone.
    return detail;
}

} // namespace

WorkbookError::WorkbookError(Reason reason, const QString &detail, const QString &cell)
    : WorkbookError(reason, detail, cell, messageFor(reason, detail, cell))
{}

WorkbookError::WorkbookError(Reason reason, const QString &detail, const QString &cell,
                             const QString &message)
    : AppError(message), m_reason(reason), m_detail(detail), m_cell(cell)
{}

WorkbookError WorkbookError::withPath(const QString &path) const
{
    // Each call appends another line, so a path added twice appears twice.
    return WorkbookError(m_reason, m_detail, m_cell,
                         message() + QStringLiteral("\n") + QDir::toNativeSeparators(path));
}

QString WorkbookError::cellName(int row, int column)
{
    QString letters;
    // Letters count in base 26 with no zero: 0-based column 27 gives c = 28, first B from (28 - 1)
    // % 26 = 1, then c = 1 gives A, making AB; row 4 gives 5, so the name is AB5.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

} // namespace roster
