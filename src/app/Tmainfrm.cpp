/*
 * Main window. It builds seven picture buttons, a fixed notice text and a hidden bar for unseen
 * notices, then opens the database; only when that succeeds does it make a DueSender. The dialogs
 * are made on demand through made() into QPointer members, all sharing m_context, and the context
 * gets two lambdas that reach the compose and send dialogs through their accessors. Closing and
 * ending wait for send runs: closeEvent defers while due messages go out, and endProgram polls
 * isWorking before it exits the event loops. The destructor deletes everything that uses the
 * connection before m_context goes.
 */
#include "app/Tmainfrm.h"

#include "app/TSmsSettingsfrm.h"
#include "compose/Tmakesmsfrm.h"
#include "compose/OptOutDialog.h"
#include "compose/Tminiselectformfrm.h"
#include "roster/Tsanaadfrm.h"
#include "send/DueSender.h"
#include "send/DueTimes.h"
#include "send/TSmsSenderfrm.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/Pictures.h"
#include "ui/Window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>

const QString Tmainfrm::kCaption = QStringLiteral("ارسال پیامک اطلاع رسانی  مدارس");

const QString Tmainfrm::kSeen = QStringLiteral("دیدم");

const QString Tmainfrm::kNotice = QStringLiteral(
    "این نرم افزار تنها پیامک های الگو (پترن) را که در آن تولید می شوند، از راه سرویس ارسال "
    "الگوی سامانه پیامک به شماره دانش آموز یا ولی او می رساند و امکان ارسال پیامک تبلیغاتی "
    "ندارد. هیچ اطلاعاتی جز خود این پیامک ها، که به سامانه پیامک فرستاده می شوند، از این رایانه "
    "خارج نمی شود.");

// Every Task is listed and there is no default, so the compiler can flag a value added later. The
// fall-through return makes None and the two student tasks Students.
store::RosterKind Tmainfrm::rosterOf(ui::Task task)
{
    switch (task) {
    case ui::Task::TeachersImport:
    case ui::Task::TeacherMessages:
        return store::RosterKind::Teachers;
    case ui::Task::None:
    case ui::Task::StudentsImport:
    case ui::Task::StudentMessages:
        break;
    }
    return store::RosterKind::Students;
}

