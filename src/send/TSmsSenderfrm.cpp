/*
 * Implements the send dialog over the message queue: build() creates the widgets, and each
 * programmatic showing clears the row marks and reloads the queue through showQueue(). Marking,
 * deleting and giving or clearing a time to send all go through sending:: helpers on the
 * connection, and the grid is then refreshed or reloaded. sendMarked() creates a sending::SendRun,
 * wires its signals through follow(), and answers its questions through answer(). When the run
 * finishes, runEnded() reloads the queue and shows the report. m_run is non-null only while a run
 * goes on, and while it is set, sending, deleting and closing are refused. The run's signals only
 * update m_state, which a 50 ms timer puts on screen. The hashes of refused, held-back, doubtful,
 * opted-out and sent-today rows are read by rowLook() to colour rows.
 */
#include "send/TSmsSenderfrm.h"

#include "common/PersianNumber.h"
#include "relay/Senderm.h"
#include "relay/Settings.h"
#include "send/Dispatcher.h"
#include "send/DueTimes.h"
#include "send/Queue.h"
#include "send/SendLaterDialog.h"
#include "send/SendProgressDialog.h"
#include "send/SendRun.h"
#include "send/SendingHoursDialog.h"
#include "send/SendingWindow.h"
#include "send/THistoryfrm.h"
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

#include <QAbstractButton>
#include <QClipboard>
#include <QColor>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

const QString TSmsSenderfrm::kCaption = QStringLiteral("ارسال پیامک های تولید شده");
const QString TSmsSenderfrm::kHint = QStringLiteral("جهت اعمال تغییرات انجام شده کلیک نمایید");
// A reference, not a copy: both names denote the one sending::kStopped string.
const QString &TSmsSenderfrm::kStopped = sending::kStopped;
const QString TSmsSenderfrm::kDeleteMarked = QStringLiteral("%1 پیامک از صف حذف شود؟");
// Order matters: deleteMarked() deletes only on index 0, and passes 1 (cancel) as the default
// button.
const QStringList TSmsSenderfrm::kDeleteMarkedAnswers = {QStringLiteral("حذف"),
                                                         QStringLiteral("انصراف")};
const QString TSmsSenderfrm::kNothingMarked = QStringLiteral(
    "هیچ پیامکی برای ارسال انتخاب نشده است.\nپیامک هایی را که باید فرستاده شوند با تیک ستون "
    "«انتخاب» علامت بزنید، یا با «انتخاب همه » همه پیامک های نمایش داده شده را علامت بزنید، سپس "
    "دوباره «ارسال پیامک» را بزنید.");
const QString TSmsSenderfrm::kSentToday = QStringLiteral(
    "%1 پیامک از %2 پیامک انتخاب شده امروز با همین متن به همین شماره فرستاده شده است (در فهرست "
    "با رنگ نارنجی نشان داده شده اند؛ ساعت ارسال را نشانگر موش روی آنها می گوید).\n\n"
    "«رد کردن تکراری ها»: این پیامک ها این بار فرستاده نمی شوند و بی علامت در صف می مانند.\n"
    "«ارسال همه»: همه، تکراری ها هم، فرستاده می شوند.\n"
    "«انصراف»: هیچ پیامکی فرستاده نمی شود.");
// answer() casts the clicked button's index straight to sending::Answer, so this order has to line
// up with that enum's values; the same holds for the other answer lists.
const QStringList TSmsSenderfrm::kSentTodayAnswers = {
    QStringLiteral("رد کردن تکراری ها"), QStringLiteral("ارسال همه"), QStringLiteral("انصراف")};
const QString TSmsSenderfrm::kMayHaveArrived = QStringLiteral(
    "%1 پیامک از %2 پیامک انتخاب شده ممکن است پیش تر به سرویس پیامک رسیده باشد: درخواست آنها "
    "فرستاده شد، اما پاسخی از سرویس نیامد (در فهرست با رنگ بنفش نشان داده شده اند). اگر دوباره "
    "فرستاده شوند، ممکن است گیرنده آنها را دو بار بگیرد.\n\n"
    "«رد کردن این پیامک ها»: این پیامک ها این بار فرستاده نمی شوند و بی علامت در صف می مانند.\n"
    "«ارسال همه»: همه، این پیامک ها هم، فرستاده می شوند.\n"
    "«انصراف»: هیچ پیامکی فرستاده نمی شود.");
