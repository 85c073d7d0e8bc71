#pragma once

#include "store/Roster.h"
#include "ui/FileDialog.h"

#include <QDialog>
#include <QSqlDatabase>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// «انتخاب از فهرست» of the recipient picker: the office pastes codes (the
// absent of the day from the attendance sheet, a column of a spreadsheet) or
// reads them from a column of a workbook, and «تایید» marks exactly the
// students or teachers with those codes, adding to the marks made or in
// their place. The dialog says how many were marked of how many codes, and
// lists the codes that match no one in a box to copy from. It only gathers
// the text: reading the codes and marking are compose::readPastedCodes and
// compose::markListed.
class CodeListDialog : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;
    static const QString kFilter;
    static const QString kBadColumn;

    explicit CodeListDialog(QWidget *parent = nullptr);

    // The connection and the table in use; also proposes the table's code
    // column of the roster workbook for «از فایل اکسل». Clears the last
    // outcome; the text stays.
    void setAudience(const QSqlDatabase &db, store::RosterKind audience);
    // Tests put their own chooser here.
    void setFileChooser(ui::FileChooser chooser) { m_chooser = std::move(chooser); }

public slots:
    // okbtn «تایید»: marks the listed rows and says what was done.
    void markListed();
    // fromxlsbtn «از فایل اکسل»: puts the cells of the chosen column of a
    // workbook into the text box; it and okbtn are disabled while the
    // workbook is read.
    void readWorkbook();

signals:
    // Marks were written: the picker shows them.
    void marked();

private:
    void showOutcome(const QString &text, const QStringList &unknown);

    QSqlDatabase m_db;
    store::RosterKind m_audience = store::RosterKind::Students;
    ui::FileChooser m_chooser;
    QString m_lastWorkbook;

    QPlainTextEdit *m_codestxt = nullptr;
    QRadioButton *m_addR = nullptr;
    QRadioButton *m_replaceR = nullptr;
    QComboBox *m_columncmb = nullptr;
    QLabel *m_resultlbl = nullptr;
    QWidget *m_unknownBox = nullptr;
    QPlainTextEdit *m_unknowntxt = nullptr;
};
