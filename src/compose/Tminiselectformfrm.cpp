/*
 * Lists the current audience's roster (students, optionally narrowed to one class, or teachers) so
 * the user can tick recipients, then opens the compose dialog on what is ticked. Each showing by
 * the program clears the table's marks and reloads the list. The two radio buttons switch between
 * the whole roster and a class grid whose current row drives the student list. Ticks live in the
 * database table: the count under the list is read back from it on every store or reset of the
 * list's data set. m_listedClass records which class the list holds so repeated class signals do
 * not reload it, and m_fillingClasses silences the class grid while it is being filled.
 */
#include "compose/Tminiselectformfrm.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "compose/CodeListDialog.h"
#include "message/OptOut.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/MessageBox.h"
#include "ui/NumberLook.h"
#include "ui/Pictures.h"
#include "ui/Window.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FillGrid.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

const QString Tminiselectformfrm::kCaption = QStringLiteral("انتخاب");
const QString Tminiselectformfrm::kHint = QStringLiteral("جهت اعمال تغییرات انجام شده کلیک نمایید");
const QStringList Tminiselectformfrm::kStudentTitles{
    QStringLiteral("انتخاب"),       QStringLiteral("کددانش آموز"), QStringLiteral("نام"),
    QStringLiteral("نام_خانوادگی"), QStringLiteral("نام پدر"),     QStringLiteral("کلاس"),
    QStringLiteral("شماره")};
const QStringList Tminiselectformfrm::kTeacherTitles{
    QStringLiteral("انتخاب"),       QStringLiteral("کددبیر"),  QStringLiteral("نام"),
    QStringLiteral("نام_خانوادگی"), QStringLiteral("نام پدر"), QStringLiteral("شماره")};
const QStringList Tminiselectformfrm::kClassTitles{QStringLiteral("نام کلاس")};
// %1 is the number of marked rows and %2 the number of rows, both passed through
// common::persianNumber by showMarkCount.
const QString Tminiselectformfrm::kMarkCount = QStringLiteral("%1 از %2 انتخاب شده");

namespace {

// Column of the class grid whose current value names the class to list.
const QString kClassName = QStringLiteral("ClassName");
// A list is markable only when its data set has this column; listHasMarks tests for it.
const QString kSel = QStringLiteral("sel");

} // namespace

Tminiselectformfrm::Tminiselectformfrm(ui::AppContext &context, QWidget *parent)
    : ui::LazyDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("miniselectformfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(8));
    resize(900, 600);
    ui::centreOnScreen(this);
    // Widgets come from build(), either now or at the first showing as the context decides; until
    // then every widget pointer here is null.
    buildNowOrWhenShown(context.buildDialogsWhenShown());
}

