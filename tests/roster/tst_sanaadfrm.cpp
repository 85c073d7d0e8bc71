#include "app/Tmainfrm.h"
#include "common/AppError.h"
#include "roster/Roster.h"
#include "roster/Tsanaadfrm.h"
#include "store/Sql.h"
#include "support/Controls.h"
#include "support/Rows.h"
#include "ui/Busy.h"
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
    void makeWritesAndOpensTheWorkbook();
    void makeFailureOpensNothing();

private:
    Tsanaadfrm *dialog() { return m_main->sanaadfrm(); }
    QLineEdit *pathtxt() { return dialog()->findChild<QLineEdit *>(QStringLiteral("pathtxt")); }
    void click(const char *name) { testsupport::click(dialog(), name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Tmainfrm> m_main;
    QStringList m_opened;
};

void SanaadfrmTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    MessageBox::startRecording();
    m_main = std::make_unique<Tmainfrm>(m_dir->path());
    m_opened.clear();
    dialog()->setFileOpener([this](const QString &path) {
        m_opened << path;
        return false; // as if no program were associated with .xls
    });
}

void SanaadfrmTest::cleanup()
{
    m_main.reset();
    MessageBox::stopRecording();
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

void SanaadfrmTest::chooseProposesTheKindsFile()
{
    QFETCH(int, kind);
    QFETCH(QString, file);
    m_main->setFormselect(ui::Task(kind));
    QString proposed, filter, answer = QStringLiteral("/somewhere/filled.xls");
    dialog()->setFileChooser([&](QWidget *, const QString &p, const QString &f) {
        proposed = p;
        filter = f;
        return answer;
    });
    click("Button3");
    QCOMPARE(QFileInfo(proposed).absoluteFilePath(), QDir(m_dir->path()).filePath(file));
    QCOMPARE(filter, QStringLiteral("Excel (*.xls *.xlsx)"));
    QCOMPARE(pathtxt()->text(), answer);
    answer.clear(); // cancelled: the path stays
    click("Button3");
    QCOMPARE(pathtxt()->text(), QStringLiteral("/somewhere/filled.xls"));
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
             success("۳۹٬۹۹۹ ردیف خوانده شد: ۶ ردیف تازه افزوده شد، ۰ ردیف به روز شد، ۳۹٬۹۹۳ "
                     "ردیف خالی کنار گذاشته شد."));
    QCOMPARE(testsupport::count(db, QStringLiteral("students")), 6);
    QCOMPARE(dialog()->map().first(), QStringLiteral("ClassName=A2-A40000"));
    // the same rows saved as .xlsx by another program: nothing changes
    const QStringList before = rows(db);
    pathtxt()->setText(kData + QStringLiteral("students.xlsx"));
    click("Button4");
    const QStringList again = MessageBox::takeRecordedTexts();
    QCOMPARE(again.size(), 1);
    QVERIFY2(again[0].contains(QStringLiteral("۰ ردیف تازه افزوده شد، ۶ ردیف به روز شد")),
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
    click("makexlsbtn"); // StudentPhone.xls with the six students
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
    QCOMPARE(testsupport::count(m_main->Connection(), QStringLiteral("students")), 6);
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

// The workbook of the kind goes to the program's folder, replacing an older
// one, and is handed to the associated program; that no program opened it
// is not reported. With no kind chosen nothing is written.
void SanaadfrmTest::makeWritesAndOpensTheWorkbook()
{
    const QString students = QDir(m_dir->path()).filePath(QStringLiteral("StudentPhone.xls"));
    QFile old(students);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the user's own changes");
    old.close();

    m_main->setFormselect(ui::Task::StudentsImport);
    click("makexlsbtn");
    QVERIFY(MessageBox::takeRecorded().isEmpty());
    QCOMPARE(m_opened, QStringList{students});
    QVERIFY(QFileInfo(students).size() > 4096);

    m_main->setFormselect(ui::Task::TeachersImport);
    click("makexlsbtn");
    QCOMPARE(m_opened.last(), QDir(m_dir->path()).filePath(QStringLiteral("TeacherPhone.xls")));

    m_opened.clear();
    m_main->setFormselect(ui::Task::StudentMessages);
    click("makexlsbtn");
    QVERIFY(m_opened.isEmpty());
    QVERIFY(MessageBox::takeRecorded().isEmpty());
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

QTEST_MAIN(SanaadfrmTest)
#include "tst_sanaadfrm.moc"