const QStringList TSmsSenderfrm::kMayHaveArrivedAnswers = {
    QStringLiteral("رد کردن این پیامک ها"), QStringLiteral("ارسال همه"), QStringLiteral("انصراف")};
const QString TSmsSenderfrm::kMayHaveArrivedTip = QStringLiteral("ممکن است به سرویس رسیده باشد");
const QString TSmsSenderfrm::kReportTitle = QStringLiteral("گزارش ارسال");
const QString TSmsSenderfrm::kOutsideWindowTitle = QStringLiteral("خارج از ساعت ارسال");
// Filled in answer(): %1 is now, %2 and %3 are the window's opening and closing, %4 is the opening
// minute, %5 is the marked count and %6 is the moment the window next opens.
const QString TSmsSenderfrm::kOutsideWindow = QStringLiteral(
    "اکنون، %1، خارج از ساعت ارسال (%2 تا %3، به وقت تهران) است؛ پیامکی که این ساعت برسد ممکن "
    "است گیرنده را از خواب یا استراحت بیدار کند.\n\n"
    "«زمان بندی برای ساعت %4»: %5 پیامک انتخاب شده برای %6 زمان بندی می شوند و آن وقت فرستاده "
    "می شوند.\n"
    "«ارسال اکنون»: همین حالا فرستاده می شوند.\n"
    "«انصراف»: هیچ پیامکی فرستاده نمی شود.");
// answer() fills the first button's %1 with the window's opening minute before showing it.
const QStringList TSmsSenderfrm::kOutsideWindowAnswers = {
    QStringLiteral("زمان بندی برای ساعت %1"), QStringLiteral("ارسال اکنون"),
    QStringLiteral("انصراف")};
const QString TSmsSenderfrm::kNothingMarkedForTime = QStringLiteral(
    "هیچ پیامکی انتخاب نشده است.\nپیامک ها را با تیک ستون «انتخاب» علامت بزنید، سپس دوباره این "
    "دکمه را بزنید.");

// The widget pointers stay null, as the header initializes them, until build() runs, and
// buildNowOrWhenShown decides when that is from the context's setting.
TSmsSenderfrm::TSmsSenderfrm(ui::AppContext &context, QWidget *parent)
    : ui::LazyDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("SmsSenderfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(10));
    resize(980, 620);

    m_SQLQURY.setObjectName(QStringLiteral("SQLQURY"));
    // The default clock reads UTC. The same function object is passed to the send run, to
    // SendLaterDialog and to the outside-window question, so a test clock set through setClock()
    // reaches all of them.
    m_now = [] { return QDateTime::currentDateTimeUtc(); };
    ui::centreOnScreen(this);
    buildNowOrWhenShown(context.buildDialogsWhenShown());
}

