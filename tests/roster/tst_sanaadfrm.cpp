#include "app/Tmainfrm.h"
#include "common/AppError.h"
#include "roster/Roster.h"
#include "roster/Tsanaadfrm.h"
#include "roster/XlsWriter.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "support/Rows.h"
#include "ui/Busy.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using ui::MessageBox;

namespace {

const QString kData = QStringLiteral(VARZIL_TEST_DATA "/roster/");

// The students in rowid order, every column.
QStringList rows(const QSqlDatabase &db)
{
    return testsupport::rowTexts(db, QStringLiteral("SELECT * FROM students ORDER BY rowid"));
}

} // namespace

class SanaadfrmTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controls();
    void chooseProposesTheKindsFile_data();
    void chooseProposesTheKindsFile();
    void importShowsSuccessOrTheError();
    void otherRostersWorkbookChangesNothing();
    void badFileGivesTheReadersError_data();
    void badFileGivesTheReadersError();
    void whileReadingBusyStaysAndImportRunsOnce();
    void emptyPathDoesNothing();
    void makeAsksWhereWritesAndOpensTheWorkbook();
    void makeSaysWhereTheWorkbookIsWhenNothingOpensIt();
    void makeFailureOpensNothing();
    void repeatedCodesAreNamedAndNothingIsImported();
    void rowsWithoutACodeAreNamedInTheCounts();

private:
    Tsanaadfrm *dialog() { return m_main->sanaadfrm(); }
    QLineEdit *pathtxt() { return dialog()->findChild<QLineEdit *>(QStringLiteral("pathtxt")); }
    void click(const char *name) { testsupport::click(dialog(), name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_home; // HOME, with its Documents folder
    QByteArray m_homeBefore;
    QByteArray m_configBefore;
    std::unique_ptr<Tmainfrm> m_main;
    QStringList m_opened;
    bool m_opens = true;       // what the file opener answers
    QStringList m_saveProposed; // what the save dialog proposed
    // What the save dialog answers: none, the file proposed in the
    // database's folder; an empty text, cancelled.
    std::optional<QString> m_saveAnswer;
};

void SanaadfrmTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_home->path()).mkdir(QStringLiteral("Documents")));
    m_homeBefore = qgetenv("HOME");
    m_configBefore = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", m_home->path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME"); // the user's folders as HOME has them
    MessageBox::startRecording();
    m_main = std::make_unique<Tmainfrm>(m_dir->path());
    m_opened.clear();
    m_opens = true;
    m_saveProposed.clear();
    m_saveAnswer.reset();
    dialog()->setFileOpener([this](const QString &path) {
        m_opened << path;
        return m_opens;
    });
    // Saved where it was proposed, under its name, in the database's folder
    // unless the test says otherwise.
    dialog()->setSaveChooser([this](QWidget *, const QString &proposed, const QString &) {
        m_saveProposed << proposed;
        return m_saveAnswer ? *m_saveAnswer
                            : QDir(m_dir->path()).filePath(QFileInfo(proposed).fileName());
    });
}

void SanaadfrmTest::cleanup()
{
    m_main.reset();
    MessageBox::stopRecording();
    qputenv("HOME", m_homeBefore);
    if (!m_configBefore.isNull())
        qputenv("XDG_CONFIG_HOME", m_configBefore);
    m_home.reset();
    m_dir.reset();
}

