/*
 * Runs one send of due messages without a window and reports it on the given stream. start() opens
 * the database under its own connection name, builds a SendRun, and either ends at once (nothing
 * due, an error, a report ready) or waits for SendRun::finished, which calls report(). Every way
 * out goes through end(), so finished() always comes from the event loop with one of the three
 * exit codes. A stop can be asked before the run exists: m_stopRequested carries it over. The run
 * is destroyed before the database connection it works on.
 */
#include "send/DueCommand.h"

#include "account/Account.h"
#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "message/SqlFunctions.h"
#include "send/DueSender.h"
#include "send/DueTimes.h"
#include "send/SendRun.h"
#include "store/Database.h"

#include <QTimer>

namespace sending {

const QString DueCommand::kPasswordNeedsDesktop = QStringLiteral(
    "رمز حساب پیامک با کلیدی از سرویس نگهداری رمزهای میز کار (Secret Service) قفل شده است و "
    "ارسال خودکار، که بی میز کار اجرا می شود، به آن دسترسی ندارد؛ هیچ پیامکی فرستاده نشد.\n"
    "راه چاره: برنامه را باز کنید، در پنجره ارسال «ساعت ارسال» را بزنید، «ارسال خودکار وقتی برنامه "
    "بسته است» را علامت بزنید و «ذخیره» را بزنید: برنامه رمز را با کلید پرونده ای همین کاربر "
    "(account.key) نگه می دارد تا ارسال خودکار هم آن را بخواند.");
const QString DueCommand::kProgramOpen = QStringLiteral(
    "برنامه پیامک مدرسه باز است و پیامک های زمان بندی شده را خودش می فرستد؛ این فرمان کاری نکرد.");
const QString DueCommand::kAnotherRun =
    QStringLiteral("ارسال خودکار دیگری هم اکنون در جریان است؛ این فرمان کاری نکرد.");

DueCommand::DueCommand(const QString &databaseFolder, QTextStream &out, QObject *parent)
    : QObject(parent), m_folder(databaseFolder), m_out(out),
      m_now([] { return QDateTime::currentDateTimeUtc(); })
{}

DueCommand::~DueCommand()
{
    // The run goes before its connection.
    m_run.reset();
    m_database.reset();
}

void DueCommand::end(int code)
{
    // Flushing first puts every line of the report on the output before the caller can act on the
    // exit code.
    m_out.flush();
    // From the event loop: the caller may be about to run it.
    QTimer::singleShot(0, this, [this, code] { emit finished(code); });
}

void DueCommand::fail(const QString &why)
{
    m_out << why << Qt::endl;
    end(Failure);
}

void DueCommand::requestStop()
{
    m_stopRequested = true;
    if (m_run)
        m_run->requestStop();
}

void DueCommand::start()
{
    // Taken once, so the output title, every notice and the failure notice of this run all name
    // the same time.
    m_started = m_now();
    m_out << DueSender::noticeTitle(m_started) << Qt::endl;
    try {
        m_database =
            std::make_unique<store::Database>(QStringLiteral("senddue"), message::sqlFunctions());
        m_database->open(m_folder);
    } catch (const AppError &e) {
        fail(QStringLiteral("پایگاه داده باز نشد؛ هیچ پیامکی فرستاده نشد.\n") + e.message());
        return;
    }
    const QSqlDatabase db = m_database->connection();
    Began began = Began::NothingToSend;
    try {
        // The settings come from the loader when one was set, otherwise from
        // relay::Settings::load().
        m_run = std::make_unique<SendRun>(db, m_load ? m_load() : relay::Settings::load());
        m_run->setProtection(m_protection);
        m_run->setClock(m_now);
        if (m_stopRequested)
            m_run->requestStop();
        connect(m_run.get(), &SendRun::logged, this, [this](int number, const QString &line) {
            m_out << common::persianNumber(number) << QStringLiteral(") ") << line << '\n';
        });
        connect(m_run.get(), &SendRun::finished, this, &DueCommand::report);
        began = m_run->sendDue();
    } catch (const AppError &e) {
        // When the account's password is kept where this command cannot reach it and reading the
        // account confirms it cannot be opened, the fuller explanation replaces the thrown reason;
        // any error in this check leaves the original reason.
        QString why = e.message();
        try {
            if (account::passwordNeedsDesktop(db) &&
                account::readAccount(db, m_protection).passwordUnreadable)
                why = kPasswordNeedsDesktop;
        } catch (const AppError &) {
        }
        // The failure is also kept as a notice for the open program; if even that cannot be
        // written, the reason is still printed and the exit is Failure.
        try {
            addNotice(db,
                      DueSender::noticeTitle(m_started) +
                          QStringLiteral("\nپیامک های زمان بندی شده فرستاده نشدند و در صف "
                                         "ماندند:\n") +
                          why,
                      m_now());
        } catch (const AppError &) {
        }
        fail(why);
        return;
    }
    if (began == Began::Sending)
        return;
    // No message due and an empty report head: there is nothing to report, which counts as all
    // sent; any other result that started no sending (a head to show) is reported at once.
    if (began == Began::NothingToSend && m_run->report().head.isEmpty()) {
        m_out << QStringLiteral("زمان ارسال هیچ پیامکی نرسیده است.") << Qt::endl;
        end(AllSent);
        return;
    }
    report();
}

void DueCommand::report()
{
    const RunReport &r = m_run->report();
    m_out << QStringLiteral("گزارش ارسال:") << Qt::endl << r.text() << Qt::endl;
    try {
        addNotice(m_database->connection(), DueSender::noticeTitle(m_started) + u'\n' + r.text(),
                  m_now());
    } catch (const AppError &e) {
        m_out << e.message() << Qt::endl;
    }
    // Exit is SomeQueued when any row of the run stays queued or the run names a failure;
    // otherwise AllSent.
    end(r.stillQueued() > 0 || !r.outcome.failure.isEmpty() ? SomeQueued : AllSent);
}

} // namespace sending