void TSmsSenderfrm::build()
{
    const ui::ImageList &pictures = m_context.ilMenu();
    // Tool buttons get three quarters of the image list's icon size, e.g. a 32×32 list gives 24×24
    // icons.
    auto toolButton = [&](const char *name, const QString &caption, int picture) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setIcon(pictures.icon(picture));
        b->setIconSize(pictures.size() * 3 / 4);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        return b;
    };
    // Push buttons get the full icon size, and a minimum height of the icon height plus 12, e.g.
    // 32 gives 44.
    auto button = [&](QWidget *owner, const char *name, const QString &caption, int picture) {
        auto *b = new QPushButton(pictures.icon(picture), caption, owner);
        b->setObjectName(QLatin1String(name));
        b->setIconSize(pictures.size());
        b->setMinimumHeight(pictures.size().height() + 12);
        return b;
    };

    auto *layout = new QVBoxLayout(this);

    // enableActions() finds these buttons by object name, so renaming one leaves it enabled during
    // a run.
    QToolButton *selectAll =
        toolButton("RzToolButton1", QStringLiteral("انتخاب همه "), ui::picture::kMarkAll);
    QToolButton *clearAll = toolButton("RzToolButton2", QStringLiteral("برداشتن همه انتخاب ها"),
                                       ui::picture::kClearAll);
    // The times to send: beside the marks they act on.
    QToolButton *laterbtn = toolButton("Laterbtn", QStringLiteral("ارسال در زمان دیگر"),
                                       ui::picture::kSendLater);
    QToolButton *unschedulebtn =
        toolButton("Unschedulebtn", QStringLiteral("لغو زمان ارسال"), ui::picture::kClearTime);
    QToolButton *hoursbtn =
        toolButton("Hoursbtn", QStringLiteral("ساعت ارسال"), ui::picture::kSendingHours);
    auto *toolbar = new QHBoxLayout;
    toolbar->addWidget(selectAll);
    toolbar->addWidget(clearAll);
    auto *between = new QFrame(this);
    between->setFrameShape(QFrame::VLine);
    between->setFrameShadow(QFrame::Sunken);
    toolbar->addWidget(between);
    toolbar->addWidget(laterbtn);
    toolbar->addWidget(unschedulebtn);
    toolbar->addWidget(hoursbtn);
    toolbar->addStretch();
    layout->addLayout(toolbar);

    auto *body = new QHBoxLayout;
    layout->addLayout(body, 1);

    m_dbtable = new grid::DataGrid(this);
    m_dbtable->setObjectName(QStringLiteral("dbtable"));
    // The number column gets the program's number look; the column is found from the queue's
    // number member.
    ui::setNumberColumn(m_dbtable->model(), message::queueColumn(&message::QueuedMessage::number));
    // A template that does not use the name: the roster's name is shown.
    m_dbtable->model()->setCellDecorator(
        QStringLiteral("stuname"), [this](int row, const QVariant &value, int role) -> QVariant {
            // Only when the stored name is a not-used marker is the cell overridden; otherwise the
            // empty QVariant leaves the stored text as it is.
            if (!message::isNotUsed(store::textOf(value)))
                return {};
            if (role == Qt::DisplayRole)
                return store::textOf(
                    m_SQLQURY.value(row, m_SQLQURY.fieldIndex(QStringLiteral("rostername"))));
            if (role == Qt::ToolTipRole)
                return QStringLiteral("قالب این پیامک نام گیرنده را به کار نمی برد؛ نام از فهرست "
                                      "دانش آموزان یا دبیران آمده است.");
            return {};
        });
    // The time to send: stored as UTC, shown as the Solar date and Tehran's time.
    m_dbtable->model()->setCellDecorator(
        QStringLiteral("duetime"), [](int, const QVariant &value, int role) -> QVariant {
            // Empty times and roles other than display are left alone; a stored value is parsed as
            // ISO text with milliseconds before dueText formats it.
            if (role != Qt::DisplayRole || store::textOf(value).isEmpty())
                return {};
            return sending::dueText(QDateTime::fromString(value.toString(), Qt::ISODateWithMs));
        });
    // Every row's colours and tooltip come from rowLook(), which reads the mark hashes; after
    // those change, the model has to be redecorated or refreshed.
    m_dbtable->model()->setRowDecorator(
        [this](int row, const QVariant &, int role) { return rowLook(row, role); });
    body->addWidget(m_dbtable, 1);

    auto *operations = new QGroupBox(QStringLiteral("عملیات"), this);
    operations->setObjectName(QStringLiteral("operationsGroup"));
    // The operations column keeps a fixed 320 pixels; the grid takes all the remaining width.
    operations->setFixedWidth(320);
    auto *opLayout = new QVBoxLayout(operations);
    m_memo1 = new QPlainTextEdit(operations);
    m_memo1->setObjectName(QStringLiteral("Memo1"));
    m_memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    opLayout->addWidget(m_memo1, 1);
    QPushButton *addbtn =
        button(operations, "Addbtn", QStringLiteral("ارسال پیامک"), ui::picture::kSend);
    addbtn->setToolTip(kHint);
    QPushButton *delbtn = button(operations, "Delbtn", QStringLiteral("حذف"), ui::picture::kDelete);
    QPushButton *history =
        button(operations, "Historybtn", QStringLiteral("سابقه ارسال"), ui::picture::kHistory);
    QPushButton *close =
        button(operations, "RzBitBtn1", QStringLiteral("بستن"), ui::picture::kClose);
    close->setToolTip(kHint);
    opLayout->addWidget(addbtn);
    opLayout->addWidget(delbtn);
    opLayout->addWidget(history);
    opLayout->addWidget(close);
    body->addWidget(operations);

    // Which number a student's message goes to: never shown and never read;
    // a message always goes to the number its queue row holds.
    m_numberGroup = new QGroupBox(QStringLiteral("شماره جهت ارسال برای دانش آموزان"), this);
    m_numberGroup->setObjectName(QStringLiteral("numberGroup"));
    auto *numberLayout = new QVBoxLayout(m_numberGroup);
    const std::pair<const char *, QString> radios[] = {
        {"R1", QStringLiteral("پیام برای پدر")},
        {"R2", QStringLiteral("پیام برای مادر")},
        {"R3", QStringLiteral("پیام برای دانش آموز")},
        {"R4", QStringLiteral("پیام برای شماره مخصوص پیامک")},
    };
    for (const auto &[name, caption] : radios) {
        auto *r = new QRadioButton(caption, m_numberGroup);
        r->setObjectName(QLatin1String(name));
        numberLayout->addWidget(r);
    }
    m_numberGroup->findChild<QRadioButton *>(QStringLiteral("R4"))->setChecked(true);
    m_numberGroup->hide();

    connect(selectAll, &QToolButton::clicked, this, &TSmsSenderfrm::markAllShown);
    connect(clearAll, &QToolButton::clicked, this, &TSmsSenderfrm::clearAllMarks);
    connect(addbtn, &QPushButton::clicked, this, &TSmsSenderfrm::sendMarked);
    connect(laterbtn, &QToolButton::clicked, this, &TSmsSenderfrm::sendLater);
    connect(unschedulebtn, &QToolButton::clicked, this, &TSmsSenderfrm::clearSendTime);
    connect(hoursbtn, &QToolButton::clicked, this, &TSmsSenderfrm::showSendingHours);
    connect(delbtn, &QPushButton::clicked, this, &TSmsSenderfrm::deleteMarked);
    connect(history, &QPushButton::clicked, this, &TSmsSenderfrm::showSendHistory);
    connect(close, &QPushButton::clicked, this, &TSmsSenderfrm::closeDialog);
    // In a QDialog, push buttons default to autoDefault, so Enter would press one of them, for
    // instance while a number is being typed in the grid; turning it off keeps Enter from sending
    // or deleting.
    addbtn->setAutoDefault(false);
    delbtn->setAutoDefault(false);
    history->setAutoDefault(false);
    close->setAutoDefault(false);

    // At 50 ms the screen follows the run at most 20 times a second. The timer starts when the
    // first message starts and stops in runEnded().
    m_shown = new QTimer(this);
    m_shown->setInterval(50);
    connect(m_shown, &QTimer::timeout, this, &TSmsSenderfrm::showRunState);
}

