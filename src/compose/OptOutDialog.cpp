/*
 * Shows and edits the stop list, the numbers that get no message. m_SQLQURY runs
 * message::kOptOutListSql and feeds the grid and its count label, and chosenNumbers reads the
 * removal's numbers back from that query. Numbers are added from the text box through
 * message::addToOptOut, and a workbook column can be read into that box in the background first.
 * Rows are removed after a confirmation and the list can be written to an .xls file. Each change
 * that alters the list calls showList again, so the grid always comes from a fresh query. The file
 * choosers are held in members and called by readWorkbook and exportList.
 */
#include "compose/OptOutDialog.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "common/ShownPath.h"
#include "compose/OptOutWorkbook.h"
#include "compose/PastedCodes.h"
#include "message/OptOut.h"
#include "roster/ReadShowingProgress.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/MessageBox.h"
#include "ui/Pictures.h"
#include "ui/Window.h"
#include "ui/WorkbookColumnBox.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FillGrid.h"
#include "ui/grid/GridModel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

const QString OptOutDialog::kCaption = QStringLiteral("فهرست لغو ارسال");

namespace {

// Opening accepts both workbook formats; saving, in the save chooser, offers only .xls.
const QString kWorkbookFilter = QStringLiteral("Excel (*.xls *.xlsx)");
// The field of the list query whose value chosenNumbers collects.
const QString kNumber = QStringLiteral("number");

} // namespace

