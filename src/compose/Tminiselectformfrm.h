#pragma once

#include "compose/Recipients.h"
#include "ui/grid/DataSet.h"

#include "ui/LazyDialog.h"
#include <QSet>
#include <QStringList>

#include <optional>

class CodeListDialog;
class QAbstractButton;
class QGroupBox;
class QLabel;
class QRadioButton;
namespace ui {
class AppContext;
}
namespace grid {
class DataGrid;
}

// The recipient picker: lists the students (all of them or one class) or the
// teachers, as the task code says (3 students, 4 teachers), lets the user mark
// recipients and opens the compose dialog. A mark is sel = 1 in the
// recipient's own row; every tick is stored when it is made, and every
// showing starts with no recipient of the table in use marked.
//
// The lists show the number last; the code, the names and the number can be
// edited in place (a number that is no mobile number is shown in red), the
// class label cannot. «انتخاب از فهرست» marks the rows whose codes the
// office pastes (CodeListDialog). A row whose number is on the stop list is
// greyed with the tooltip «در فهرست لغو ارسال»: it may be marked, but
// generation makes no message for it; «افزودن به فهرست لغو ارسال» lists the
// chosen rows' numbers.
//
// Choosing a class: while "پایه , کلاس انتخابی " is chosen, the student list
// shows the class of the class grid's current row, and follows that row
// whenever it changes (click, keys, wheel, filtering the class grid). Mark-all
// marks exactly the rows the list shows: the class of the list and the grid's
// filter together.
class Tminiselectformfrm : public ui::LazyDialog
{
    Q_OBJECT

public:
    static const QString kCaption;
    static const QString kHint;
    static const QStringList kStudentTitles;
    static const QStringList kTeacherTitles;
    static const QStringList kClassTitles;
    // Under the list: the marked rows of the table in use, of all its rows.
    static const QString kMarkCount;

    explicit Tminiselectformfrm(ui::AppContext &context, QWidget *parent = nullptr);

    // The class the student list is restricted to; none while it lists all
    // students (or the teachers).
    const std::optional<QString> &listedClass() const { return m_listedClass; }

public slots:
    // Every showing: clears the marks of the table in use and
    // loads its list; for students, all of them (R1).
    void resetForShowing();
    // Stupro: the student list, restricted to the class grid's current row
    // while R2 is chosen; its statement goes to the clipboard.
    void loadStudents();
    // tchpro: the teacher list.
    void loadTeachers();
    // Clspro: the class labels in clsgrid, its one column at full width.
    void loadClasses();
    // R1: hides the class grid and lists every student again.
    void showAllStudents();
    // R2: shows the class grid and lists the class of its current row.
    void showClassChoice();
    // clsgrid's current row changed: the list follows it while R2 is chosen.
    void showChosenClass();
    // RzToolButton1 "انتخاب همه ": marks every row the list shows.
    void markAllShown();
    // RzToolButton2 "برداشتن همه انتخاب ها": clears every mark of the table.
    void clearAllMarks();
    // Addbtn "تایید": opens the compose dialog over the picker.
    void confirm();
    // listbtn «انتخاب از فهرست»: opens the list dialog over the picker.
    void markFromList();
    // optoutbtn «افزودن به فهرست لغو ارسال»: puts the numbers of the chosen
    // rows (or the current one) on the stop list and says what was done.
    void addToOptOut();

public:
    // The list dialog, made when first opened.
    CodeListDialog *codeListDialog() const { return m_codeList; }

protected:
    void showEvent(QShowEvent *event) override;
    void build() override;

private:
    bool listHasMarks() const;
    void showMarkCount();
    // A row whose number is on the stop list: greyed, with its tooltip.
    QVariant rowLook(int row, int role) const;
    void updateToolButtons();

    ui::AppContext &m_context;
    store::RosterKind m_table = store::RosterKind::Students;
    std::optional<QString> m_listedClass;
    bool m_fillingClasses = false;

    grid::DataSet m_SQLQURY; // the list
    grid::DataSet m_clsq;    // the class labels

    QGroupBox *m_clsbox = nullptr;
    QRadioButton *m_R1 = nullptr;
    QRadioButton *m_R2 = nullptr;
    grid::DataGrid *m_clsgrid = nullptr;
    QAbstractButton *m_RzToolButton1 = nullptr;
    QAbstractButton *m_RzToolButton2 = nullptr;
    QAbstractButton *m_listbtn = nullptr;
    QAbstractButton *m_optoutbtn = nullptr;
    QSet<QString> m_optedOut; // the stop list, read with the list
    CodeListDialog *m_codeList = nullptr;
    grid::DataGrid *m_dbtable = nullptr;
    QLabel *m_selcount = nullptr;
    QAbstractButton *m_Addbtn = nullptr;
    QAbstractButton *m_RzBitBtn1 = nullptr;
};