void TSmsSenderfrm::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, e.g. restoring from the task bar; those
    // keep the grid and its marks as they were.
    QDialog::showEvent(event);
    // Restored from the task bar: the queue stays as the user left it. The
    // marks of refused messages and of messages sent today last until the
    // dialog is opened again.
    if (!event->spontaneous()) {
        m_refused.clear();
        m_heldBack.clear();
        m_sentToday.clear();
        showQueue();
    }
}

void TSmsSenderfrm::showQueue()
{
    ui::guarded(this, [&] {
        // The grid's sort is dropped before reloading, so rows come in the order the show query
        // gives.
        m_dbtable->clearSort();
        m_SQLQURY.setConnection(m_context.Connection());
        m_SQLQURY.setSql(sending::kShowSql);
        // Edits made in the grid are written back to smstmp, and only to the fields listed as
        // editable.
        m_SQLQURY.setUpdateTable(QStringLiteral("smstmp"));
        m_SQLQURY.setEditableFields(sending::kShowEditable);
        m_SQLQURY.open();
        // The doubtful and opted-out sets are read together with the queue so that rowLook()
        // colours match the rows just loaded.
        m_doubtful = sending::doubtfulRows(m_context.Connection());
        m_optedOut = sending::optedOutRows(m_context.Connection());
        grid::filldbgridR(m_SQLQURY, m_dbtable, sending::kShowTitles, sending::kShowHidden);
    });
}

