/*
 * Defines the texts of the roster import dialog and builds its three numbered steps: writing a
 * blank workbook, choosing a filled one and importing it. Writing and importing first ask
 * importedRoster which roster the main window's task is for, and do nothing when the task is not
 * an import. The import reads the workbook off the window's thread through readShowingProgress,
 * capturing only the path and kind. It then hands the rows to applyWorkbook, which turns away a
 * workbook with no code, the other roster's workbook or repeated codes before any row reaches the
 * database. The file dialogs and the opener sit in replaceable members set in the constructor.
 */
#include "roster/Tsanaadfrm.h"

#include "common/PersianNumber.h"
#include "roster/ReadShowingProgress.h"
#include "roster/Roster.h"
#include "ui/AppContext.h"
#include "ui/FileDialog.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

const QString Tsanaadfrm::kCaption = QStringLiteral("دریافت مشخصات دانش آموزان  یا تلفن آنها");
const QString Tsanaadfrm::kSuccess = QStringLiteral("شماره تلفن ها با موفقیت وارد شدند");
// %1 is the staged rows plus the empty ones, so the empty rows that %4 names are counted in it
// too.
const QString Tsanaadfrm::kCounts =
    QStringLiteral("%1 ردیف خوانده شد: %2 ردیف تازه افزوده شد، %3 ردیف به روز شد، %4 ردیف خالی "
                   "و %5 ردیف بی کد کنار گذاشته شد.");
const QString Tsanaadfrm::kWithoutCode =
    QStringLiteral("ردیف های بی کد وارد نشدند؛ برای وارد کردنشان کدشان را در فایل بنویسید: %1");
const QString Tsanaadfrm::kTeachersWorkbook = QStringLiteral(
    "این فایل، فایل اکسل دبیران است (عنوان ستون A آن «کد دبیر» است)، نه فایل دانش آموزان؛ هیچ "
    "اطلاعاتی وارد نشد.\nبرای دبیران، این فایل را از دکمه «دریافت مشخصات دبیران» در پنجره اصلی "
    "وارد کنید.");
const QString Tsanaadfrm::kStudentsWorkbook = QStringLiteral(
    "این فایل، فایل اکسل دانش آموزان است (عنوان ستون A آن «کلاس» است)، نه فایل دبیران؛ هیچ "
    "اطلاعاتی وارد نشد.\nبرای دانش آموزان، این فایل را از دکمه «دریافت مشخصات دانش آموزان» در "
    "پنجره اصلی وارد کنید.");
// applyWorkbook fills %1 with the roster table's code column letter and %2 with the rows read,
// staged and empty together.
const QString Tsanaadfrm::kNoCode = QStringLiteral(
    "در فایل انتخاب شده هیچ ردیفی در ستون کد (ستون %1) کدی ندارد (%2 ردیف خوانده شد)؛ هیچ "
    "اطلاعاتی وارد نشد و فهرست دست نخورد.\nشاید فایل دبیران به جای دانش آموزان (یا برعکس) "
    "انتخاب شده است، یا ستون های فایل جابه جا شده اند.");
// Both kinds of workbook the reader takes; the name and its patterns in the
// form the file dialog takes.
const QString Tsanaadfrm::kFilter = QStringLiteral("Excel (*.xls *.xlsx)");
const QString Tsanaadfrm::kSaveFilter = QStringLiteral("Excel 97-2003 (*.xls)");
const QString Tsanaadfrm::kNotOpened = QStringLiteral(
    "فایل اکسل ساخته شد، اما برنامه ای برای باز کردن آن پیدا نشد. فایل این جاست:\n%1\nآن را با "
    "اکسل (یا برنامه صفحه گسترده دیگری) باز کنید.");