OptOutDialog::OptOutDialog(ui::AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("optoutfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(9));
    resize(880, 640);
    m_openChooser = [](QWidget *p, const QString &proposed, const QString &filter) {
        return ui::chooseFileToOpen(p, proposed, filter, QStringLiteral("dlgOpenlist"));
    };
    // The save chooser ignores the filter it is passed and always offers .xls with the xls
    // extension.
    m_saveChooser = [](QWidget *p, const QString &proposed, const QString &) {
        return ui::chooseFileToSave(p, proposed, QStringLiteral("Excel (*.xls)"),
                                    QStringLiteral("xls"), QStringLiteral("dlgSave"));
    };
    // Builds a button; a picture of -1 leaves it without an icon. autoDefault is off so Enter in
    // the text boxes presses no button.
    const auto button = [&](QWidget *parent, const char *name, const QString &caption,
                            int picture) {
        auto *b = new QPushButton(caption, parent);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        if (picture >= 0) {
            b->setIcon(m_context.ilMenu().icon(picture));
            b->setIconSize(m_context.ilMenu().size() * 3 / 4);
        }
        return b;
    };

    // The list, with its count and what can be done with its rows.
    auto *about = new QLabel(QStringLiteral("به شماره های این فهرست هیچ پیامکی فرستاده نمی شود: "
                                            "پیامکی برایشان ساخته نمی شود و پیامک هایی که پیش تر "
                                            "در صف بوده اند هم فرستاده نمی شوند."),
                             this);
    about->setWordWrap(true);
    m_dbtable = new grid::DataGrid(this);
    m_dbtable->setObjectName(QStringLiteral("dbtable"));
    // Whole rows are selected, so any selected cell stands for its row's number in chosenNumbers.
    m_dbtable->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_countlbl = new QLabel(this);
    m_countlbl->setObjectName(QStringLiteral("countlbl"));
    QPushButton *remove = button(this, "Delbtn", QStringLiteral("برداشتن از فهرست"),
                                 ui::picture::kDelete);
    remove->setToolTip(QStringLiteral("ردیف های برگزیده (یا ردیف جاری) از فهرست برداشته می شوند "
                                      "و آن شماره ها دوباره پیامک می گیرند"));
    QPushButton *exportbtn =
        button(this, "Exportbtn", QStringLiteral("ذخیره در اکسل"), ui::picture::kExport);
    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(m_countlbl);
    listButtons->addStretch();
    listButtons->addWidget(remove);
    listButtons->addWidget(exportbtn);
    auto *listColumn = new QVBoxLayout;
    listColumn->addWidget(about);
    listColumn->addWidget(m_dbtable, 1);
    listColumn->addLayout(listButtons);

    // Adding numbers.
    auto *adding = new QGroupBox(QStringLiteral("افزودن شماره"), this);
    adding->setObjectName(QStringLiteral("addbox"));
    adding->setFixedWidth(300);
    auto *hint = new QLabel(QStringLiteral("شماره های همراه را بنویسید یا بچسبانید، هر کدام در "
                                           "یک سطر (یا با ویرگول جدا). رقم فارسی، فاصله میان "
                                           "رقم ها و شماره با کد کشور (۹۸) پذیرفته می شود."),
                            adding);
    hint->setWordWrap(true);
    m_numberstxt = new QPlainTextEdit(adding);
    m_numberstxt->setObjectName(QStringLiteral("numberstxt"));
    m_numberstxt->setMinimumHeight(80);
    hint->setBuddy(m_numberstxt);
    QPushButton *fromXls = button(adding, "fromxlsbtn", QStringLiteral("از فایل اکسل"), -1);
    auto *columnLabel = new QLabel(QStringLiteral("ستون:"), adding);
    m_columncmb = ui::workbookColumnBox(adding);
    columnLabel->setBuddy(m_columncmb);
    auto *xlsRow = new QHBoxLayout;
    xlsRow->addWidget(fromXls);
    xlsRow->addWidget(columnLabel);
    xlsRow->addWidget(m_columncmb);
    xlsRow->addStretch();
    auto *reasonLabel = new QLabel(QStringLiteral("علت (اختیاری):"), adding);
    m_reasonedt = new QLineEdit(adding);
    m_reasonedt->setObjectName(QStringLiteral("reasonedt"));
    // The reason is capped at 200 characters before it is stored with the numbers.
    m_reasonedt->setMaxLength(200);
    m_reasonedt->setPlaceholderText(QStringLiteral("مثلا درخواست ولی، لغو ۱۱"));
    reasonLabel->setBuddy(m_reasonedt);
    QPushButton *add =
        button(adding, "Addbtn", QStringLiteral("افزودن به فهرست"), ui::picture::kConfirm);

    m_resultlbl = new QLabel(adding);
    m_resultlbl->setObjectName(QStringLiteral("resultlbl"));
    m_resultlbl->setWordWrap(true);
    m_resultlbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_resultlbl->font();
    bold.setBold(true);
    m_resultlbl->setFont(bold);
    m_resultlbl->setStyleSheet(QStringLiteral("color: #00307a;"));
    // The outcome label and the not-mobile box stay hidden until showOutcome gives them something
    // to show.
    m_resultlbl->hide();

    m_notMobileBox = new QWidget(adding);
    auto *notMobileLabel =
        new QLabel(QStringLiteral("این موارد شماره همراه نیستند و افزوده نشدند:"), m_notMobileBox);
    notMobileLabel->setWordWrap(true);
    m_notmobiletxt = new QPlainTextEdit(m_notMobileBox);
    m_notmobiletxt->setObjectName(QStringLiteral("notmobiletxt"));
    m_notmobiletxt->setReadOnly(true);
    // Read-only but selectable, so the rejected entries can be copied out to be mended.
    m_notmobiletxt->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    m_notmobiletxt->setMinimumHeight(60);
    m_notmobiletxt->setMaximumHeight(90);
    notMobileLabel->setBuddy(m_notmobiletxt);
    QPushButton *copy = button(m_notMobileBox, "copybtn", QStringLiteral("رونوشت"), -1);
    auto *notMobileLayout = new QVBoxLayout(m_notMobileBox);
    notMobileLayout->setContentsMargins(0, 0, 0, 0);
    notMobileLayout->addWidget(notMobileLabel);
    auto *notMobileRow = new QHBoxLayout;
    notMobileRow->addWidget(m_notmobiletxt, 1);
    notMobileRow->addWidget(copy, 0, Qt::AlignTop);
    notMobileLayout->addLayout(notMobileRow);
    m_notMobileBox->hide();

    auto *addLayout = new QVBoxLayout(adding);
    addLayout->addWidget(hint);
    addLayout->addWidget(m_numberstxt, 1);
    addLayout->addLayout(xlsRow);
    addLayout->addWidget(reasonLabel);
    addLayout->addWidget(m_reasonedt);
    addLayout->addWidget(add);
    addLayout->addWidget(m_resultlbl);
    addLayout->addWidget(m_notMobileBox);

    QPushButton *close = button(this, "RzBitBtn1", QStringLiteral("بستن"), ui::picture::kClose);
    auto *body = new QHBoxLayout;
    body->addWidget(adding);
    body->addLayout(listColumn, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);

    m_SQLQURY.setObjectName(QStringLiteral("SQLQURY"));
    // Runs on every reset of the grid's model, that is each refill, so the count follows the list;
    // with the query closed it reads 0. For example, 37 rows show "۳۷ شماره در فهرست".
    connect(m_dbtable->model(), &QAbstractItemModel::modelReset, this, [this] {
        m_countlbl->setText(
            QStringLiteral("%1 شماره در فهرست")
                .arg(common::persianNumber(m_SQLQURY.isOpen() ? m_SQLQURY.rowCount() : 0)));
    });
    connect(add, &QPushButton::clicked, this, &OptOutDialog::addTyped);
    connect(fromXls, &QPushButton::clicked, this, &OptOutDialog::readWorkbook);
    connect(remove, &QPushButton::clicked, this, &OptOutDialog::removeChosen);
    connect(exportbtn, &QPushButton::clicked, this, &OptOutDialog::exportList);
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_notmobiletxt->toPlainText()); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    ui::centreOnScreen(this);
}

void OptOutDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for, not one the window system sends (such as restoring from
    // minimised), reads the list again, so each opening shows the current list.
    if (!event->spontaneous())
        showList();
}

void OptOutDialog::showList()
{
    ui::guarded(this, [&] {
        // The sort is cleared before the refill, so the new rows appear in the statement's order.
        m_dbtable->clearSort();
        m_SQLQURY.close();
        // The connection is taken from the context at each refill, not kept from the constructor.
        m_SQLQURY.setConnection(m_context.Connection());
        m_SQLQURY.setSql(message::kOptOutListSql);
        m_SQLQURY.open();
        grid::filldbgridR(m_SQLQURY, m_dbtable, compose::kOptOutTitles, {});
    });
}

// An empty text hides the label and an empty list hides the box, so showOutcome(QString(), {})
// clears the last outcome.
void OptOutDialog::showOutcome(const QString &text, const QStringList &notMobile)
{
    m_resultlbl->setText(text);
    m_resultlbl->setVisible(!text.isEmpty());
    m_notmobiletxt->setPlainText(notMobile.join(QLatin1Char('\n')));
    m_notMobileBox->setVisible(!notMobile.isEmpty());
}

void OptOutDialog::addTyped()
{
    ui::guarded(this, [&] {
        // Adds the numbers in the box, with today's date joined by "/" and the optional reason;
        // the outcome text and the entries that are no mobile number come back in `added`.
        const message::OptOutAdded added =
            message::addToOptOut(m_context.Connection(), m_numberstxt->toPlainText(),
                                 m_context.sm().dateText(QStringLiteral("/")), m_reasonedt->text());
        showOutcome(message::optOutAddedText(added), added.notMobile);
        // What was added leaves the box; what was listed back stays to mend.
        m_numberstxt->setPlainText(added.notMobile.join(QLatin1Char('\n')));
        // The list is read again only when something was added.
        if (added.added > 0)
            showList();
    });
}