void TSmsSenderfrm::markAllShown()
{
    ui::guarded(this, [&] {
        // A dataset without a sel column has nothing to mark, so both marking buttons do nothing
        // then.
        if (m_SQLQURY.fieldIndex(QStringLiteral("sel")) < 0)
            return;
        // The grid's filter goes to markAll as SQL and bound values, so only rows passing the
        // filter row are marked, not the whole queue.
        const grid::Condition c = m_dbtable->filterCondition();
        sending::markAll(m_context.Connection(), c.sql, c.values);
        m_dbtable->refresh();
    });
}

void TSmsSenderfrm::clearAllMarks()
{
    ui::guarded(this, [&] {
        if (m_SQLQURY.fieldIndex(QStringLiteral("sel")) < 0)
            return;
        sending::clearAll(m_context.Connection());
        m_dbtable->refresh();
    });
}

void TSmsSenderfrm::deleteMarked()
{
    // No deletion during a run. submit() writes a pending cell edit first, and if that fails
    // nothing is deleted.
    if (m_run || !m_dbtable->submit())
        return;
    // Asked first, with the count; by default nothing goes. The queue is
    // listed afresh once the rows are gone.
    bool deleted = false;
    ui::guarded(this, [&] {
        const QSqlDatabase db = m_context.Connection();
        const int marked = sending::markedCount(db);
        // With 0 marked rows no question is asked and deleteMarked runs anyway. Otherwise only the
        // first answer (index 0) goes on; cancel, the default, returns.
        if (marked > 0 &&
            ui::MessageBox::question(this, kDeleteMarked.arg(common::persianNumber(marked)),
                                     kDeleteMarkedAnswers, 1) != 0)
            return;
        sending::deleteMarked(db);
        deleted = true;
    });
    // The queue is reloaded only when deleteMarked returned inside the guarded block.
    if (deleted)
        showQueue();
}

QVariant TSmsSenderfrm::rowLook(int row, int role) const
{
    // Rows outside the dataset, or a dataset without rowids, get no special look.
    if (!m_SQLQURY.hasRowId() || row < 0 || row >= m_SQLQURY.rowCount())
        return {};
    const qint64 rowid = m_SQLQURY.rowId(row);
    // The marks are checked in a fixed order: refused, opted out, held back, doubtful, sent today.
    // The first match decides every role, so a row both doubtful and sent today shows only the
    // doubtful look.
    if (const auto refused = m_refused.constFind(rowid); refused != m_refused.cend()) {
        switch (role) {
        case Qt::BackgroundRole:
            return QColor(255, 190, 190);
        case Qt::ForegroundRole:
            return QColor(140, 0, 0);
        case Qt::ToolTipRole:
            // The tooltip is a fixed Persian lead-in followed by the relay's own answer text
            // stored for that rowid.
            return QStringLiteral("سرویس پیامک این پیامک را نپذیرفت و در صف ماند. پاسخ سرویس:\n") +
                   *refused;
        default:
            return {};
        }
    }
    // Its number is on the stop list: it is not sent, whatever else holds.
    if (m_optedOut.contains(rowid))
        return ui::optedOutLook(role);
    if (const auto held = m_heldBack.constFind(rowid); held != m_heldBack.cend()) {
        // Not requested (a number that is no mobile number): the tooltip
        // is the reason itself, as the history records it.
        switch (role) {
        case Qt::BackgroundRole:
            return QColor(255, 190, 190);
        case Qt::ForegroundRole:
            return QColor(140, 0, 0);
        case Qt::ToolTipRole:
            return *held;
        default:
            return {};
        }
    }
    if (m_doubtful.contains(rowid)) {
        switch (role) {
        case Qt::BackgroundRole:
            return QColor(221, 204, 255);
        case Qt::ToolTipRole:
            return kMayHaveArrivedTip;
        default:
            return {};
        }
    }
    if (const auto sent = m_sentToday.constFind(rowid); sent != m_sentToday.cend()) {
        switch (role) {
        case Qt::BackgroundRole:
            return QColor(255, 224, 178);
        case Qt::ToolTipRole:
            // The stored time is converted to local time and formatted as hours and minutes with a
            // Persian locale.
            return QStringLiteral("همین پیامک امروز ساعت %1 به همین شماره فرستاده شده است.")
                .arg(QLocale(QLocale::Persian, QLocale::Iran)
                         .toString(sent->toLocalTime().time(), QStringLiteral("HH:mm")));
        default:
            return {};
        }
    }
    return {};
}

