/*
 * Exercises the main window as app::startUp builds it, and once built directly as Tmainfrm: the
 * order and lazy building of its child dialogs, its fixed look, its button table, how task buttons
 * set formselect, and how start-up copes with an unopenable database or an unwritable temporary
 * folder. Each test gets a fresh database folder and a fresh temporary folder named by TMPDIR, and
 * MessageBox recording runs from init to cleanup, so a test can check which boxes were shown.
 * Tests that click buttons arm closeNextModal first, because a handler that opens a modal dialog
 * returns only once that dialog closes.
 */
#include "app/FocusLayouts.h"
#include "app/Startup.h"
#include "app/TSmsSettingsfrm.h"
#include "app/Tmainfrm.h"
#include "common/AppError.h"
#include "platform/KeyboardLayout.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QDir>
#include <QtTest>

using ui::MessageBox;

namespace {

// Closes the next modal dialog as soon as it is up, so a button's handler
// returns.
void closeNextModal()
{
    // A repeating 10 ms timer rather than a single shot: the modal appears only after the click
    // below starts its own loop, so the timer keeps polling until one is up and then deletes
    // itself.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        // Null until the dialog is actually running, so the early ticks do nothing.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->close();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Every test that reaches a main-window button by its object name goes through here.
QToolButton *button(Tmainfrm &w, const QString &name)
{
    return testsupport::child<QToolButton>(&w, qPrintable(name));
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startUpCreatesTheWindowsInOrder();
    void mainWindowLooks();
    void buttons_data();
    void buttons();
    void taskButtonsSetFormselect_data();
    void taskButtonsSetFormselect();
    void unopenableDatabaseStillOpensTheWindow();
    void unwritableTemporaryFolder();
    void focusPicksTheKeyboardLayout();
    void hintsStayFiftySeconds();
    void standardTextsArePersian();

private:
    // Database folder given to startUp and Tmainfrm; init replaces it for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Stands in as the process's temporary folder through TMPDIR, so tests can see what start-up
    // writes there.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void MainWindowTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_tmp = std::make_unique<QTemporaryDir>();
    qputenv("TMPDIR", m_tmp->path().toLocal8Bit());
    MessageBox::startRecording();
}

void MainWindowTest::cleanup()
{
    MessageBox::stopRecording();
    // Leaves no TMPDIR behind after the last test, including the file path set by
    // unwritableTemporaryFolder.
    qunsetenv("TMPDIR");
}

void MainWindowTest::startUpCreatesTheWindowsInOrder()
{
    // A fixed date keeps dateText below predictable: 6 May 2025 comes out as 1404/02/16.
    auto w = app::startUp(*qApp, {m_dir->path(), QDate(2025, 5, 6)});
    QVERIFY(w);
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    QVERIFY(QFile::exists(m_dir->filePath("varzilsms.db")));
#ifdef Q_OS_WIN
    QVERIFY(QFile::exists(m_tmp->filePath("regopts.txt")));
#else
    // No control panel reads it here: nothing goes into the temporary folder.
    QVERIFY(QDir(m_tmp->path()).isEmpty());
#endif

    QStringList made, captions;
    // Only dialogs parented straight to the window, in the order they were created, so the list
    // also checks the creation order.
    for (QDialog *d : w->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly)) {
        made << d->objectName();
        captions << d->windowTitle();
    }
    QCOMPARE(made, (QStringList{"SmsSettingsfrm", "makesmsfrm", "SmsSenderfrm", "sanaadfrm",
                                "miniselectformfrm"}));
    QCOMPARE(captions, (QStringList{QStringLiteral("تنظیمات حساب پیام کوتاه"),
                                    QStringLiteral("انتخاب متن پیامک ارسالی "),
                                    QStringLiteral("ارسال پیامک های تولید شده"),
                                    QStringLiteral("دریافت مشخصات دانش آموزان  یا تلفن آنها"),
                                    QStringLiteral("انتخاب")}));
    // their controls are made when each is first shown or asked for
    for (auto *d : w->findChildren<ui::LazyDialog *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(!d->isBuilt(), qPrintable(d->objectName()));
    // Asking for the settings dialog is what builds it: afterwards isBuilt is true and its
    // UserName edit exists.
    QVERIFY(w->SmsSettingsfrm()->isBuilt());
    QVERIFY(w->SmsSettingsfrm()->findChild<QLineEdit *>("UserName"));
    // asking again makes nothing new
    QDialog *settings = w->SmsSettingsfrm();
    // Calling createDialogs again must return the same settings dialog and leave exactly five
    // direct dialog children.
    w->createDialogs();
    QCOMPARE(w->SmsSettingsfrm(), settings);
    QCOMPARE(w->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly).size(), 5);

    QCOMPARE(w->formselect(), ui::Task::None);
    QCOMPARE(w->sm().dateText("/"), "1404/02/16");

    // the five tables, the send history, the queue rows that may have
    // reached the relay, the due times, the office's settings and notices,
    // the stop list
    QSqlQuery q = store::exec(w->Connection(), "SELECT count(*) FROM sqlite_master WHERE "
                                               "type = 'table'");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 11);
}

