#include "send/TSmsSenderfrm.h"

#include "common/PersianNumber.h"
#include "relay/Senderm.h"
#include "relay/Settings.h"
#include "send/Dispatcher.h"
#include "send/Queue.h"
#include "send/SendProgressDialog.h"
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

#include <QClipboard>
#include <QColor>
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
const QString &TSmsSenderfrm::kStopped = sending::kStopped;
const QString TSmsSenderfrm::kDeleteMarked = QStringLiteral("%1 پیامک از صف حذف شود؟");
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

TSmsSenderfrm::TSmsSenderfrm(ui::AppContext &context, QWidget *parent)
    : ui::LazyDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("SmsSenderfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(10));
    resize(980, 620);

    m_SQLQURY.setObjectName(QStringLiteral("SQLQURY"));
    ui::centreOnScreen(this);
    buildNowOrWhenShown(context.buildDialogsWhenShown());
}

void TSmsSenderfrm::build()
{
    const ui::ImageList &pictures = m_context.ilMenu();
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
    auto button = [&](QWidget *owner, const char *name, const QString &caption, int picture) {
        auto *b = new QPushButton(pictures.icon(picture), caption, owner);
        b->setObjectName(QLatin1String(name));
        b->setIconSize(pictures.size());
        b->setMinimumHeight(pictures.size().height() + 12);
        return b;
    };

    auto *layout = new QVBoxLayout(this);

    QToolButton *selectAll =
        toolButton("RzToolButton1", QStringLiteral("انتخاب همه "), ui::picture::kMarkAll);
    QToolButton *clearAll = toolButton("RzToolButton2", QStringLiteral("برداشتن همه انتخاب ها"),
                                       ui::picture::kClearAll);
    auto *toolbar = new QHBoxLayout;
    toolbar->addWidget(selectAll);
    toolbar->addWidget(clearAll);
    toolbar->addStretch();
    layout->addLayout(toolbar);

    auto *body = new QHBoxLayout;
    layout->addLayout(body, 1);

    m_dbtable = new grid::DataGrid(this);
    m_dbtable->setObjectName(QStringLiteral("dbtable"));
    ui::setNumberColumn(m_dbtable->model(), message::queueColumn(&message::QueuedMessage::number));
    // A template that does not use the name: the roster's name is shown.
    m_dbtable->model()->setCellDecorator(
        QStringLiteral("stuname"), [this](int row, const QVariant &value, int role) -> QVariant {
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
    m_dbtable->model()->setRowDecorator(
        [this](int row, const QVariant &, int role) { return rowLook(row, role); });
    body->addWidget(m_dbtable, 1);

    auto *operations = new QGroupBox(QStringLiteral("عملیات"), this);
    operations->setObjectName(QStringLiteral("operationsGroup"));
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
    connect(delbtn, &QPushButton::clicked, this, &TSmsSenderfrm::deleteMarked);
    connect(history, &QPushButton::clicked, this, &TSmsSenderfrm::showSendHistory);
    connect(close, &QPushButton::clicked, this, &TSmsSenderfrm::closeDialog);
    addbtn->setAutoDefault(false);
    delbtn->setAutoDefault(false);
    history->setAutoDefault(false);
    close->setAutoDefault(false);
}

void TSmsSenderfrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Restored from the task bar: the queue stays as the user left it. The
    // marks of refused messages and of messages sent today last until the
    // dialog is opened again.
    if (!event->spontaneous()) {
        m_refused.clear();
        m_sentToday.clear();
        showQueue();
    }
}

void TSmsSenderfrm::showQueue()
{
    ui::guarded(this, [&] {
        m_dbtable->clearSort();
        m_SQLQURY.setConnection(m_context.Connection());
        m_SQLQURY.setSql(sending::kShowSql);
        m_SQLQURY.setUpdateTable(QStringLiteral("smstmp"));
        m_SQLQURY.setEditableFields(sending::kShowEditable);
        m_SQLQURY.open();
        m_doubtful = sending::doubtfulRows(m_context.Connection());
        grid::filldbgridR(m_SQLQURY, m_dbtable, sending::kShowTitles, sending::kShowHidden);
    });
}

void TSmsSenderfrm::markAllShown()
{
    if (m_sending)
        return;
    ui::guarded(this, [&] {
        if (m_SQLQURY.fieldIndex(QStringLiteral("sel")) < 0)
            return;
        const grid::Condition c = m_dbtable->filterCondition();
        sending::markAll(m_context.Connection(), c.sql, c.values);
        m_dbtable->refresh();
    });
}

void TSmsSenderfrm::clearAllMarks()
{
    if (m_sending)
        return;
    ui::guarded(this, [&] {
        if (m_SQLQURY.fieldIndex(QStringLiteral("sel")) < 0)
            return;
        sending::clearAll(m_context.Connection());
        m_dbtable->refresh();
    });
}

void TSmsSenderfrm::deleteMarked()
{
    if (m_sending || !m_dbtable->submit())
        return;
    // Asked first, with the count; by default nothing goes. The queue is
    // listed afresh once the rows are gone.
    bool deleted = false;
    ui::guarded(this, [&] {
        const QSqlDatabase db = m_context.Connection();
        const int marked = sending::markedCount(db);
        if (marked > 0 &&
            ui::MessageBox::question(this, kDeleteMarked.arg(common::persianNumber(marked)),
                                     kDeleteMarkedAnswers, 1) != 0)
            return;
        sending::deleteMarked(db);
        deleted = true;
    });
    if (deleted)
        showQueue();
}

QVariant TSmsSenderfrm::rowLook(int row, int role) const
{
    if (!m_SQLQURY.hasRowId() || row < 0 || row >= m_SQLQURY.rowCount())
        return {};
    const qint64 rowid = m_SQLQURY.rowId(row);
    if (const auto refused = m_refused.constFind(rowid); refused != m_refused.cend()) {
        switch (role) {
        case Qt::BackgroundRole:
            return QColor(255, 190, 190);
        case Qt::ForegroundRole:
            return QColor(140, 0, 0);
        case Qt::ToolTipRole:
            return QStringLiteral("سرویس پیامک این پیامک را نپذیرفت و در صف ماند. پاسخ سرویس:\n") +
                   *refused;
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
            return QStringLiteral("همین پیامک امروز ساعت %1 به همین شماره فرستاده شده است.")
                .arg(QLocale(QLocale::Persian, QLocale::Iran)
                         .toString(sent->toLocalTime().time(), QStringLiteral("HH:mm")));
        default:
            return {};
        }
    }
    return {};
}

void TSmsSenderfrm::sendMarked()
{
    if (m_sending || !m_dbtable->submit()) // a number just typed goes out too
        return;
    int sentToday = 0;
    int leftOutDoubtful = 0;
    bool go = false;
    ui::guarded(this, [&] {
        const QSqlDatabase db = m_context.Connection();
        // Nothing marked: say how to mark.
        if (sending::markedCount(db) == 0) {
            ui::MessageBox::information(this, kNothingMarked);
            return;
        }
        // An account that cannot send sends nothing.
        const QString problem = sending::accountProblem(account::readAccount(db, m_protection));
        if (!problem.isEmpty()) {
            ui::MessageBox::error(this, problem);
            return;
        }
        // What all the marked rows were left out as, when they all were.
        const auto nothingLeft = [&](const QString &why) {
            if (sending::markedCount(db) > 0)
                return false;
            showQueue();
            sending::Dispatcher::Outcome none;
            none.sentToday = sentToday;
            none.leftOutDoubtful = leftOutDoubtful;
            ui::MessageBox::information(
                this, why + u'\n' + sending::summaryLines(none, false).join(u'\n'), kReportTitle);
            return true;
        };
        // Messages that may have reached the relay in an earlier run: asked
        // about first; by default they stay out.
        m_doubtful = sending::doubtfulRows(db);
        QList<qint64> doubtful;
        for (const message::QueuedMessage &row : sending::readMarkedRows(db))
            if (m_doubtful.contains(row.rowid))
                doubtful << row.rowid;
        m_dbtable->model()->redecorate();
        if (!doubtful.isEmpty()) {
            const int answer = ui::MessageBox::question(
                this,
                kMayHaveArrived.arg(common::persianNumber(doubtful.size()),
                                    common::persianNumber(sending::markedCount(db))),
                kMayHaveArrivedAnswers, 0);
            if (answer == 2)
                return;
            if (answer == 0) {
                sending::unmarkRows(db, doubtful);
                leftOutDoubtful = int(doubtful.size());
                m_dbtable->refresh();
                if (nothingLeft(QStringLiteral("همه پیامک های انتخاب شده ممکن است پیش تر به "
                                               "سرویس پیامک رسیده باشند؛ پیامکی فرستاده نشد.")))
                    return;
            }
        }
        // Messages that went out today already: marked in the grid, and asked about.
        const QHash<qint64, QDateTime> sent = sending::sentToday(db, sending::readMarkedRows(db));
        for (auto it = sent.cbegin(); it != sent.cend(); ++it)
            m_sentToday.insert(it.key(), it.value());
        m_dbtable->model()->redecorate();
        if (!sent.isEmpty()) {
            const int answer = ui::MessageBox::question(
                this,
                kSentToday.arg(common::persianNumber(sent.size()),
                               common::persianNumber(sending::markedCount(db))),
                kSentTodayAnswers, 0);
            if (answer == 2)
                return;
            if (answer == 0) {
                sending::unmarkRows(db, sent.keys());
                sentToday = int(sent.size());
                m_dbtable->refresh();
                if (nothingLeft(leftOutDoubtful > 0
                                    ? QStringLiteral("هیچ یک از پیامک های انتخاب شده فرستاده "
                                                     "نشد.")
                                    : QStringLiteral("همه پیامک های انتخاب شده امروز فرستاده "
                                                     "شده بودند؛ پیامکی فرستاده نشد.")))
                    return;
            }
        }
        go = true;
    });
    if (go)
        runSend(sentToday, leftOutDoubtful);
}

void TSmsSenderfrm::runSend(int sentToday, int leftOutDoubtful)
{
    m_sending = true;
    m_stopAsked = false;
    std::unique_ptr<SendProgressDialog> progress;
    sending::Dispatcher::Outcome outcome;
    bool accepted = false;
    std::exception_ptr failure;
    m_run = {};
    QTimer shown;
    shown.setInterval(50);
    connect(&shown, &QTimer::timeout, this, &TSmsSenderfrm::showRunState);
    try {
        const relay::Settings settings =
            m_loadSettings ? m_loadSettings() : relay::Settings::load();
        accepted = settings.acceptedAnswer.has_value();
        sending::Dispatcher dispatcher(m_context.Connection(), settings.primarySendUrl(),
                                       settings.fallbackSendUrl(),
                                       [settings](const QString &body, const QString &url) {
                                           return relay::Senderm(body, url, settings);
                                       });
        dispatcher.setProtection(m_protection);
        dispatcher.setParallel(settings.parallelSends);
        dispatcher.setAcceptedAnswer(settings.acceptedAnswer);
        dispatcher.onStatement = [](const QString &statement) {
            QGuiApplication::clipboard()->setText(statement);
        };
        dispatcher.onStart = [&](int, int total, const message::QueuedMessage &row) {
            m_run.recipient = message::recipientText(row);
            m_run.total = total;
            if (!progress) {
                progress = std::make_unique<SendProgressDialog>(this);
                m_progress = progress.get();
                showRunState();
                shown.start();
            }
        };
        dispatcher.onProgress = [&](int finished, int total) {
            m_run.finished = finished;
            m_run.total = total;
        };
        dispatcher.onLog = [&](int number, const QString &line) {
            m_run.newLines << common::persianNumber(number) + QStringLiteral(") ") + line;
        };
        dispatcher.onRefused = [&](qint64 rowid, const QString &answer) {
            m_refused.insert(rowid, answer);
        };
        dispatcher.stopRequested = [&] {
            return m_stopAsked || (progress && progress->stopRequested());
        };
        outcome = dispatcher.run();
        outcome.sentToday = sentToday;
        outcome.leftOutDoubtful = leftOutDoubtful;
    } catch (...) {
        failure = std::current_exception();
    }
    shown.stop();
    showRunState();
    m_progress = nullptr;
    progress.reset();
    // The grid shows what the table holds now, also after a stop or a failure.
    showQueue();
    if (failure) {
        // Nothing was sent (the account, the settings or the queue could not be read).
        ui::guarded(this, [&] { std::rethrow_exception(failure); });
    } else if (outcome.total > 0) {
        // The report: how the run ended, then a line a count; the same lines
        // end the log.
        const QStringList lines = sending::summaryLines(outcome, accepted);
        const QString head = sending::reportHead(outcome);
        m_memo1->appendPlainText(kReportTitle + QStringLiteral(":\n") + lines.join(u'\n'));
        if (!outcome.failure.isEmpty() || outcome.failed > 0)
            ui::MessageBox::error(this, head + QStringLiteral("\n\n") + kReportTitle +
                                            QStringLiteral(":\n") + lines.join(u'\n'));
        else
            ui::MessageBox::information(this, head + u'\n' + lines.join(u'\n'), kReportTitle);
    }
    m_sending = false;
}

void TSmsSenderfrm::showRunState()
{
    if (!m_run.newLines.isEmpty()) {
        m_memo1->appendPlainText(m_run.newLines.join(u'\n'));
        m_run.newLines.clear();
    }
    if (m_progress)
        m_progress->showProgress(m_run.finished, m_run.total, m_run.recipient);
}

void TSmsSenderfrm::showSendHistory()
{
    if (m_sending)
        return;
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
    if (m_sending)
        return;
    QDialog::reject();
}