void TSmsSenderfrm::enableActions(bool enabled)
{
    // The close button is not in this list and stays enabled; closing during a run is refused by
    // reject(), which QDialog's close handling calls.
    for (const char *name : {"Addbtn", "Laterbtn", "Unschedulebtn", "Hoursbtn", "Delbtn",
                             "Historybtn", "RzToolButton1", "RzToolButton2"})
        if (auto *b = findChild<QAbstractButton *>(QLatin1String(name)))
            b->setEnabled(enabled);
}

QList<qint64> TSmsSenderfrm::markedRowids() const
{
    QList<qint64> rowids;
    // Marks are read from the database, not from the grid, so callers submit pending edits first.
    for (const message::QueuedMessage &row : sending::readMarkedRows(m_context.Connection()))
        rowids << row.rowid;
    return rowids;
}

sending::Answer TSmsSenderfrm::answer(const sending::Asked &asked)
{
    using sending::Answer;
    using sending::Question;
    int answered = 0;
    switch (asked.question) {
    case Question::OutsideWindow: {
        const sending::SendingWindow window = sending::readSendingWindow(m_context.Connection());
        QStringList buttons = kOutsideWindowAnswers;
        // The first button text gets the opening minute; the others have no placeholders.
        buttons[0] = buttons[0].arg(sending::SendingWindow::minuteText(window.opens));
        answered = ui::MessageBox::question(
            this,
            kOutsideWindow.arg(sending::dueSentence(m_now()), window.opensText(),
                               window.closesText(),
                               sending::SendingWindow::minuteText(window.opens),
                               common::persianNumber(asked.count),
                               sending::dueSentence(asked.opening)),
            buttons, 0, kOutsideWindowTitle);
        break;
    }
    case Question::MayHaveArrived:
        // Refreshed with the queue; redrawn before the question.
        m_doubtful = sending::doubtfulRows(m_context.Connection());
        m_optedOut = sending::optedOutRows(m_context.Connection());
        m_dbtable->model()->redecorate();
        answered = ui::MessageBox::question(
            this,
            kMayHaveArrived.arg(common::persianNumber(asked.count),
                                common::persianNumber(asked.of)),
            kMayHaveArrivedAnswers, 0);
        break;
    case Question::SentToday:
        // Marked in the grid (orange, with the time they went), and asked about.
        for (auto it = asked.rows.cbegin(); it != asked.rows.cend(); ++it)
            m_sentToday.insert(it.key(), it.value());
        m_dbtable->model()->redecorate();
        answered = ui::MessageBox::question(
            this,
            kSentToday.arg(common::persianNumber(asked.count), common::persianNumber(asked.of)),
            kSentTodayAnswers, 0);
        break;
    }
    // Answer 0 to the two duplicate questions means leaving those rows out, and the run unmarks
    // them, hence the refresh. For the outside-window question, 0 means schedule, and sendMarked()
    // reloads the queue in its Scheduled case instead.
    if (answered == 0 && asked.question != Question::OutsideWindow)
        m_dbtable->refresh(); // the rows left out are unmarked
    return Answer(answered);
}