void SanaadfrmTest::controls()
{
    Tsanaadfrm *d = dialog();
    QCOMPARE(d->objectName(), QStringLiteral("sanaadfrm"));
    QCOMPARE(d->windowTitle(), QStringLiteral("دریافت مشخصات دانش آموزان  یا تلفن آنها"));
    QCOMPARE(d->layoutDirection(), Qt::RightToLeft);
    auto text = [d](const char *name) {
        if (auto *l = d->findChild<QLabel *>(QLatin1String(name)))
            return l->text();
        if (auto *b = d->findChild<QPushButton *>(QLatin1String(name)))
            return b->text();
        return QStringLiteral("<missing>");
    };
    auto hint = [d](const char *name) {
        return d->findChild<QWidget *>(QLatin1String(name))->toolTip();
    };
    QCOMPARE(text("Label2"),
             QStringLiteral("1- ایجاد قالب فایل اکسل برای ورود مشخصات  یا تلفن آنها"));
    QCOMPARE(text("makexlsbtn"), QStringLiteral("ایجاد اکسل"));
    QCOMPARE(hint("makexlsbtn"), QStringLiteral("ایجاد فایل اکسل ورود اطلاعات دانش آموزان "));
    QCOMPARE(text("Label1"), QStringLiteral("2- آدرس فایل اکسل تکمیل شده "));
    QVERIFY(pathtxt());
    QCOMPARE(text("Button3"), QStringLiteral("انتخاب فایل اکسل تکمیل شده"));
    QCOMPARE(hint("Button3"),
             QStringLiteral("فايل اكسل تکمیل شده را  با استفاده از اين كليد \n"
                            "وارد برنامه نماييد\n"
                            "توجه: حتما برنامه اکسل را بعد از ذخیره اطلاعات ببندید "));
    QCOMPARE(text("Label3"), QStringLiteral("3- استخراج  تلفن از فایل انتخاب شده"));
    QCOMPARE(text("Button4"), QStringLiteral("استخراج اطلاعات"));
    QCOMPARE(
        hint("Button4"),
        QStringLiteral("برای استخراج اطلاعات فایل اکسل انتخاب شده بر روی این کلید کلیک نمایید"));
    auto *help = d->findChild<QGroupBox *>(QStringLiteral("helpgroup"));
    QVERIFY(help);
    QCOMPARE(help->title(), QStringLiteral("راهنما"));
    const QList<QLabel *> lines = help->findChildren<QLabel *>();
    QCOMPARE(lines.size(), 6);
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines.at(i)->text(), Tsanaadfrm::kHelpLines.at(i));
        QVERIFY(lines.at(i)->font().bold());
        QCOMPARE(lines.at(i)->palette().color(QPalette::WindowText), QColor(Qt::blue));
    }
    QCOMPARE(Tsanaadfrm::kHelpLines.at(4),
             QStringLiteral("توجه: حتما برنامه اکسل را بعد از ذخیره  ببندید  "));
}

void SanaadfrmTest::chooseProposesTheKindsFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("file");
    QTest::newRow("students") << 1 << "StudentPhone.xls";
    QTest::newRow("teachers") << 2 << "TeacherPhone.xls";
}

// The open dialog starts in the user's Documents folder, with the kind's
// workbook proposed; then in the folder of the file chosen last, in any of
// the program's file dialogs. Never in the database's own folder.
void SanaadfrmTest::chooseProposesTheKindsFile()
{
    QFETCH(int, kind);
    QFETCH(QString, file);
    const QString documents = QDir(m_home->path()).filePath(QStringLiteral("Documents"));
    ui::rememberFileFolder(m_dir->filePath(QStringLiteral("gone/any.xls"))); // no such folder
    m_main->setFormselect(ui::Task(kind));
    QTemporaryDir elsewhere;
    QString proposed, filter, answer = elsewhere.filePath(QStringLiteral("filled.xls"));
    dialog()->setFileChooser([&](QWidget *, const QString &p, const QString &f) {
        proposed = p;
        filter = f;
        return answer;
    });
    click("Button3");
    QCOMPARE(QFileInfo(proposed).absoluteFilePath(), QDir(documents).filePath(file));
    QCOMPARE(filter, QStringLiteral("Excel (*.xls *.xlsx)"));
    QCOMPARE(pathtxt()->text(), answer);
    answer.clear(); // cancelled: the path stays
    click("Button3");
    QCOMPARE(QFileInfo(proposed).absoluteFilePath(), QDir(elsewhere.path()).filePath(file));
    QCOMPARE(pathtxt()->text(), elsewhere.filePath(QStringLiteral("filled.xls")));
    // «ایجاد اکسل» proposes the same folder.
    click("makexlsbtn");
    QCOMPARE(QFileInfo(m_saveProposed.value(0)).absolutePath(), QDir(elsewhere.path()).path());
}

