#pragma once

#include "ui/AppContext.h"

#include <QDate>
#include <QPointer>
#include <QSqlDatabase>
#include <QWidget>

class QFrame;
class QLabel;
class QToolButton;
namespace sending {
class DueSender;
}
class TSmsSettingsfrm;
class Tmakesmsfrm;
class TSmsSenderfrm;
class Tsanaadfrm;
class Tminiselectformfrm;
class OptOutDialog;

// The main window: six buttons that open the dialogs. It makes the context
// the dialogs share (the connection, the task code `formselect`, today's date
// `sm`, the button pictures) and hands it to each dialog it makes.
class Tmainfrm : public QWidget
{
    Q_OBJECT

public:
    static const QString kCaption;
    static const QString kNotice;
    static const QString kSeen; // the notices' button
    static constexpr int kHeight = 313;
    static constexpr int kNoticeHeight = 150;

    // Opens (creating when missing) varzilsms.db in `databaseFolder`. A failure
    // to open it is shown in the error box and the window is made all the
    // same; each later statement then reports its own error.
    explicit Tmainfrm(const QString &databaseFolder, QDate today = QDate::currentDate());
    ~Tmainfrm() override;

    ui::AppContext &context() { return m_context; }
    QSqlDatabase Connection() const { return m_context.Connection(); }
    const store::Database &database() const { return m_context.database(); }

    // Which task the shared dialogs serve (see AppContext::formselect).
    // Setting it sets the roster the task is for as well.
    ui::Task formselect() const { return m_context.formselect(); }
    void setFormselect(ui::Task task);
    // The roster a task is for: the one place where a task code is read as
    // students or teachers (the teachers' import and messages; the students
    // otherwise).
    static store::RosterKind rosterOf(ui::Task task);

    const common::SolarCalendar &sm() const { return m_context.sm(); }
    const ui::ImageList &ImageList1() const { return m_context.ImageList1(); }
    const ui::ImageList &ilMenu() const { return m_context.ilMenu(); }

    // Makes the five dialogs that do not exist yet, in the start-up order:
    // settings, compose, send, roster import, recipient picker. Their
    // controls are made when each is first shown or asked for below.
    void createDialogs();

    // Each dialog with its controls, made when it does not exist yet.

    TSmsSettingsfrm *SmsSettingsfrm();
    Tmakesmsfrm *makesmsfrm();
    TSmsSenderfrm *SmsSenderfrm();
    Tsanaadfrm *sanaadfrm();
    Tminiselectformfrm *miniselectformfrm();

    // Whether work that must end before the program does is going on: a send
    // run, by hand or of due messages.
    bool isWorking() const;
    // Closes the database: its write-ahead log goes into the file, and its
    // -wal and -shm files go. The dialogs' lists read nothing more.
    void closeDatabase();
    // The program's own sending of due messages (sending::DueSender): a
    // check at once (messages past their window expire, and the notice says
    // how many), then every few seconds. Made when the database opened;
    // null otherwise. main() starts it once the window shows.
    sending::DueSender *dueSender() const { return m_dueSender; }
    void startDueSending();

    // The notices not seen yet (a run nobody watched, messages that
    // expired), shown across the bottom of the window until «دیدم».
    void showNotices();

public slots:
    // The system asks the program to end (app::Ending, the end of the
    // session): as closing the window does. A send run going on stops as its
    // stop button stops it; every loop (the dialogs', the main window's)
    // ends, the run's own once its messages in flight have ended; questions
    // asked meanwhile get their last, do-nothing answer.
    void endProgram();

    // A second start of the program asked for the window: the main window,
    // or the dialog open over it, comes back from the task bar and to the
    // front.
    void bringToFront();

    // The six buttons: each opens its dialog modally, the four task buttons
    // setting formselect first.
    void importStudents();      // RzBitBtn1
    void openAccountSettings(); // RzBitBtn2
    void composeForStudents();  // RzBitBtn3
    void composeForTeachers();  // RzBitBtn4
    void openSendQueue();       // RzBitBtn5
    void importTeachers();      // RzBitBtn7
    void openOptOutList();      // RzBitBtn8 «فهرست لغو ارسال»

protected:
    // While due messages are going out the window waits for those in flight.
    void closeEvent(QCloseEvent *event) override;

private:
    void openDatabase(const QString &databaseFolder);
    void dismissNotices();
    QToolButton *addButton(const char *name, const QString &caption, const QRect &geometry,
                           int picture);
    void openDialog(QWidget *dialog, ui::Task task);
    template <typename Dialog> Dialog *made(QPointer<Dialog> &dialog);

    ui::AppContext m_context;

    QPointer<TSmsSettingsfrm> m_settings;
    QPointer<Tmakesmsfrm> m_compose;
    QPointer<TSmsSenderfrm> m_sender;
    QPointer<Tsanaadfrm> m_roster;
    QPointer<Tminiselectformfrm> m_picker;
    QPointer<OptOutDialog> m_optOut;

    sending::DueSender *m_dueSender = nullptr;
    QFrame *m_noticeBar = nullptr;
    QLabel *m_noticeText = nullptr;
    qint64 m_lastNotice = 0;
    bool m_closeWhenSent = false;
    bool m_ending = false; // endProgram: the loops end once no run goes on
};