void TSmsSenderfrm::sendMarked()
{
    if (m_run || !m_dbtable->submit()) // a number just typed goes out too
        return;
    // The run is owned here until it actually starts sending; on every other outcome it is
    // destroyed when this function returns.
    std::unique_ptr<sending::SendRun> run;
    sending::Began began = sending::Began::NothingToSend;
    const bool asked = ui::guarded(this, [&] {
        const QSqlDatabase db = m_context.Connection();
        m_doubtful = sending::doubtfulRows(db);
        m_dbtable->model()->redecorate();
        run = std::make_unique<sending::SendRun>(
            db, m_loadSettings ? m_loadSettings() : relay::Settings::load(), this);
        run->setProtection(m_protection);
        run->setClock(m_now);
        // The run's questions are put to the user through answer(), which may also recolour the
        // grid before asking.
        run->setPolicy({[this](const sending::Asked &a) { return answer(a); }});
        // Signals are connected before sendMarked() so nothing emitted while the run starts is
        // missed.
        follow(run.get());
        began = run->sendMarked();
    });
    // When the guarded block did not complete, nothing is reported and the run is dropped.
    if (!asked)
        return;
    switch (began) {
    case sending::Began::NothingToSend:
        // Nothing marked: say how to mark.
        ui::MessageBox::information(this, kNothingMarked);
        return;
    case sending::Began::Cancelled:
        return;
    case sending::Began::Scheduled:
        showQueue();
        ui::MessageBox::information(this, run->report().head, kReportTitle);
        return;
    case sending::Began::AllLeftOut:
        // What all the marked rows were left out as.
        showQueue();
        ui::MessageBox::information(this, run->report().text(), kReportTitle);
        return;
    case sending::Began::Sending:
        break;
    }
    // The run goes on from the window's events; its end comes to runEnded.
    m_run = run.release();
    enableActions(false);
}

void TSmsSenderfrm::follow(sending::SendRun *run)
{
    // The counts, the recipient and any unshown lines from a previous run are discarded.
    m_state = {};
    connect(run, &sending::SendRun::statementRead, this,
            [](const QString &statement) { QGuiApplication::clipboard()->setText(statement); });
    connect(run, &sending::SendRun::messageStarted, this,
            [this, run](int, int total, const QString &recipient) {
                m_state.recipient = recipient;
                m_state.total = total;
                // The progress window is created on the first started message only, so a run that
                // starts no message never shows one. Its stop button is wired to requestStop.
                if (!m_progress) {
                    m_progress = new SendProgressDialog(this);
                    connect(m_progress, &SendProgressDialog::stopAsked, run,
                            &sending::SendRun::requestStop);
                    // The state is shown once at once rather than 50 ms later, then the timer
                    // keeps it current.
                    showRunState();
                    m_shown->start();
                }
            });
    connect(run, &sending::SendRun::progressed, this, [this](int finished, int total) {
        // These handlers only record state; nothing is drawn until the next timer tick.
        m_state.finished = finished;
        m_state.total = total;
    });
    connect(run, &sending::SendRun::logged, this, [this](int number, const QString &line) {
        // Each log line is prefixed with its number in Persian digits followed by ") ".
        m_state.newLines << common::persianNumber(number) + QStringLiteral(") ") + line;
    });
    connect(run, &sending::SendRun::refused, this,
            [this](qint64 rowid, const QString &answer) { m_refused.insert(rowid, answer); });
    connect(run, &sending::SendRun::heldBack, this,
            [this](qint64 rowid, const QString &reason) { m_heldBack.insert(rowid, reason); });
    connect(run, &sending::SendRun::finished, this, &TSmsSenderfrm::runEnded);
}