// The success message follows every completed import, with a line of what
// it did; a workbook without a single code in the code column changes
// nothing and says so; an error shows the reader's text and no success.
void SanaadfrmTest::importShowsSuccessOrTheError()
{
    const QSqlDatabase db = m_main->Connection();
    const auto success = [](const char *counts) {
        return QStringList{Tsanaadfrm::kSuccess + u'\n' + QString::fromUtf8(counts)};
    };
    m_main->setFormselect(ui::Task::StudentsImport);
    pathtxt()->setText(QStringLiteral("  ") + kData + QStringLiteral("students.xls  "));
    click("Button4");
    // The fixture fills row 40,000, the last one read: the rows between are
    // empty ones left out.
    QCOMPARE(MessageBox::takeRecordedTexts(),
             success("۳۹٬۹۹۹ ردیف خوانده شد: ۵ ردیف تازه افزوده شد، ۰ ردیف به روز شد، ۳۹٬۹۹۳ "
                     "ردیف خالی و ۱ ردیف بی کد کنار گذاشته شد.\nردیف های بی کد وارد نشدند؛ "
                     "برای وارد کردنشان کدشان را در فایل بنویسید: ردیف ۷ (بی کد)"));
    QCOMPARE(testsupport::count(db, QStringLiteral("students")), 5);
    QCOMPARE(dialog()->map().first(), QStringLiteral("ClassName=A2-A40000"));
    // the same rows saved as .xlsx by another program: nothing changes
    const QStringList before = rows(db);
    pathtxt()->setText(kData + QStringLiteral("students.xlsx"));
    click("Button4");
    const QStringList again = MessageBox::takeRecordedTexts();
    QCOMPARE(again.size(), 1);
    QVERIFY2(again[0].contains(QStringLiteral("۰ ردیف تازه افزوده شد، ۵ ردیف به روز شد")),
             qPrintable(again[0]));
    QCOMPARE(rows(db), before);

    m_main->setFormselect(ui::Task::TeachersImport);
    pathtxt()->setText(kData + QStringLiteral("teachers.xls"));
    click("Button4");
    const QStringList teachers = MessageBox::takeRecordedTexts();
    QCOMPARE(teachers.size(), 1);
    QVERIFY2(teachers[0].startsWith(Tsanaadfrm::kSuccess + u'\n'), qPrintable(teachers[0]));
    QVERIFY(teachers[0].contains(QStringLiteral("۳ ردیف تازه افزوده شد")));
    QCOMPARE(testsupport::count(db, QStringLiteral("teachers")), 3);

    // An empty teachers' table written as a workbook has its title row only:
    // no code at all, so a warning and nothing changed.
    store::exec(db, QStringLiteral("DELETE FROM teachers"));
    click("makexlsbtn");
    store::exec(db, QStringLiteral("INSERT INTO teachers (teacherCode) VALUES (9)"));
    pathtxt()->setText(QDir(m_dir->path()).filePath(QStringLiteral("TeacherPhone.xls")));
    click("Button4");
    const QList<MessageBox::Shown> warned = MessageBox::takeRecorded();
    QCOMPARE(warned.size(), 1);
    QCOMPARE(warned[0].kind, MessageBox::Kind::Warning);
    QCOMPARE(warned[0].text, Tsanaadfrm::kNoCode.arg(QStringLiteral("A"), QStringLiteral("۰")));
    QCOMPARE(testsupport::count(db, QStringLiteral("teachers")), 1);

    // The students' workbook read as the teachers': its column A holds
    // classes, not codes... and the teachers' read as the students': its
    // column D (the students' codes) holds no codes either: nothing changes.
    m_main->setFormselect(ui::Task::StudentsImport);
    store::exec(db, QStringLiteral("DELETE FROM teachers"));
    click("makexlsbtn"); // StudentPhone.xls with the five students
    store::exec(db, QStringLiteral("DELETE FROM students"));
    m_main->setFormselect(ui::Task::TeachersImport);
    click("makexlsbtn"); // TeacherPhone.xls: title row only
    m_main->setFormselect(ui::Task::StudentsImport);
    pathtxt()->setText(QDir(m_dir->path()).filePath(QStringLiteral("TeacherPhone.xls")));
    click("Button4");
    QCOMPARE(MessageBox::takeRecorded().value(0).kind, MessageBox::Kind::Warning);
    QCOMPARE(testsupport::count(db, QStringLiteral("students")), 0);

    pathtxt()->setText(QDir(m_dir->path()).filePath(QStringLiteral("missing.xls")));
    click("Button4");
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().kind, MessageBox::Kind::Error);
    QVERIFY(shown.first().text.contains(QStringLiteral("missing.xls")));
}

