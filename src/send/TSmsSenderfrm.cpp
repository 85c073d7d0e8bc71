#include "send/TSmsSenderfrm.h"

#include "common/OffThread.h"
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
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

const QString TSmsSenderfrm::kCaption = QStringLiteral("ارسال پیامک های تولید شده");
const QString TSmsSenderfrm::kHint = QStringLiteral("جهت اعمال تغییرات انجام شده کلیک نمایید");
const QString TSmsSenderfrm::kStopped =
    QStringLiteral("ارسال به درخواست شما متوقف شد. %1 پیامک فرستاده و از صف برداشته شد؛ "
                   "%2 پیامک با علامت انتخاب در صف ماند.");
// (%1: the messages answered; %2: the marked messages not reached.)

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
    ui::setNumberColumn(m_dbtable->model(), QStringLiteral("SmsRecivier"));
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
    // Restored from the task bar: the queue stays as the user left it.
    if (!event->spontaneous())
        showQueue();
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
    if (m_sending)
        return;
    // No question asked; the queue is listed afresh once the rows are gone.
    if (ui::guarded(this, [&] { sending::deleteMarked(m_context.Connection()); }))
        showQueue();
}

void TSmsSenderfrm::sendMarked()
{
    if (m_sending || !m_dbtable->submit()) // a number just typed goes out too
        return;
    m_sending = true;
    std::unique_ptr<SendProgressDialog> progress;
    sending::Dispatcher::Outcome outcome;
    std::exception_ptr failure;
    try {
        const relay::Settings settings = relay::Settings::load();
        // Each exchange, one at a time, waits on another thread while this
        // one keeps the windows alive; the queue's statements stay here.
        sending::Dispatcher dispatcher(
            m_context.Connection(), settings.primarySendUrl(), settings.fallbackSendUrl(),
            [&settings](const QString &body, const QString &url) {
                return common::offThread([&] { return relay::Senderm(body, url, settings); });
            });
        dispatcher.setProtection(m_protection);
        dispatcher.onStatement = [](const QString &statement) {
            QGuiApplication::clipboard()->setText(statement);
        };
        dispatcher.onProgress = [&](int done, int total, const message::QueuedMessage &row) {
            if (!progress) {
                progress = std::make_unique<SendProgressDialog>(this);
                m_progress = progress.get();
            }
            progress->showProgress(done, total, message::recipientText(row));
        };
        dispatcher.onAnswer = [&](const QString &answer) { m_memo1->appendPlainText(answer); };
        dispatcher.stopRequested = [&] { return progress && progress->stopRequested(); };
        outcome = dispatcher.run();
    } catch (...) {
        failure = std::current_exception();
    }
    m_progress = nullptr;
    progress.reset();
    // The grid shows what the table holds now, also after a stop or a failure.
    showQueue();
    if (failure) {
        ui::guarded(this, [&] { std::rethrow_exception(failure); });
    } else if (outcome.stopped) {
        ui::MessageBox::information(
            this, kStopped.arg(common::persianNumber(outcome.answered),
                               common::persianNumber(outcome.total - outcome.handled)));
    }
    m_sending = false;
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
