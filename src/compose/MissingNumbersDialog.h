#pragma once

#include "ui/grid/DataSet.h"

#include <QDialog>
#include <QList>
#include <QStringList>

namespace ui {
class AppContext;
}
namespace grid {
class DataGrid;
}

// The marked recipients of the current task whose number is no mobile number
// (name, code, number as stored), opened from the compose dialog's preview.
// Each row's tick is its mark in students or teachers: unticking a row, or
// "unmark all", unmarks the recipient at once, so no message is queued for
// it. The rows listed stay listed until the dialog is opened again, so a
// mark taken by mistake can be ticked back.
class MissingNumbersDialog : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;
    static const QString kExplanation;
    static const QStringList kTitles;

    explicit MissingNumbersDialog(ui::AppContext &context, QWidget *parent = nullptr);

    // Lists the rows of the current task's table with these rowids. Throws
    // AppError with the database's message.
    void showRecipients(const QList<qint64> &rowids);

public slots:
    // unmarkbtn: unmarks every recipient listed.
    void unmarkAll();

private:
    ui::AppContext &m_context;
    QList<qint64> m_rowids;
    grid::DataSet m_query;
    grid::DataGrid *m_dbtable = nullptr;
};