Tmainfrm::Tmainfrm(const QString &databaseFolder, QDate today)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_context(today)
{
    // Code that holds only the context reaches these two dialogs through the accessors, so each is
    // made and built when first asked for.
    m_context.composeDialog = [this] { return static_cast<QDialog *>(makesmsfrm()); };
    m_context.sendDialog = [this] { return static_cast<QDialog *>(SmsSenderfrm()); };

    setObjectName(QStringLiteral("mainfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(8));
    // kHeight (313) leaves out the notice bar; showNotices grows the window by kNoticeHeight to
    // 463 when there are notices.
    setFixedSize(700, kHeight);

    addButton("RzBitBtn1", QStringLiteral("دریافت مشخصات دانش آموزان"), {264, 12, 164, 99},
              ui::picture::kStudents);
    addButton("RzBitBtn2", QStringLiteral("تنظیمات پیام کوتاه"), {434, 12, 159, 99},
              ui::picture::kSettings);
    addButton("RzBitBtn3", QStringLiteral("تولید پیامک برای دانش آموزان"), {434, 117, 159, 99},
              ui::picture::kCompose);
    addButton("RzBitBtn4", QStringLiteral("تولید پیامک برای دبیران "), {264, 117, 164, 99},
              ui::picture::kCompose);
    addButton("RzBitBtn5", QStringLiteral("ارسال پیامک های تولید شده "), {112, 117, 146, 99},
              ui::picture::kSendQueue);
    addButton("RzBitBtn7", QStringLiteral("دریافت مشخصات دبیران"), {112, 12, 146, 99},
              ui::picture::kTeachers);
    // A seventh, beside the six and smaller, that moves none of them.
    addButton("RzBitBtn8", QStringLiteral("فهرست لغو ارسال"), {6, 117, 100, 99},
              ui::picture::kOptOut)
        ->setToolTip(QStringLiteral("شماره هایی که هیچ پیامکی نمی گیرند"));
    const char *order[] = {"RzBitBtn1", "RzBitBtn2", "RzBitBtn3", "RzBitBtn4",
                           "RzBitBtn5", "RzBitBtn7", "RzBitBtn8"};
    // Chains the seven names in pairs: six calls, from order[0]→order[1] up to order[5]→order[6].
    for (int i = 0; i + 1 < 7; ++i)
        setTabOrder(findChild<QToolButton *>(QLatin1String(order[i])),
                    findChild<QToolButton *>(QLatin1String(order[i + 1])));

    auto *notice = new QLabel(kNotice, this);
    notice->setObjectName(QStringLiteral("Label1"));
    QFont bold = ui::tahoma(8);
    bold.setPixelSize(13);
    bold.setBold(true);
    notice->setFont(bold);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignCenter);
    notice->setMargin(6);
    // The bottom 96 pixels, 217 to 313, just under the second row of buttons (117 + 99 = 216).
    notice->setGeometry(0, kHeight - 96, width(), 96);

    connect(findChild<QToolButton *>(QStringLiteral("RzBitBtn1")), &QToolButton::clicked, this,
            &Tmainfrm::importStudents);
    connect(findChild<QToolButton *>(QStringLiteral("RzBitBtn2")), &QToolButton::clicked, this,
            &Tmainfrm::openAccountSettings);
    connect(findChild<QToolButton *>(QStringLiteral("RzBitBtn3")), &QToolButton::clicked, this,
            &Tmainfrm::composeForStudents);
    connect(findChild<QToolButton *>(QStringLiteral("RzBitBtn4")), &QToolButton::clicked, this,
            &Tmainfrm::composeForTeachers);
    connect(findChild<QToolButton *>(QStringLiteral("RzBitBtn5")), &QToolButton::clicked, this,
            &Tmainfrm::openSendQueue);
    connect(findChild<QToolButton *>(QStringLiteral("RzBitBtn7")), &QToolButton::clicked, this,
            &Tmainfrm::importTeachers);
    connect(findChild<QToolButton *>(QStringLiteral("RzBitBtn8")), &QToolButton::clicked, this,
            &Tmainfrm::openOptOutList);

    // The notices of what happened while nobody looked, below everything.
    m_noticeBar = new QFrame(this);
    m_noticeBar->setObjectName(QStringLiteral("noticeBar"));
    m_noticeBar->setFrameShape(QFrame::StyledPanel);
    m_noticeBar->setStyleSheet(QStringLiteral("#noticeBar { background: #fff8e1; }"));
    // Placed at y = kHeight, below the window's fixed height, so it is visible only once
    // showNotices enlarges the window.
    m_noticeBar->setGeometry(0, kHeight, width(), kNoticeHeight);
    auto *noticeLayout = new QHBoxLayout(m_noticeBar);
    auto *scroll = new QScrollArea(m_noticeBar);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { "
                                         "background: transparent; }"));
    m_noticeText = new QLabel(scroll);
    m_noticeText->setObjectName(QStringLiteral("noticelbl"));
    m_noticeText->setWordWrap(true);
    m_noticeText->setTextFormat(Qt::PlainText);
    m_noticeText->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    m_noticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(m_noticeText);
    noticeLayout->addWidget(scroll, 1);
    auto *seen = new QPushButton(kSeen, m_noticeBar);
    seen->setObjectName(QStringLiteral("noticebtn"));
    noticeLayout->addWidget(seen, 0, Qt::AlignBottom);
    connect(seen, &QPushButton::clicked, this, &Tmainfrm::dismissNotices);
    m_noticeBar->hide();

    ui::centreOnScreen(this);

    openDatabase(databaseFolder);
    // Without an open database m_dueSender stays null; startDueSending, closeEvent and isWorking
    // all check for that.
    if (m_context.database().isOpen()) {
        m_dueSender = new sending::DueSender(m_context.Connection(), this);
        connect(m_dueSender, &sending::DueSender::noticeAdded, this, &Tmainfrm::showNotices);
        // The send dialog's queue is reloaded only when that dialog is visible and not running its
        // own send. A close that closeEvent put off is made here, and it then succeeds because the
        // due run has ended.
        connect(m_dueSender, &sending::DueSender::runEnded, this, [this] {
            // The queue the send dialog shows has changed.
            if (m_sender && m_sender->isVisible() && !m_sender->isSending())
                m_sender->showQueue();
            if (m_closeWhenSent)
                close();
        });
        showNotices();
    }
}

