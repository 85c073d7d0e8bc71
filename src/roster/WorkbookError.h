#pragma once

#include "common/AppError.h"

namespace roster {

// Why a workbook could not be read. The message is for the user (Persian);
// the reason is for the code and the tests.
class WorkbookError : public AppError
{
public:
    enum class Reason
    {
        Missing,      // no file at the path
        NotAFile,     // the path is a folder or the like
        Unopenable,   // the system refused to open it (often: Excel holds it)
        TooLarge,     // the file, or a part of it, is larger than we read
        NotAWorkbook, // neither a legacy (.xls) nor an Open XML (.xlsx) workbook
        Encrypted,    // protected with a password
        Damaged,      // its structure is broken
        NoSheet,      // it has no worksheet
        BadCell,      // one cell of the rows read could not be read
    };

    // `detail` names what was found, in a few words; `cell` ("D5") for BadCell.
    WorkbookError(Reason reason, const QString &detail = QString(),
                  const QString &cell = QString());

    Reason reason() const { return m_reason; }
    const QString &detail() const { return m_detail; }
    const QString &cell() const { return m_cell; }

    // The same error with the workbook's path on a line of its own.
    WorkbookError withPath(const QString &path) const;

    // "A1" style name of a cell, from 0-based row and column.
    static QString cellName(int row, int column);

private:
    WorkbookError(Reason reason, const QString &detail, const QString &cell,
                  const QString &message);

    Reason m_reason;
    QString m_detail;
    QString m_cell;
};

} // namespace roster