// Shown in this order in the help box that build makes, named helpline1 onward; a line added here
// gets the next number.
const QStringList Tsanaadfrm::kHelpLines = {
    QStringLiteral("برای وارد نمودن مشخصات با استفاده از فایل اکسل پیش فرض لطفا مراحل زیر را انجام "
                   "دهید:"),
    QStringLiteral(
        "1- نخست با کلیک بر روی کلید ایجاد اکسل فایل پیش فرض را ایجاد نمایید برنامه فایل "
        "را نمایش می دهد   "),
    QStringLiteral(
        "2- جهت پر نمودن ستون های فایل اکسل لطفا عنوان بالایی هر ستون را مراعات نمایید و "
        "تمامی اطلاعات خواسته شده را تکمیل نمایید و ستون های پایه و رشته و کلاس و کد دانش "
        "آموزی و نام و نام خانوادگی و نام پدر را خالی نگذارید"),
    QStringLiteral("3- ضمنا بعد از تکمیل فایل اکسل برای جلوگیری از رونویسی اتفاقی فایل خام حتما آن "
                   "را به پوشه دیگری انتقال دهید"),
    QStringLiteral("توجه: حتما برنامه اکسل را بعد از ذخیره  ببندید  "),
    QStringLiteral("تذکر: حتما همه اطلاعات خواسته شده را برای هر ردیف دانش آموز مطابق خطوط بالا "
                   "وارد نمایید حتی اگر برای همه موارد تکراری باشد"),
};

namespace {

// The roster to import: the one the main window's task is for, when the
// task is an import; none for a task of another dialog.
std::optional<store::RosterKind> importedRoster(const ui::AppContext &context)
{
    // Any other task yields no roster; then makeWorkbook and importWorkbook return without doing
    // anything, while chooseWorkbook still opens its dialog with no proposed name.
    const ui::Task task = context.formselect();
    if (task == ui::Task::StudentsImport || task == ui::Task::TeachersImport)
        return context.roster();
    return std::nullopt;
}

// Every label word-wraps, so the long help lines fold within the dialog's width instead of
// widening it.
QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    return l;
}

// The object name matters: importWorkbook finds the import button again by the name Button4.
QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

Tsanaadfrm::Tsanaadfrm(ui::AppContext &context, QWidget *parent)
    : ui::LazyDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("sanaadfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(8));
    resize(640, 600);

    // The default choosers are set here rather than in build, so setters called after construction
    // replace them whether or not build has run yet.
    m_chooser = [](QWidget *parent, const QString &proposed, const QString &filter) {
        return ui::chooseFileToOpen(parent, proposed, filter, QStringLiteral("dlgOpenopd"));
    };
    m_saveChooser = [](QWidget *parent, const QString &proposed, const QString &filter) {
        return ui::chooseFileToSave(parent, proposed, filter, QStringLiteral("xls"),
                                    QStringLiteral("dlgSavexls"));
    };
    m_opener = ui::openWithAssociatedProgram;

    // Whether build runs now or later is left to LazyDialog, given the context's setting; members
    // that build creates, such as m_pathtxt, stay null until it has run.
    buildNowOrWhenShown(context.buildDialogsWhenShown());
}