void MainWindowTest::mainWindowLooks()
{
    auto w = app::startUp(*qApp, {m_dir->path(), QDate::currentDate()});
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->objectName(), "mainfrm");
    QCOMPARE(w->windowTitle(), QStringLiteral("ارسال پیامک اطلاع رسانی  مدارس"));
    // Equal minimum and maximum sizes make the window fixed at 700 by 313.
    QCOMPARE(w->size(), QSize(700, 313));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(w->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(w->font().family(), "Tahoma");
    QCOMPARE(w->font().pointSize(), 8);

    auto *notice = w->findChild<QLabel *>("Label1");
    QVERIFY(notice);
    // The notice fills the bottom 96 pixels: its top is 313 - 96 = 217, full width.
    QCOMPARE(notice->geometry(), QRect(0, 313 - 96, 700, 96));
    QVERIFY(notice->font().bold());
    QCOMPARE(notice->font().pixelSize(), 13);
    QVERIFY(notice->wordWrap());
    QVERIFY(!notice->text().isEmpty());

    // tabbing walks the buttons in the order of the table
    const QStringList order{"RzBitBtn1", "RzBitBtn2", "RzBitBtn3", "RzBitBtn4",
                            "RzBitBtn5", "RzBitBtn7", "RzBitBtn8"};
    // Compares each adjacent pair, so seven names give six checks; no RzBitBtn6 exists.
    for (int i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(button(*w, order[i])->nextInFocusChain(), button(*w, order[i + 1]));
}

void MainWindowTest::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("1") << "RzBitBtn1" << QStringLiteral("دریافت مشخصات دانش آموزان")
                       << QRect(264, 12, 164, 99);
    QTest::newRow("2") << "RzBitBtn2" << QStringLiteral("تنظیمات پیام کوتاه")
                       << QRect(434, 12, 159, 99);
    QTest::newRow("3") << "RzBitBtn3" << QStringLiteral("تولید پیامک برای دانش آموزان")
                       << QRect(434, 117, 159, 99);
    QTest::newRow("4") << "RzBitBtn4" << QStringLiteral("تولید پیامک برای دبیران ")
                       << QRect(264, 117, 164, 99);
    QTest::newRow("5") << "RzBitBtn5" << QStringLiteral("ارسال پیامک های تولید شده ")
                       << QRect(112, 117, 146, 99);
    QTest::newRow("7") << "RzBitBtn7" << QStringLiteral("دریافت مشخصات دبیران")
                       << QRect(112, 12, 146, 99);
    // the stop list: a seventh button beside them, clear of all six
    QTest::newRow("8") << "RzBitBtn8" << QStringLiteral("فهرست لغو ارسال")
                       << QRect(6, 117, 100, 99);
}

void MainWindowTest::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    // Built directly rather than through startUp, so only the window's own construction sets these
    // buttons.
    Tmainfrm w(m_dir->path());
    QToolButton *b = button(w, name);
    QCOMPARE(b->text(), caption);
    QCOMPARE(b->geometry(), geometry);
    QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(b->iconSize(), QSize(64, 64));
    QVERIFY(!b->icon().isNull());
    // A non-null icon is not enough; a 64 by 64 pixmap must actually come out of it.
    QVERIFY(!b->icon().pixmap(64, 64).isNull());
}

void MainWindowTest::taskButtonsSetFormselect_data()
{
    QTest::addColumn<QStringList>("clicks");
    // after[i] is the formselect expected once the i-th click has finished; 0 matches Task::None.
    // Buttons 2 and 5 keep the previous value, so 4, 5, 7 gives 4, 4, 2.
    QTest::addColumn<QList<int>>("after");

    QTest::newRow("students import") << QStringList{"RzBitBtn1"} << QList<int>{1};
    QTest::newRow("teachers import") << QStringList{"RzBitBtn7"} << QList<int>{2};
    QTest::newRow("students messages") << QStringList{"RzBitBtn3"} << QList<int>{3};
    QTest::newRow("teachers messages") << QStringList{"RzBitBtn4"} << QList<int>{4};
    QTest::newRow("settings and send leave 0")
        << QStringList{"RzBitBtn2", "RzBitBtn5"} << QList<int>{0, 0};
    QTest::newRow("settings and send leave 1")
        << QStringList{"RzBitBtn1", "RzBitBtn2", "RzBitBtn5"} << QList<int>{1, 1, 1};
    QTest::newRow("the last task button wins")
        << QStringList{"RzBitBtn4", "RzBitBtn5", "RzBitBtn7"} << QList<int>{4, 4, 2};
}