// The teachers' workbook chosen for the students (and the students' for the
// teachers): its columns would make codes of telephone numbers or class
// labels. Nothing is imported, and the warning says which workbook it is.
void SanaadfrmTest::otherRostersWorkbookChangesNothing()
{
    const QSqlDatabase db = m_main->Connection();
    m_main->setFormselect(ui::Task::StudentsImport);
    pathtxt()->setText(kData + QStringLiteral("teachers.xls"));
    click("Button4");
    QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Warning);
    QCOMPARE(shown[0].text, Tsanaadfrm::kTeachersWorkbook);
    QCOMPARE(testsupport::count(db, QStringLiteral("students")), 0);

    // The program's own students' workbook, classes repeating in column A.
    store::exec(db, QStringLiteral("INSERT INTO students (ClassName, StudentCode, FirstName) "
                                   "VALUES ('101', 1, 'a'), ('101', 2, 'b'), ('102', 3, 'c'), "
                                   "('102', 4, 'd')"));
    click("makexlsbtn");
    m_main->setFormselect(ui::Task::TeachersImport);
    pathtxt()->setText(QDir(m_dir->path()).filePath(QStringLiteral("StudentPhone.xls")));
    click("Button4");
    shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Warning);
    QCOMPARE(shown[0].text, Tsanaadfrm::kStudentsWorkbook);
    QCOMPARE(testsupport::count(db, QStringLiteral("teachers")), 0);

    // The right workbooks still go in.
    pathtxt()->setText(kData + QStringLiteral("teachers.xls"));
    click("Button4");
    QVERIFY(MessageBox::takeRecordedTexts().value(0).startsWith(Tsanaadfrm::kSuccess));
    QCOMPARE(testsupport::count(db, QStringLiteral("teachers")), 3);
}

void SanaadfrmTest::badFileGivesTheReadersError_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not a workbook") << QByteArray("ClassName,Grade\n10,1\n");
    QFile whole(kData + QStringLiteral("students.xls"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QTest::newRow("cut short") << whole.read(1536);
}

// The workbook is read on another thread: its failure still reaches the
// user once, word for word as the reader words it, and nothing is applied.
void SanaadfrmTest::badFileGivesTheReadersError()
{
    QFETCH(QByteArray, content);
    const QString path = QDir(m_dir->path()).filePath(QStringLiteral("filled.xls"));
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString expected;
    try {
        roster::readWorkbook(path, store::RosterKind::Students);
        QFAIL("the reader took the file");
    } catch (const AppError &e) {
        expected = e.message();
    }
    m_main->setFormselect(ui::Task::StudentsImport);
    pathtxt()->setText(path);
    click("Button4");
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().kind, MessageBox::Kind::Error);
    QCOMPARE(shown.first().text, expected);
    QCOMPARE(testsupport::count(m_main->Connection(), QStringLiteral("students")), 0);
}