void Tsanaadfrm::build()
{
    auto *layout = new QVBoxLayout(this);

    layout->addWidget(label(
        this, "Label2", QStringLiteral("1- ایجاد قالب فایل اکسل برای ورود مشخصات  یا تلفن آنها")));
    QPushButton *makexlsbtn = button(this, "makexlsbtn", QStringLiteral("ایجاد اکسل"));
    makexlsbtn->setToolTip(QStringLiteral("ایجاد فایل اکسل ورود اطلاعات دانش آموزان "));
    {
        auto *row = new QHBoxLayout;
        row->addWidget(makexlsbtn);
        row->addStretch();
        layout->addLayout(row);
    }

    layout->addWidget(label(this, "Label1", QStringLiteral("2- آدرس فایل اکسل تکمیل شده ")));
    m_pathtxt = new QLineEdit(this);
    m_pathtxt->setObjectName(QStringLiteral("pathtxt"));
    // The path field stays left to right inside the right-to-left dialog, so a path reads in its
    // own order.
    m_pathtxt->setLayoutDirection(Qt::LeftToRight);
    QPushButton *button3 = button(this, "Button3", QStringLiteral("انتخاب فایل اکسل تکمیل شده"));
    button3->setToolTip(QStringLiteral("فايل اكسل تکمیل شده را  با استفاده از اين كليد \n"
                                       "وارد برنامه نماييد\n"
                                       "توجه: حتما برنامه اکسل را بعد از ذخیره اطلاعات ببندید "));
    {
        auto *row = new QHBoxLayout;
        row->addWidget(button3);
        // Stretch factor 1 gives the path field all the row's spare width beside the button.
        row->addWidget(m_pathtxt, 1);
        layout->addLayout(row);
    }

    layout->addWidget(label(this, "Label3", QStringLiteral("3- استخراج  تلفن از فایل انتخاب شده")));
    QPushButton *button4 = button(this, "Button4", QStringLiteral("استخراج اطلاعات"));
    button4->setToolTip(
        QStringLiteral("برای استخراج اطلاعات فایل اکسل انتخاب شده بر روی این کلید کلیک نمایید"));
    {
        auto *row = new QHBoxLayout;
        row->addWidget(button4);
        row->addStretch();
        layout->addLayout(row);
    }

    auto *help = new QGroupBox(QStringLiteral("راهنما"), this);
    help->setObjectName(QStringLiteral("helpgroup"));
    auto *helpLayout = new QVBoxLayout(help);
    QFont bold = ui::tahoma(8);
    bold.setBold(true);
    // Object names come from the index plus one, helpline1 through helpline6 for the six lines;
    // the empty name passed to label is replaced at once.
    for (int i = 0; i < kHelpLines.size(); ++i) {
        QLabel *line = label(help, "", kHelpLines.at(i));
        line->setObjectName(QStringLiteral("helpline%1").arg(i + 1));
        line->setFont(bold);
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        line->setPalette(palette);
        helpLayout->addWidget(line);
    }
    helpLayout->addStretch();
    // Stretch factor 1 lets the help box take the height the three steps leave.
    layout->addWidget(help, 1);

    connect(makexlsbtn, &QPushButton::clicked, this, &Tsanaadfrm::makeWorkbook);
    connect(button3, &QPushButton::clicked, this, &Tsanaadfrm::chooseWorkbook);
    connect(button4, &QPushButton::clicked, this, &Tsanaadfrm::importWorkbook);
}

void Tsanaadfrm::makeWorkbook()
{
    ui::guarded(this, [&] {
        // Without an import task there is no roster to write, so no save dialog is shown.
        const std::optional<store::RosterKind> k = importedRoster(m_context);
        if (!k)
            return;
        // Where the office keeps its files, not the program's hidden folder.
        QString path =
            m_saveChooser(this, ui::proposedFile(store::rosterTable(*k).workbookFileName),
                          kSaveFilter);
        // An empty path is taken as no choice, and nothing is written.
        if (path.isEmpty())
            return;
        // A name typed without a suffix, such as D:/office/list, is saved as D:/office/list.xls; a
        // name with any suffix is kept as typed.
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".xls");
        // The folder is remembered before the write, so it is kept even when writeWorkbook throws.
        ui::rememberFileFolder(path);
        roster::writeWorkbook(m_context.Connection(), *k, path);
        // Where no program opens .xls files, the office still learns where
        // the workbook is.
        if (!m_opener(path))
            ui::MessageBox::information(this, kNotOpened.arg(QDir::toNativeSeparators(path)));
    });
}

void Tsanaadfrm::chooseWorkbook()
{
    ui::guarded(this, [&] {
        QString name;
        // Outside an import task the name stays empty, yet the dialog still opens.
        if (const std::optional<store::RosterKind> k = importedRoster(m_context))
            name = store::rosterTable(*k).workbookFileName;
        const QString chosen = m_chooser(this, ui::proposedFile(name), kFilter);
        if (chosen.isEmpty())
            return;
        ui::rememberFileFolder(chosen);
        // Only the field is set; nothing is read until importWorkbook takes the field's text, so a
        // path typed by hand works the same way.
        m_pathtxt->setText(chosen);
    });
}

