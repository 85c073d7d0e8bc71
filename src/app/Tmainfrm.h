#pragma once

#include "app/SolarCalendar.h"
#include "store/Database.h"
#include "ui/ImageList.h"

#include <QDate>
#include <QPointer>
#include <QSqlDatabase>
#include <QWidget>

class QLabel;
class QToolButton;
class TSmsSettingsfrm;
class Tmakesmsfrm;
class TSmsSenderfrm;
class Tsanaadfrm;
class Tminiselectformfrm;

// The main window: six buttons that open the dialogs, and what the dialogs
// share: the one database connection, the task code `formselect`, today's
// date `sm` and the dialogs' button pictures.
class Tmainfrm : public QWidget
{
    Q_OBJECT

public:
    static const QString kCaption;
    static const QString kNotice;

    // Opens (creating when missing) varzilsms.db in `databaseFolder`. A failure
    // to open it is shown in the error box and the window is made all the
    // same; each later statement then reports its own error.
    explicit Tmainfrm(const QString &databaseFolder, QDate today = QDate::currentDate());
    ~Tmainfrm() override;

    QSqlDatabase Connection() const { return m_database.connection(); }
    const store::Database &database() const { return m_database; }

    // Which task the shared dialogs serve: 0 none yet, 1 students import,
    // 2 teachers import, 3 messages for students, 4 messages for teachers.
    int formselect() const { return m_formselect; }
    void setFormselect(int value) { m_formselect = value; }

    const app::SolarCalendar &sm() const { return m_sm; }
    const ui::ImageList &ImageList1() const { return m_imageList1; }
    const ui::ImageList &ilMenu() const { return m_ilMenu; }

    // Makes the five dialogs that do not exist yet, in the start-up order:
    // settings, compose, send, roster import, recipient picker.
    void createDialogs();

    TSmsSettingsfrm *SmsSettingsfrm();
    Tmakesmsfrm *makesmsfrm();
    TSmsSenderfrm *SmsSenderfrm();
    Tsanaadfrm *sanaadfrm();
    Tminiselectformfrm *miniselectformfrm();

public slots:
    void RzBitBtn1Click(); // students import
    void RzBitBtn2Click(); // account settings
    void RzBitBtn3Click(); // messages for students
    void RzBitBtn4Click(); // messages for teachers
    void RzBitBtn5Click(); // send the queue
    void RzBitBtn7Click(); // teachers import

private:
    void FormCreate(const QString &databaseFolder);
    QToolButton *addButton(const char *name, const QString &caption, const QRect &geometry,
                           int picture);
    void openDialog(QWidget *dialog, int task);

    store::Database m_database;
    int m_formselect = 0;
    app::SolarCalendar m_sm;
    ui::ImageList m_imageList1;
    ui::ImageList m_ilMenu;

    QPointer<TSmsSettingsfrm> m_settings;
    QPointer<Tmakesmsfrm> m_compose;
    QPointer<TSmsSenderfrm> m_sender;
    QPointer<Tsanaadfrm> m_roster;
    QPointer<Tminiselectformfrm> m_picker;
};