// While the workbook is read the busy indicator shows and stays (Escape and
// its close button do not send it away); a press of the import button then,
// whether at once or from the events handled while the reading waits,
// starts nothing.
void SanaadfrmTest::whileReadingBusyStaysAndImportRunsOnce()
{
    struct PressOnBusy : QObject
    {
        Tsanaadfrm *dialog;
        QStringList texts; // of the busy indicators shown
        bool stayed = false;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            auto *busy = qobject_cast<QProgressDialog *>(o);
            if (e->type() != QEvent::Show || !busy || busy->objectName() != "busyDialog")
                return false;
            texts << busy->labelText();
            if (texts.size() == 1) {
                testsupport::click(dialog, "Button4");
                // Posted before the reading starts, so handled while it waits.
                QMetaObject::invokeMethod(
                    dialog,
                    [this, busy] {
                        QTest::keyClick(busy, Qt::Key_Escape);
                        busy->close();
                        stayed = busy->isVisible();
                        testsupport::click(dialog, "Button4");
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }
    } press;
    press.dialog = dialog();
    qApp->installEventFilter(&press);
    m_main->setFormselect(ui::Task::StudentsImport);
    pathtxt()->setText(kData + QStringLiteral("students.xls"));
    click("Button4");
    qApp->removeEventFilter(&press);
    QCOMPARE(press.texts, QStringList{ui::Busy::kReadingWorkbook});
    QVERIFY(press.stayed);
    const QStringList once = MessageBox::takeRecordedTexts();
    QCOMPARE(once.size(), 1);
    QVERIFY(once[0].startsWith(Tsanaadfrm::kSuccess + u'\n'));
    // the fixture's six rows, one of them without a code
    QCOMPARE(testsupport::count(m_main->Connection(), QStringLiteral("students")), 5);
    // and the button works again afterwards
    click("Button4");
    QVERIFY(MessageBox::takeRecordedTexts().value(0).startsWith(Tsanaadfrm::kSuccess + u'\n'));
}

void SanaadfrmTest::emptyPathDoesNothing()
{
    m_main->setFormselect(ui::Task::StudentsImport);
    pathtxt()->setText(QStringLiteral("   "));
    click("Button4");
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    QCOMPARE(testsupport::count(m_main->Connection(), QStringLiteral("students")), 0);
}

// «ایجاد اکسل» asks where to save the workbook of the kind, proposing its
// name in the user's Documents folder, replaces an older file there and
// hands it to the associated program; cancelled, nothing is written. With no
// kind chosen nothing is asked.
void SanaadfrmTest::makeAsksWhereWritesAndOpensTheWorkbook()
{
    const QString students = QDir(m_dir->path()).filePath(QStringLiteral("StudentPhone.xls"));
    QFile old(students);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the user's own changes");
    old.close();
    ui::rememberFileFolder(m_dir->filePath(QStringLiteral("gone/any.xls"))); // no such folder

    m_main->setFormselect(ui::Task::StudentsImport);
    click("makexlsbtn");
    QCOMPARE(m_saveProposed,
             QStringList{QDir(m_home->path()).filePath(QStringLiteral("Documents/StudentPhone.xls"))});
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    QCOMPARE(m_opened, QStringList{students});
    QVERIFY(QFileInfo(students).size() > 4096);

    // A name typed without its suffix gets it.
    m_main->setFormselect(ui::Task::TeachersImport);
    m_saveAnswer = m_dir->filePath(QStringLiteral("teachers 1404"));
    click("makexlsbtn");
    QCOMPARE(m_opened.last(), m_dir->filePath(QStringLiteral("teachers 1404.xls")));
    QVERIFY(QFileInfo::exists(m_opened.last()));

    m_opened.clear();
    m_saveAnswer = QString(); // cancelled
    QFile::remove(students);
    m_main->setFormselect(ui::Task::StudentsImport);
    click("makexlsbtn");
    QVERIFY(m_opened.isEmpty());
    QVERIFY(!QFileInfo::exists(students));

    m_saveProposed.clear();
    m_main->setFormselect(ui::Task::StudentMessages);
    click("makexlsbtn");
    QVERIFY(m_saveProposed.isEmpty());
    QVERIFY(m_opened.isEmpty());
    QVERIFY(MessageBox::takeRecorded().isEmpty());
}

// Where no program opens .xls files, the office is told where the workbook
// is.
void SanaadfrmTest::makeSaysWhereTheWorkbookIsWhenNothingOpensIt()
{
    m_opens = false;
    m_main->setFormselect(ui::Task::StudentsImport);
    click("makexlsbtn");
    const QString path = QDir(m_dir->path()).filePath(QStringLiteral("StudentPhone.xls"));
    QVERIFY(QFileInfo::exists(path));
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Information);
    QCOMPARE(shown[0].text, Tsanaadfrm::kNotOpened.arg(QDir::toNativeSeparators(path)));
}

void SanaadfrmTest::makeFailureOpensNothing()
{
    // A folder in the way of the file: it cannot be written.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("StudentPhone.xls")));
    m_main->setFormselect(ui::Task::StudentsImport);
    click("makexlsbtn");
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().kind, MessageBox::Kind::Error);
    QVERIFY(m_opened.isEmpty());
}

