#pragma once

#include "ui/FileDialog.h"
#include "ui/grid/DataSet.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;
namespace ui {
class AppContext;
}
namespace grid {
class DataGrid;
}

// «فهرست لغو ارسال»: the numbers that get no message, in the program's grid
// with its filter and search. The office types or pastes numbers (or reads
// them from a column of a workbook) with an optional reason and adds them;
// entries that are no mobile number are listed back in a box to copy from.
// It removes the chosen rows and writes the list to a workbook. A roster
// row's number is added from the picker. The dialog only gathers and shows:
// the list is message::addToOptOut and its kin.
class OptOutDialog : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;

    explicit OptOutDialog(ui::AppContext &context, QWidget *parent = nullptr);

    // Tests put their own choosers here.
    void setOpenChooser(ui::FileChooser chooser) { m_openChooser = std::move(chooser); }
    void setSaveChooser(ui::FileChooser chooser) { m_saveChooser = std::move(chooser); }

public slots:
    // Reads the list into the grid; the last outcome is cleared.
    void showList();
    // Addbtn «افزودن به فهرست»: adds the numbers of the text box with the
    // reason, says what was done and lists back what is no mobile number.
    void addTyped();
    // fromxlsbtn «از فایل اکسل»: puts the cells of the chosen column of a
    // workbook into the text box (read off the window's thread).
    void readWorkbook();
    // Delbtn «برداشتن از فهرست»: removes the chosen rows (or the current
    // one) after a question.
    void removeChosen();
    // Exportbtn «ذخیره در اکسل»: writes the whole list to a workbook.
    void exportList();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QStringList chosenNumbers() const;
    void showOutcome(const QString &text, const QStringList &notMobile);

    ui::AppContext &m_context;
    ui::FileChooser m_openChooser;
    ui::FileChooser m_saveChooser;
    QString m_lastWorkbook;
    grid::DataSet m_SQLQURY;

    grid::DataGrid *m_dbtable = nullptr;
    QLabel *m_countlbl = nullptr;
    QPlainTextEdit *m_numberstxt = nullptr;
    QLineEdit *m_reasonedt = nullptr;
    QComboBox *m_columncmb = nullptr;
    QLabel *m_resultlbl = nullptr;
    QWidget *m_notMobileBox = nullptr;
    QPlainTextEdit *m_notmobiletxt = nullptr;
};