void MainWindowTest::taskButtonsSetFormselect()
{
    QFETCH(QStringList, clicks);
    QFETCH(QList<int>, after);
    auto w = app::startUp(*qApp, {m_dir->path(), QDate::currentDate()});
    w->show();
    for (int i = 0; i < clicks.size(); ++i) {
        // Armed before each click, because click() runs the handler synchronously.
        closeNextModal();
        button(*w, clicks[i])->click();
        QCOMPARE(int(w->formselect()), after[i]);
    }
    // None of the handlers reported anything through MessageBox.
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

void MainWindowTest::unopenableDatabaseStillOpensTheWindow()
{
    // a folder in the database file's place: the file cannot be opened
    QVERIFY(QDir(m_dir->path()).mkdir("varzilsms.db"));
    // The database cannot open, yet startUp still returns a window, with exactly one recorded
    // error naming the file's path.
    auto w = app::startUp(*qApp, {m_dir->path(), QDate::currentDate()});
    QVERIFY(w);
    const auto shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
    // where the file is
    QVERIFY2(shown[0].text.contains(QDir::toNativeSeparators(m_dir->filePath("varzilsms.db"))),
             qPrintable(shown[0].text));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // later statements report their own error
    QVERIFY_THROWS_EXCEPTION(AppError, store::exec(w->Connection(), "SELECT * FROM unit"));
}

// On Windows an answer file that cannot be written ends start-up with the
// system's message. Elsewhere nothing is written there, so a temporary
// folder the program cannot write into (another user's /tmp/regopts.txt in
// its way) stops nothing.
void MainWindowTest::unwritableTemporaryFolder()
{
    // the temporary folder is a file: nothing can be written inside it
    QFile blocker(m_tmp->filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // TMPDIR now names a regular file, so nothing can be created inside it.
    qputenv("TMPDIR", blocker.fileName().toLocal8Bit());
    auto w = app::startUp(*qApp, {m_dir->path(), QDate::currentDate()});
#ifdef Q_OS_WIN
    // On Windows start-up stops: no window, one error naming regopts.txt, no top-level widgets,
    // and the database file was never created.
    QVERIFY(!w);
    const auto shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
    QVERIFY(shown[0].text.contains("regopts.txt"));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath("varzilsms.db"))); // no window, no database
#else
    QVERIFY(w);
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    QVERIFY(QFile::exists(m_dir->filePath("varzilsms.db")));
#endif
}

void MainWindowTest::focusPicksTheKeyboardLayout()
{
    auto w = app::startUp(*qApp, {m_dir->path(), QDate::currentDate()});
    QStringList asked;
    // A recorder replaces the real activator so focus changes only log the layout ids asked for;
    // the real one is put back before the comparison, so a failed check leaves nothing replaced.
    app::focusLayouts(*qApp)->setActivator([&](const char *klid) {
        asked << QString::fromLatin1(klid);
        return true;
    });
    QWidget host;
    auto *persian = new QLineEdit(&host);
    auto *latin = new QLineEdit(&host);
    persian->setLayoutDirection(Qt::RightToLeft);
    latin->setLayoutDirection(Qt::LeftToRight);
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    latin->setFocus();
    // Drops whatever the first focus change asked for, so exactly the three changes below are
    // counted.
    asked.clear();
    persian->setFocus();
    latin->setFocus();
    persian->setFocus();
    app::focusLayouts(*qApp)->setActivator(&platform::activateKeyboardLayout);
    // Each right-to-left field asks for 00000429 and the left-to-right one for 00000409, once per
    // focus change.
    QCOMPARE(asked, (QStringList{"00000429", "00000409", "00000429"}));
}

void MainWindowTest::hintsStayFiftySeconds()
{
    auto w = app::startUp(*qApp, {m_dir->path(), QDate::currentDate()});
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QToolButton *b = button(*w, "RzBitBtn2");
    b->setToolTip("hint");
    // A tooltip event at a point inside the button; the duration is read after the button has
    // handled it.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), b->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(b, &help);
    QCOMPARE(b->toolTipDuration(), 50000);
}

// Qt's own texts speak Persian after start-up: a message box's button.
void MainWindowTest::standardTextsArePersian()
{
    auto w = app::startUp(*qApp, {m_dir->path(), QDate::currentDate()});
    QVERIFY(w);
    // A plain QMessageBox rather than ui::MessageBox, so its button texts can only come from the
    // Qt translation start-up loaded.
    QMessageBox box(QMessageBox::Information, Tmainfrm::kCaption, QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel, w.get());
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("تأیید"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("انصراف"));
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