void Tmainfrm::startDueSending()
{
    if (m_dueSender)
        m_dueSender->start();
}

void Tmainfrm::showNotices()
{
    QList<sending::Notice> notices;
    ui::guarded(this, [&] { notices = sending::readNotices(m_context.Connection()); });
    // No notices: the bar hides and the height goes back to kHeight.
    if (notices.isEmpty()) {
        m_noticeBar->hide();
        setFixedSize(700, kHeight);
        return;
    }
    QStringList texts;
    for (const sending::Notice &n : notices)
        texts << n.text;
    // For notices with ids 4, 7 and 9, m_lastNotice becomes 9, and the three texts are joined with
    // blank lines between them. The id is what dismissNotices hands to sending::dismissNotices.
    m_lastNotice = notices.constLast().id;
    m_noticeText->setText(texts.join(QStringLiteral("\n\n")));
    setFixedSize(700, kHeight + kNoticeHeight);
    m_noticeBar->show();
}

void Tmainfrm::dismissNotices()
{
    ui::guarded(this, [&] { sending::dismissNotices(m_context.Connection(), m_lastNotice); });
    // Rereads the notices after dismissing: the bar hides if none remain.
    showNotices();
}

void Tmainfrm::closeEvent(QCloseEvent *event)
{
    // The close is refused for now. The runEnded handler set up in the constructor calls close()
    // again once the run has stopped.
    if (m_dueSender && m_dueSender->isSending()) {
        // The messages in flight end and are recorded; then it closes.
        m_closeWhenSent = true;
        m_dueSender->stop();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// The members are destroyed after this body, and the child dialogs would otherwise be deleted
// later by QWidget's destructor, after m_context and its connection. Deleting them here reverses
// that order; deleting a null QPointer's target does nothing.
Tmainfrm::~Tmainfrm()
{
    // The dialogs and the due sending run their queries on the connection:
    // they go first.
    delete m_dueSender;
    delete m_optOut;
    delete m_picker;
    delete m_roster;
    delete m_sender;
    delete m_compose;
    delete m_settings;
}

bool Tmainfrm::isWorking() const
{
    return (m_sender && m_sender->isSending()) || (m_dueSender && m_dueSender->isSending());
}

void Tmainfrm::closeDatabase()
{
    m_context.database().close();
}

void Tmainfrm::endProgram()
{
    // Every run going on stops as its stop button stops it: no further
    // message starts.
    if (m_sender)
        m_sender->stopSending();
    // These stop requests are repeated on every call, even one that then returns because m_ending
    // is already set.
    if (m_dueSender && m_dueSender->isSending())
        m_dueSender->stop();
    if (m_ending)
        return;
    // Set before the timer is made, so repeated calls create only one polling timer.
    m_ending = true;
    // The loops end once the messages in flight have been answered and
    // recorded (the runs end in slots of the window's events). exit(), not
    // quit(): every loop ends, the dialogs' and the questions' too (they
    // answer their last, do-nothing button), and none waits for a window to
    // agree to close.
    auto *wait = new QTimer(this);
    // Polls every 20 ms and calls exit(0) on the first tick where isWorking is false.
    wait->setInterval(20);
    connect(wait, &QTimer::timeout, this, [this, wait] {
        if (isWorking())
            return;
        wait->stop();
        QCoreApplication::exit(0);
    });
    wait->start();
}

void Tmainfrm::bringToFront()
{
    // Both the main window and any active modal dialog are restored from minimized. The modal
    // dialog is raised if there is one, otherwise the main window.
    QWidget *front = QApplication::activeModalWidget();
    for (QWidget *w : {static_cast<QWidget *>(this), front}) {
        if (w && w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    }
    if (!front)
        front = this;
    front->show();
    front->raise();
    front->activateWindow();
}

void Tmainfrm::openDatabase(const QString &databaseFolder)
{
    // Parented to nothing, because the window is still being built.
    ui::guarded(nullptr, [&] { m_context.database().open(databaseFolder); });
}

QToolButton *Tmainfrm::addButton(const char *name, const QString &caption, const QRect &geometry,
                                 int picture)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    // Icon and size come from ImageList1. The button is returned so a caller can add to it, as
    // RzBitBtn8's tooltip does.
    button->setIcon(ImageList1().icon(picture));
    button->setIconSize(ImageList1().size());
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setGeometry(geometry);
    return button;
}

template <typename Dialog> Dialog *Tmainfrm::made(QPointer<Dialog> &dialog)
{
    // A null QPointer means either never made or deleted. The new dialog is a child of this window
    // and gets the shared context.
    if (!dialog)
        dialog = new Dialog(m_context, this);
    return dialog;
}

void Tmainfrm::createDialogs()
{
    // Each makes its controls when first shown: making them all here took
    // most of the time to the main window.
    m_context.setBuildDialogsWhenShown(true);
    // The scope guard resets the flag when this function returns, even through an exception, so
    // dialogs made later build at once. Existing dialogs are not made again, and m_optOut is not
    // made here.
    const auto madeAtOnceAgain = qScopeGuard([&] { m_context.setBuildDialogsWhenShown(false); });
    made(m_settings);
    made(m_compose);
    made(m_sender);
    made(m_roster);
    made(m_picker);
}

TSmsSettingsfrm *Tmainfrm::SmsSettingsfrm()
{
    // ensureBuilt forces the controls that createDialogs deferred. The same pattern is in each of
    // the five accessors.
    made(m_settings)->ensureBuilt();
    return m_settings;
}

Tmakesmsfrm *Tmainfrm::makesmsfrm()
{
    made(m_compose)->ensureBuilt();
    return m_compose;
}

TSmsSenderfrm *Tmainfrm::SmsSenderfrm()
{
    made(m_sender)->ensureBuilt();
    return m_sender;
}

Tsanaadfrm *Tmainfrm::sanaadfrm()
{
    made(m_roster)->ensureBuilt();
    return m_roster;
}

Tminiselectformfrm *Tmainfrm::miniselectformfrm()
{
    made(m_picker)->ensureBuilt();
    return m_picker;
}

// Each button: make the dialog when it does not exist, set the task where the
// button has one, show the dialog modally. Its result is not looked at.
void Tmainfrm::setFormselect(ui::Task task)
{
    // The roster is derived from the task, so the two can never disagree.
    m_context.setTask(task, rosterOf(task));
}

void Tmainfrm::openDialog(QWidget *dialog, ui::Task task)
{
    // None leaves the current task as it is. A widget that is not a QDialog is not shown at all,
    // and exec's result is ignored.
    if (task != ui::Task::None)
        setFormselect(task);
    if (auto *modal = qobject_cast<QDialog *>(dialog))
        modal->exec();
}

void Tmainfrm::importStudents()
{
    // The student and teacher imports share one dialog and differ only in the task.
    ui::guarded(this, [&] { openDialog(sanaadfrm(), ui::Task::StudentsImport); });
}

void Tmainfrm::openAccountSettings()
{
    ui::guarded(this, [&] { openDialog(SmsSettingsfrm(), ui::Task::None); });
}

void Tmainfrm::composeForStudents()
{
    // Both compose buttons open the recipient picker, with different tasks.
    ui::guarded(this, [&] { openDialog(miniselectformfrm(), ui::Task::StudentMessages); });
}

void Tmainfrm::composeForTeachers()
{
    ui::guarded(this, [&] { openDialog(miniselectformfrm(), ui::Task::TeacherMessages); });
}

void Tmainfrm::openSendQueue()
{
    ui::guarded(this, [&] { openDialog(SmsSenderfrm(), ui::Task::None); });
}

void Tmainfrm::openOptOutList()
{
    // Made on the first click and never through ensureBuilt.
    ui::guarded(this, [&] { openDialog(made(m_optOut), ui::Task::None); });
}

void Tmainfrm::importTeachers()
{
    ui::guarded(this, [&] { openDialog(sanaadfrm(), ui::Task::TeachersImport); });
}