void Tsanaadfrm::importWorkbook()
{
    // Trimmed so that spaces pasted around a path do not matter; an empty field does nothing.
    const QString path = m_pathtxt->text().trimmed();
    if (path.isEmpty())
        return;
    const std::optional<store::RosterKind> k = importedRoster(m_context);
    if (!k)
        return;
    // The map is stored before the read, so map() gives this import's columns even when reading or
    // applying then fails.
    m_map = roster::columnMap(*k);
    // The kind is copied out of the optional so both callbacks capture a plain value; the reading
    // callback captures only path and kind, never this, so it touches no dialog state off the
    // window's thread.
    const store::RosterKind kind = *k;
    // The button waits for the reading; the rows are applied on the
    // connection's thread once it has ended.
    auto *importbtn = findChild<QPushButton *>(QStringLiteral("Button4"));
    // Disabled so a second click cannot start another read while this one runs; the end callback
    // enables it again before anything else.
    importbtn->setEnabled(false);
    roster::readShowingProgress(
        this,
        [path, kind] {
            ReadRows read;
            // readWorkbook fills the empty-row count and each staged row's sheet number through
            // the pointers.
            read.rows = roster::readWorkbook(path, kind, &read.emptyRows, &read.sheetRows);
            return read;
        },
        [this, path, kind, importbtn](common::Ended<ReadRows> ended) {
            importbtn->setEnabled(true);
            // ended.get() is taken inside ui::guarded, so whatever it throws meets the same
            // handling as an error from applyWorkbook.
            ui::guarded(this, [&] { applyWorkbook(path, kind, ended.get()); });
        });
}

void Tsanaadfrm::applyWorkbook(const QString &path, store::RosterKind kind, ReadRows read)
{
    // Both counts are taken before read.rows is moved into checkRows below; read is not used after
    // that.
    const qsizetype readRows = read.rows.size();
    const int emptyRows = read.emptyRows;
    // Not one code: the wrong workbook or sheet; nothing is changed.
    if (!roster::anyCode(kind, read.rows)) {
        // With 12 rows read and 3 empty, %2 says 15, the sheet's rows as a whole.
        ui::MessageBox::warning(this, kNoCode.arg(store::rosterTable(kind).codeColumnLetter(),
                                                  common::persianNumber(readRows + emptyRows)));
        return;
    }
    // The other roster's workbook (the teachers' read as the students'):
    // nothing is changed.
    if (roster::isOtherRostersWorkbook(path, kind, read.rows)) {
        // The warning names the roster the workbook belongs to, the opposite of kind.
        ui::MessageBox::warning(this, kind == store::RosterKind::Students ? kTeachersWorkbook
                                                                          : kStudentsWorkbook);
        return;
    }
    // A code on several rows: the office mends the workbook first; nothing
    // is changed.
    const roster::CheckedRows checked =
        roster::checkRows(kind, std::move(read.rows), std::move(read.sheetRows));
    // All three refusals come before applyCheckedRows, so a workbook turned away leaves the table
    // as it was.
    if (!checked.repeated.isEmpty()) {
        ui::MessageBox::warning(this, roster::repeatedCodesText(kind, checked.repeated));
        return;
    }
    // The statements stay on the connection's thread.
    const roster::ImportCounts counts =
        roster::applyCheckedRows(m_context.Connection(), kind, checked);
    // For 40 staged rows and 3 empty ones, with 30 added, 8 updated and 2 without a code, the
    // second line gives 43, 30, 8, 3 and 2.
    QString text = kSuccess + u'\n' +
                   kCounts.arg(common::persianNumber(readRows + emptyRows),
                               common::persianNumber(counts.added),
                               common::persianNumber(counts.updated),
                               common::persianNumber(emptyRows),
                               common::persianNumber(counts.noCode));
    // The row list is added only when some rows lacked a code; sheetRowsText receives
    // kWithoutCodeShown along with those rows.
    if (!counts.withoutCode.isEmpty())
        text += u'\n' + kWithoutCode.arg(roster::sheetRowsText(counts.withoutCode,
                                                               roster::kWithoutCodeShown));
    ui::MessageBox::information(this, text);
}