// A workbook with one code on several rows changes nothing: a warning names
// each code with its rows and names, so the office can mend the workbook.
void SanaadfrmTest::repeatedCodesAreNamedAndNothingIsImported()
{
    const QSqlDatabase db = m_main->Connection();
    store::exec(db, QStringLiteral("INSERT INTO students (StudentCode, FirstName) VALUES (40010345, "
                                   "'kept')"));
    const QStringList before = rows(db);
    const QString path = m_dir->filePath(QStringLiteral("repeated.xls"));
    roster::XlsWriter w(QStringLiteral("Sheet 1"), QStringList(9, QStringLiteral("t")));
    w.addRow({"101", "10", "r", "40010345", "علی", "رضایی", "", "p", "09121234567"});
    w.addRow({"101", "10", "r", "40010399", "مینا", "احمدی", "", "p", "09121234568"});
    w.addRow({"101", "10", "r", "۴۰۰۱۰۳۴۵", "رضا", "کاظمی", "", "p", "09121234569"});
    w.save(path);
    m_main->setFormselect(ui::Task::StudentsImport);
    pathtxt()->setText(path);
    click("Button4");
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Warning);
    QVERIFY2(shown[0].text.contains(
                 QStringLiteral("کد 40010345: ردیف ۲ (علی رضایی)، ردیف ۴ (رضا کاظمی)")),
             qPrintable(shown[0].text));
    QCOMPARE(rows(db), before);
}

// Rows with names and no code are left out; the counts say how many, and
// name the first five by their row in the sheet.
void SanaadfrmTest::rowsWithoutACodeAreNamedInTheCounts()
{
    const QString path = m_dir->filePath(QStringLiteral("nocode.xls"));
    roster::XlsWriter w(QStringLiteral("Sheet 1"), QStringList(4, QStringLiteral("t")));
    w.addRow({"1", "زهرا", "کریمی", "0912"});
    for (int i = 0; i < 7; ++i)
        w.addRow({"", QStringLiteral("نام%1").arg(i), "", ""});
    w.addRow({"", "", "", ""});
    w.addRow({"2", "رضا", "احمدی", "0913"});
    w.save(path);
    m_main->setFormselect(ui::Task::TeachersImport);
    pathtxt()->setText(path);
    click("Button4");
    QCOMPARE(MessageBox::takeRecordedTexts(),
             QStringList{Tsanaadfrm::kSuccess + u'\n' +
                         Tsanaadfrm::kCounts.arg(QStringLiteral("۱۰"), QStringLiteral("۲"),
                                                 QStringLiteral("۰"), QStringLiteral("۱"),
                                                 QStringLiteral("۷")) + u'\n' +
                         Tsanaadfrm::kWithoutCode.arg(QStringLiteral(
                             "ردیف ۳ (نام0)، ردیف ۴ (نام1)، ردیف ۵ (نام2)، ردیف ۶ (نام3)، ردیف ۷ "
                             "(نام4) و ۲ ردیف دیگر"))});
    QCOMPARE(testsupport::count(m_main->Connection(), QStringLiteral("teachers")), 2);
}

QTEST_MAIN(SanaadfrmTest)
#include "tst_sanaadfrm.moc"