void Tminiselectformfrm::build()
{
    // The right-hand column: the class choice above, the two buttons below.
    m_clsbox = new QGroupBox(QStringLiteral("گزینه های انتخاب"), this);
    m_clsbox->setObjectName(QStringLiteral("clsbox"));
    m_R1 = new QRadioButton(QStringLiteral("همه دانش اموزان"), m_clsbox);
    m_R1->setObjectName(QStringLiteral("R1"));
    m_R2 = new QRadioButton(QStringLiteral("پایه , کلاس انتخابی "), m_clsbox);
    m_R2->setObjectName(QStringLiteral("R2"));
    m_clsgrid = new grid::DataGrid(m_clsbox);
    m_clsgrid->setObjectName(QStringLiteral("clsgrid"));
    m_clsgrid->setVisible(false);
    m_clsgrid->setEnabled(false);
    auto *clsLayout = new QVBoxLayout(m_clsbox);
    clsLayout->addWidget(m_R1);
    clsLayout->addWidget(m_R2);
    clsLayout->addWidget(m_clsgrid, 1);
    m_R1->setChecked(true);

    auto *operations = new QGroupBox(QStringLiteral("عملیات"), this);
    operations->setObjectName(QStringLiteral("RzGroupBox1"));
    auto *addbtn = new QPushButton(QStringLiteral("تایید"), operations);
    addbtn->setObjectName(QStringLiteral("Addbtn"));
    addbtn->setIcon(m_context.ilMenu().icon(ui::picture::kConfirm));
    addbtn->setIconSize(m_context.ilMenu().size());
    auto *close = new QPushButton(QStringLiteral("بستن"), operations);
    close->setObjectName(QStringLiteral("RzBitBtn1"));
    close->setIcon(m_context.ilMenu().icon(ui::picture::kClose));
    close->setIconSize(m_context.ilMenu().size());
    for (QPushButton *b : {addbtn, close}) {
        b->setToolTip(kHint);
        b->setAutoDefault(false);
        // Buttons are ten pixels taller than the menu icons, so a 32-pixel icon gives a 42-pixel
        // button.
        b->setMinimumHeight(m_context.ilMenu().size().height() + 10);
    }
    m_Addbtn = addbtn;
    m_RzBitBtn1 = close;
    auto *opLayout = new QVBoxLayout(operations);
    opLayout->addWidget(addbtn);
    opLayout->addWidget(close);

    auto *side = new QVBoxLayout;
    side->addWidget(m_clsbox, 1);
    side->addStretch(); // takes the room of the class choice when it is hidden
    side->addWidget(operations);

    // The list with its tool buttons above it.
    auto *markAll = new QToolButton(this);
    markAll->setObjectName(QStringLiteral("RzToolButton1"));
    markAll->setText(QStringLiteral("انتخاب همه "));
    auto *clearAll = new QToolButton(this);
    clearAll->setObjectName(QStringLiteral("RzToolButton2"));
    clearAll->setText(QStringLiteral("برداشتن همه انتخاب ها"));
    markAll->setIcon(m_context.ilMenu().icon(ui::picture::kMarkAll));
    clearAll->setIcon(m_context.ilMenu().icon(ui::picture::kClearAll));
    auto *fromList = new QToolButton(this);
    fromList->setObjectName(QStringLiteral("listbtn"));
    fromList->setText(QStringLiteral("انتخاب از فهرست"));
    fromList->setToolTip(QStringLiteral("کدهای دانش آموزان یا دبیران را از یک فهرست (مثلا غایبان "
                                        "امروز) بچسبانید یا از اکسل بخوانید تا علامت بخورند"));
    fromList->setIcon(m_context.ilMenu().icon(ui::picture::kMarkAll));
    auto *optOut = new QToolButton(this);
    optOut->setObjectName(QStringLiteral("optoutbtn"));
    optOut->setText(QStringLiteral("افزودن به فهرست لغو ارسال"));
    optOut->setToolTip(QStringLiteral("شماره ردیف های برگزیده (یا ردیف جاری) به «فهرست لغو "
                                      "ارسال» افزوده می شود و دیگر پیامکی به آن فرستاده نمی شود"));
    optOut->setIcon(m_context.ilMenu().icon(ui::picture::kDelete));
    for (QToolButton *b : {markAll, clearAll, fromList, optOut}) {
        // Tool buttons use three quarters of the menu icon size, so a 32×32 size gives 24×24.
        b->setIconSize(m_context.ilMenu().size() * 3 / 4);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFocusPolicy(Qt::StrongFocus);
    }
    m_RzToolButton1 = markAll;
    m_RzToolButton2 = clearAll;
    m_listbtn = fromList;
    m_optoutbtn = optOut;
    auto *tools = new QHBoxLayout;
    tools->addWidget(markAll);
    tools->addWidget(clearAll);
    tools->addWidget(fromList);
    tools->addStretch();
    tools->addWidget(optOut);

    m_dbtable = new grid::DataGrid(this);
    m_dbtable->setObjectName(QStringLiteral("dbtable"));
    // The same grid shows whichever roster the audience picks, so the number and code columns of
    // every roster kind are marked once here.
    for (const store::RosterKind kind : store::kRosterKinds) {
        ui::setNumberColumn(m_dbtable->model(), store::rosterTable(kind).numberColumn);
        ui::setCodeColumn(m_dbtable->model(), store::rosterTable(kind).codeColumn);
    }
    // How many are marked, under the list, as ticks come and go.
    m_selcount = new QLabel(this);
    m_selcount->setObjectName(QStringLiteral("selcountlbl"));
    m_selcount->setTextFormat(Qt::PlainText);
    QFont bold = m_selcount->font();
    bold.setBold(true);
    m_selcount->setFont(bold);
    // The model asks rowLook for each row and role, which is how numbers on the stop list get
    // their own look.
    m_dbtable->model()->setRowDecorator(
        [this](int row, const QVariant &, int role) { return rowLook(row, role); });
    auto *listColumn = new QVBoxLayout;
    listColumn->addLayout(tools);
    listColumn->addWidget(m_dbtable, 1);
    listColumn->addWidget(m_selcount);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(side);
    layout->addLayout(listColumn, 1);
    // Both boxes of the right-hand column have the same fixed width, so the column does not change
    // width when the class choice is hidden.
    m_clsbox->setFixedWidth(230);
    operations->setFixedWidth(230);

    m_SQLQURY.setObjectName(QStringLiteral("SQLQURY"));
    m_clsq.setObjectName(QStringLiteral("clsq"));

    // A tick stored, a row written, the list read again (mark-all, clear-all,
    // a list of codes): the count follows.
    connect(&m_SQLQURY, &grid::DataSet::valueStored, this, &Tminiselectformfrm::showMarkCount);
    connect(&m_SQLQURY, &grid::DataSet::rowStored, this, &Tminiselectformfrm::showMarkCount);
    connect(&m_SQLQURY, &grid::DataSet::reset, this, &Tminiselectformfrm::showMarkCount);
    // Connected to clicked, not toggled: the setChecked calls in resetForShowing emit no clicked,
    // so they reload nothing.
    connect(m_R1, &QRadioButton::clicked, this, &Tminiselectformfrm::showAllStudents);
    connect(m_R2, &QRadioButton::clicked, this, &Tminiselectformfrm::showClassChoice);
    // Every data change of the class grid comes here; showChosenClass drops the ones made while
    // filling or naming the class already listed.
    connect(m_clsgrid, &grid::DataGrid::dataChange, this, &Tminiselectformfrm::showChosenClass);
    connect(markAll, &QToolButton::clicked, this, &Tminiselectformfrm::markAllShown);
    connect(clearAll, &QToolButton::clicked, this, &Tminiselectformfrm::clearAllMarks);
    connect(fromList, &QToolButton::clicked, this, &Tminiselectformfrm::markFromList);
    connect(optOut, &QToolButton::clicked, this, &Tminiselectformfrm::addToOptOut);
    connect(addbtn, &QPushButton::clicked, this, &Tminiselectformfrm::confirm);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void Tminiselectformfrm::showEvent(QShowEvent *event)
{
    // The base handler runs first, then the reset.
    QDialog::showEvent(event);
    // A window shown again by the system (restored from the task bar) keeps
    // its marks; only the program's own showing starts afresh.
    if (!event->spontaneous())
        resetForShowing();
}

void Tminiselectformfrm::resetForShowing()
{
    ui::guarded(this, [&] {
        // The audience is read at each showing, since it may change between showings.
        m_table = m_context.roster();
        const QSqlDatabase db = m_context.Connection();
        m_SQLQURY.setConnection(db);
        m_clsq.setConnection(db);
        if (store::rosterTable(m_table).hasClasses) {
            m_clsbox->setVisible(true);
            // R1 first, so that closing the class list does not reload the
            // student list for a class.
            m_R1->setChecked(true);
            m_clsgrid->setVisible(false);
            m_clsgrid->setEnabled(false);
            m_clsq.close();
            // Marks are cleared before the list loads, so each showing starts with nothing ticked.
            compose::clearMarks(db, m_table);
            loadStudents();
        } else {
            m_clsbox->setVisible(false);
            compose::clearMarks(db, m_table);
            loadTeachers();
        }
        // filldbgridR has cleared the list's sort and filter.
        updateToolButtons();
        showMarkCount();
    });
}

void Tminiselectformfrm::loadStudents()
{
    ui::guarded(this, [&] {
        // The stop list is read again at every load, so the rows' look matches what the database
        // holds now.
        m_optedOut = message::readOptOut(m_context.Connection());
        m_dbtable->clearSort();
        m_SQLQURY.close();
        // Cleared before opening and set only after the open succeeds, so a failed load leaves no
        // class recorded and the next class choice loads again.
        m_listedClass.reset();
        std::optional<QString> cls;
        if (m_R2->isChecked())
            cls = store::textOf(m_clsgrid->currentValue(kClassName));
        const compose::ListStatement statement = compose::studentList(cls);
        m_SQLQURY.setSql(statement.sql, statement.values);
        m_SQLQURY.setUpdateTable(store::rosterTable(m_table).table);
        m_SQLQURY.setEditableFields(compose::editableListColumns(m_table));
        // Each student load also puts the statement's clipboard text on the system clipboard.
        QGuiApplication::clipboard()->setText(statement.clipboardText);
        m_SQLQURY.open();
        m_listedClass = cls;
        grid::filldbgridR(m_SQLQURY, m_dbtable, kStudentTitles, {});
    });
    // Outside the guard so the tool buttons follow even a failed load: with the data set closed
    // they are hidden.
    updateToolButtons();
}

void Tminiselectformfrm::loadTeachers()
{
    ui::guarded(this, [&] {
        m_optedOut = message::readOptOut(m_context.Connection());
        m_dbtable->clearSort();
        m_SQLQURY.close();
        m_listedClass.reset();
        // Teachers have no class, so m_listedClass stays empty and markAllShown passes no class.
        m_SQLQURY.setSql(compose::rosterListSql(m_table));
        m_SQLQURY.setUpdateTable(store::rosterTable(m_table).table);
        m_SQLQURY.setEditableFields(compose::editableListColumns(m_table));
        m_SQLQURY.open();
        grid::filldbgridR(m_SQLQURY, m_dbtable, kTeacherTitles, {});
    });
    updateToolButtons();
}

void Tminiselectformfrm::loadClasses()
{
    ui::guarded(this, [&] {
        // The class grid passes through having no row while it is filled:
        // the list is not reloaded for that.
        m_fillingClasses = true;
        // The guard object resets the flag when the lambda ends, by return or by exception, so a
        // failed fill does not leave class changes ignored for good.
        struct Filled
        {
            bool &flag;
            ~Filled() { flag = false; }
        } filled{m_fillingClasses};
        m_clsgrid->clearSort();
        m_clsq.close();
        m_clsq.setSql(compose::classListSql());
        m_clsq.open();
        grid::filldbgridR(m_clsq, m_clsgrid, kClassTitles, {});
        m_clsgrid->fitColumns(); // one column: the grid's whole width
    });
}

void Tminiselectformfrm::showAllStudents()
{
    ui::guarded(this, [&] {
        m_clsgrid->setVisible(false);
        m_clsgrid->setEnabled(false);
        // "All students" lists all students again when a class was listed.
        if (store::rosterTable(m_table).hasClasses && m_listedClass)
            loadStudents();
    });
}

void Tminiselectformfrm::showClassChoice()
{
    ui::guarded(this, [&] {
        if (m_clsgrid->isEnabled())
            return; // chosen already: a second click changes nothing
        m_clsgrid->setVisible(true);
        m_clsgrid->setEnabled(true);
        // Filling the class grid makes its first row current: the list shows
        // that class.
        loadClasses();
        // Called directly because the data changes made during loadClasses were ignored while
        // m_fillingClasses was set.
        showChosenClass();
    });
}

void Tminiselectformfrm::showChosenClass()
{
    ui::guarded(this, [&] {
        // Ignored while the class grid fills, when the audience has no classes, when R1 is chosen,
        // when the class grid is disabled, or when its query is closed, as resetForShowing leaves
        // it.
        if (m_fillingClasses || !store::rosterTable(m_table).hasClasses || !m_R2->isChecked() ||
            !m_clsgrid->isEnabled() || !m_clsq.isOpen())
            return;
        const QString label = store::textOf(m_clsgrid->currentValue(kClassName));
        // The class already listed is not loaded again, so a data change within the same class
        // keeps the list as it is.
        if (m_listedClass && *m_listedClass == label)
            return;
        loadStudents();
    });
}

void Tminiselectformfrm::showMarkCount()
{
    // A list without the mark column shows no count.
    if (!listHasMarks()) {
        m_selcount->clear();
        return;
    }
    try {
        // The count is read from the database table; with 3 of 40 marked the label shows those two
        // numbers in kMarkCount.
        const compose::MarkCount count = compose::markCount(m_context.Connection(), m_table);
        m_selcount->setText(kMarkCount.arg(common::persianNumber(count.marked),
                                           common::persianNumber(count.rows)));
    } catch (const AppError &) {
        // The list's own statements say what is wrong with the database.
        m_selcount->clear();
    }
}

QVariant Tminiselectformfrm::rowLook(int row, int role) const
{
    // An empty stop list, a closed data set or a row outside it gets the default look.
    if (m_optedOut.isEmpty() || !m_SQLQURY.isOpen() || row < 0 || row >= m_SQLQURY.rowCount())
        return {};
    // The number column is looked up per call because its name depends on the audience's table.
    const int field = m_SQLQURY.fieldIndex(store::rosterTable(m_table).numberColumn);
    // Rows without a number column or whose number is not on the stop list keep the default look.
    if (field < 0 || !message::isOptedOut(m_optedOut, store::textOf(m_SQLQURY.value(row, field))))
        return {};
    return ui::optedOutLook(role);
}

void Tminiselectformfrm::addToOptOut()
{
    ui::guarded(this, [&] {
        if (!m_SQLQURY.isOpen())
            return;
        // Without a number column there is nothing to add.
        const int field = m_SQLQURY.fieldIndex(store::rosterTable(m_table).numberColumn);
        if (field < 0)
            return;
        // A number just typed into the list is written first.
        if (!m_dbtable->submit())
            return;
        std::set<int> rows;
        // Selected cells are mapped to data set rows through sourceRow, since the view may be
        // sorted or filtered; the set keeps one entry per row when several of its cells are
        // selected.
        for (const QModelIndex &i : m_dbtable->view()->selectionModel()->selectedIndexes())
            rows.insert(m_dbtable->model()->sourceRow(i.row()));
        // With no selection the current row alone is taken.
        if (rows.empty() && m_dbtable->currentRow() >= 0)
            rows.insert(m_dbtable->currentRow());
        if (rows.empty())
            return;
        QStringList numbers;
        for (const int row : rows)
            numbers << store::textOf(m_SQLQURY.value(row, field));
        const QSqlDatabase db = m_context.Connection();
        // The numbers go in one per line, with today's date from sm() written with "/" between its
        // parts.
        const message::OptOutAdded added = message::addToOptOut(
            db, numbers.join(u'\n'), m_context.sm().dateText(QStringLiteral("/")));
        // The stop list is read again and the rows redecorated, so the added numbers take the
        // opted-out look at once.
        m_optedOut = message::readOptOut(db);
        m_dbtable->model()->redecorate();
        QString text = message::optOutAddedText(added);
        // Numbers that addToOptOut found not to be mobile numbers are named after its summary,
        // joined by a Persian comma.
        if (!added.notMobile.isEmpty())
            text += QStringLiteral("\nشماره همراه نیست: ") +
                    added.notMobile.join(QStringLiteral("، "));
        ui::MessageBox::information(this, text);
    });
}

bool Tminiselectformfrm::listHasMarks() const
{
    // The list is markable only when its data set is open and has the mark column.
    return m_SQLQURY.isOpen() && m_SQLQURY.fieldIndex(kSel) >= 0;
}

void Tminiselectformfrm::updateToolButtons()
{
    const bool marks = listHasMarks();
    // The four tool buttons are shown or hidden together.
    m_RzToolButton1->setVisible(marks);
    m_RzToolButton2->setVisible(marks);
    m_listbtn->setVisible(marks);
    m_optoutbtn->setVisible(marks);
}

void Tminiselectformfrm::markAllShown()
{
    ui::guarded(this, [&] {
        if (!listHasMarks())
            return;
        // The filter of the grid holds for exactly the rows shown; the class
        // keeps the update inside the listed class when nothing is filtered.
        compose::markAll(m_context.Connection(), m_table, m_dbtable->filterCondition(),
                         m_listedClass);
        // The marks are written straight to the table, so the grid is read again to show the
        // ticks.
        m_dbtable->refresh();
    });
}

void Tminiselectformfrm::clearAllMarks()
{
    ui::guarded(this, [&] {
        if (!listHasMarks())
            return;
        // Unlike markAll, this takes no filter or class: the marks of the whole table are cleared.
        compose::clearMarks(m_context.Connection(), m_table);
        m_dbtable->refresh();
    });
}

void Tminiselectformfrm::markFromList()
{
    ui::guarded(this, [&] {
        if (!listHasMarks())
            return;
        // The code-list dialog is made once and reused, so its marked signal is connected only
        // once.
        if (!m_codeList) {
            m_codeList = new CodeListDialog(this);
            // The ticks show as soon as the marks are written.
            connect(m_codeList, &CodeListDialog::marked, this,
                    [this] { ui::guarded(this, [&] { m_dbtable->refresh(); }); });
        }
        // The audience is passed at each opening, since the roster may have changed since the last
        // one.
        m_codeList->setAudience(m_context.Connection(), m_table);
        m_codeList->open();
    });
}

void Tminiselectformfrm::confirm()
{
    ui::guarded(this, [&] {
        // A tick is written as it is made; a cell just edited (a number) is
        // written now, so the compose dialog reads the table as shown.
        if (!m_dbtable->submit() || !m_context.composeDialog)
            return;
        // The compose dialog is taken from the context when asked for; if none is returned, it is
        // not shown, but the list is still refreshed below.
        if (QDialog *compose = m_context.composeDialog())
            compose->exec();
        // Marks may have been taken there (the recipients without a mobile
        // number): the list shows what the table holds now.
        if (listHasMarks())
            m_dbtable->refresh();
    });
}