void TSmsSenderfrm::runEnded()
{
    // m_run is copied first because it is cleared below, before the run is released.
    sending::SendRun *run = m_run;
    m_shown->stop();
    // After stopping the timer, one last showRunState() writes out lines still waiting in m_state.
    showRunState();
    delete m_progress;
    m_progress = nullptr;
    // The grid shows what the table holds now, also after a stop or a failure.
    showQueue();
    // The report is copied before deleteLater. Deletion is deferred to the event loop because
    // runEnded runs inside the run's own finished signal.
    const sending::RunReport report = run->report();
    m_run = nullptr;
    run->deleteLater();
    enableActions(true);
    // A run that counted no messages adds nothing to the log and shows no report.
    if (report.outcome.total > 0) {
        // The report: how the run ended, then a line a count; the same lines
        // end the log.
        const QString lines = report.lines.join(u'\n');
        m_memo1->appendPlainText(kReportTitle + QStringLiteral(":\n") + lines);
        // On failure the report is shown as an error, with a blank line between the head and the
        // titled lines; otherwise it is shown as information.
        if (report.failed())
            ui::MessageBox::error(this, report.head + QStringLiteral("\n\n") + kReportTitle +
                                            QStringLiteral(":\n") + lines);
        else
            ui::MessageBox::information(this, report.head + u'\n' + lines, kReportTitle);
    }
}

void TSmsSenderfrm::sendLater()
{
    // A cell still being edited is saved first, so the marks read next include it.
    if (!m_dbtable->submit())
        return;
    ui::guarded(this, [&] {
        const QSqlDatabase db = m_context.Connection();
        const QList<qint64> marked = markedRowids();
        if (marked.isEmpty()) {
            ui::MessageBox::information(this, kNothingMarkedForTime);
            return;
        }
        // The dialog gets the sending window, the number of marked rows and the dialog's clock.
        SendLaterDialog later(sending::readSendingWindow(db), int(marked.size()), m_now, this);
        if (later.exec() != QDialog::Accepted)
            return;
        // given is the number of rows the scheduler actually changed, and that is the number
        // reported, not the number marked.
        const int given = sending::scheduleRows(db, marked, later.due());
        showQueue();
        ui::MessageBox::information(
            this, QStringLiteral("%1 پیامک برای %2 زمان بندی شد و بی علامت در صف ماند.")
                      .arg(common::persianNumber(given), sending::dueSentence(later.due())));
    });
}

void TSmsSenderfrm::clearSendTime()
{
    if (!m_dbtable->submit())
        return;
    ui::guarded(this, [&] {
        const QList<qint64> marked = markedRowids();
        if (marked.isEmpty()) {
            ui::MessageBox::information(this, kNothingMarkedForTime);
            return;
        }
        // cleared counts only marked rows that had a time; 0 gives the message that none had one.
        const int cleared = sending::unscheduleRows(m_context.Connection(), marked);
        showQueue();
        ui::MessageBox::information(
            this, cleared > 0
                      ? QStringLiteral("زمان ارسال %1 پیامک برداشته شد؛ در صف ماندند و با «ارسال "
                                       "پیامک» فرستاده می شوند.")
                            .arg(common::persianNumber(cleared))
                      : QStringLiteral("هیچ یک از پیامک های انتخاب شده زمان ارسال نداشت."));
    });
}

void TSmsSenderfrm::showSendingHours()
{
    SendingHoursDialog hours(m_context.Connection(), this);
    // Lets a test configure the dialog before it runs modally.
    if (m_configureHours)
        m_configureHours(hours);
    hours.exec();
}

void TSmsSenderfrm::showRunState()
{
    // Pending lines are joined and appended in one call per tick, so a burst of log lines costs
    // one append.
    if (!m_state.newLines.isEmpty()) {
        m_memo1->appendPlainText(m_state.newLines.join(u'\n'));
        m_state.newLines.clear();
    }
    if (m_progress)
        m_progress->showProgress(m_state.finished, m_state.total, m_state.recipient);
}

void TSmsSenderfrm::showSendHistory()
{
    // Made afresh for every opening, so its days start at today's.
    THistoryfrm history(m_context, this);
    history.exec();
}

void TSmsSenderfrm::closeDialog()
{
    close();
}

void TSmsSenderfrm::reject()
{
    // Not while messages go out: the run ends first (its stop button).
    if (m_run)
        return;
    // Escape, the close button and the window's close all end here, so none of them closes the
    // dialog while a run is set.
    QDialog::reject();
}