void OptOutDialog::readWorkbook()
{
    std::optional<int> column;
    QString path;
    // The column letter is checked before any file is asked for. A bad letter throws, guarded
    // shows the message and returns false, and a cancelled chooser gives an empty path; in both
    // cases nothing is read.
    if (!ui::guarded(this, [&] {
            column = compose::workbookColumn(m_columncmb->currentText());
            if (!column)
                throw AppError(QStringLiteral("«%1» نام ستون اکسل نیست؛ حرف ستون را بنویسید، "
                                              "مانند D.")
                                   .arg(m_columncmb->currentText()));
            // Proposes the last workbook chosen, or the home folder the first time.
            path = m_openChooser(this,
                                 m_lastWorkbook.isEmpty() ? QDir::homePath() : m_lastWorkbook,
                                 kWorkbookFilter);
        }) ||
        path.isEmpty())
        return;
    // The path is remembered as soon as it is chosen, even if reading it then fails.
    m_lastWorkbook = path;
    // Both buttons are found by object name and disabled, so no second read and no add can start
    // while the workbook is being read.
    const QList<QPushButton *> starters{findChild<QPushButton *>(QStringLiteral("fromxlsbtn")),
                                        findChild<QPushButton *>(QStringLiteral("Addbtn"))};
    for (QPushButton *b : starters)
        b->setEnabled(false);
    // The reader captures copies of the path and the column, not the dialog's state. The end
    // callback enables the buttons again before calling text.get(), so they come back whether or
    // not reading succeeded, and guarded shows any error that get() throws.
    roster::readShowingProgress(
        this, [path, c = *column] { return compose::readWorkbookColumn(path, c); },
        [this, starters](common::Ended<QString> text) {
            for (QPushButton *b : starters)
                b->setEnabled(true);
            ui::guarded(this, [&] {
                m_numberstxt->setPlainText(text.get());
                // The box now holds new text, so the previous outcome is cleared.
                showOutcome(QString(), {});
            });
        });
}

QStringList OptOutDialog::chosenNumbers() const
{
    // With no list open there is nothing to choose, and removeChosen then does nothing.
    if (!m_SQLQURY.isOpen())
        return {};
    const int field = m_SQLQURY.fieldIndex(kNumber);
    std::set<int> rows;
    // The selection lists one index per cell; std::set keeps one entry per row, in order, and
    // sourceRow turns each view row into the query's row. For example, four selected cells of the
    // same row give one number.
    for (const QModelIndex &i : m_dbtable->view()->selectionModel()->selectedIndexes())
        rows.insert(m_dbtable->model()->sourceRow(i.row()));
    // With nothing selected, the current row is the one removed.
    if (rows.empty() && m_dbtable->currentRow() >= 0)
        rows.insert(m_dbtable->currentRow());
    QStringList numbers;
    for (const int row : rows)
        numbers << store::textOf(m_SQLQURY.value(row, field));
    return numbers;
}

void OptOutDialog::removeChosen()
{
    ui::guarded(this, [&] {
        const QStringList numbers = chosenNumbers();
        if (numbers.isEmpty())
            return;
        // One number is named in the question; several are counted in Persian digits, such as "۳
        // شماره برگزیده".
        const QString which = numbers.size() == 1
                                  ? QStringLiteral("شماره %1").arg(numbers.first())
                                  : QStringLiteral("%1 شماره برگزیده")
                                        .arg(common::persianNumber(int(numbers.size())));
        // Answer 0 is «برداشتن» and the default is 1 («انصراف»); any other answer, closing the box
        // included, leaves the list as it was.
        if (ui::MessageBox::question(this,
                                     QStringLiteral("%1 از «فهرست لغو ارسال» برداشته شود؟ پس از "
                                                    "آن دوباره پیامک می گیرد.")
                                         .arg(which),
                                     {QStringLiteral("برداشتن"), QStringLiteral("انصراف")}, 1) != 0)
            return;
        // The count that removeFromOptOut returns is what the outcome reports, and the list is
        // then read again.
        const int removed = message::removeFromOptOut(m_context.Connection(), numbers);
        showOutcome(QStringLiteral("%1 شماره از فهرست برداشته شد.")
                        .arg(common::persianNumber(removed)),
                    {});
        showList();
    });
}

void OptOutDialog::exportList()
{
    ui::guarded(this, [&] {
        // Proposes a file named after the dialog's caption with .xls, in the home folder; an empty
        // path means the user cancelled.
        const QString path = m_saveChooser(
            this, QDir(QDir::homePath()).filePath(kCaption + QStringLiteral(".xls")),
            QStringLiteral("Excel (*.xls)"));
        if (path.isEmpty())
            return;
        // The workbook is written from the stop list on the connection itself, not from the grid,
        // and the count of rows it wrote is shown with the file's path.
        const int rows = compose::writeOptOutWorkbook(m_context.Connection(), path);
        ui::MessageBox::information(this, QStringLiteral("%1 شماره در این فایل نوشته شد:\n%2")
                                              .arg(common::persianNumber(rows),
                                                   shownPath(path)));
    });
}
