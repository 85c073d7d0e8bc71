/*
 * A dialog in which a list of roster codes is pasted, or read from one column of a workbook, and
 * then marked as selected for the current audience, either added to the current selections or
 * replacing them. setAudience comes before use: it sets the database connection and audience that
 * each marking uses, and it clears the shown outcome. Pressing OK parses the pasted text, marks
 * the matches, emits marked when anyone was listed, and shows a summary together with the codes
 * that matched no one. Reading a workbook only fills the text box; marking still waits for OK.
 */
#include "compose/CodeListDialog.h"

#include "compose/PastedCodes.h"
#include "compose/Recipients.h"
#include "roster/ReadShowingProgress.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/MessageBox.h"
#include "ui/WorkbookColumnBox.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

const QString CodeListDialog::kCaption = QStringLiteral("انتخاب از فهرست");
const QString CodeListDialog::kFilter = QStringLiteral("Excel (*.xls *.xlsx)");
// %1 is filled with the column box's text when it names no workbook column.
const QString CodeListDialog::kBadColumn =
    QStringLiteral("«%1» نام ستون اکسل نیست؛ حرف ستون را بنویسید، مانند D.");

CodeListDialog::CodeListDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("codelistfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(9));
    resize(480, 480);
    // readWorkbook asks this member function object for a file; the default opens the program's
    // file dialog under the key dlgOpenlist.
    m_chooser = [](QWidget *p, const QString &proposed, const QString &filter) {
        return ui::chooseFileToOpen(p, proposed, filter, QStringLiteral("dlgOpenlist"));
    };

    auto *hint = new QLabel(QStringLiteral("کدها را اینجا بچسبانید: هر کد در یک سطر، ستونی از "
                                           "اکسل، یا فهرستی در یک نامه. نوشته های دیگر کنار "
                                           "گذاشته می شوند."),
                            this);
    hint->setWordWrap(true);
    m_codestxt = new QPlainTextEdit(this);
    m_codestxt->setObjectName(QStringLiteral("codestxt"));
    m_codestxt->setMinimumHeight(120);
    hint->setBuddy(m_codestxt);

    auto *fromXls = new QPushButton(QStringLiteral("از فایل اکسل"), this);
    fromXls->setObjectName(QStringLiteral("fromxlsbtn"));
    // As with every button here, autoDefault is off, so none becomes the default button on taking
    // focus.
    fromXls->setAutoDefault(false);
    auto *columnLabel = new QLabel(QStringLiteral("ستون:"), this);
    m_columncmb = ui::workbookColumnBox(this);
    columnLabel->setBuddy(m_columncmb);
    auto *xlsRow = new QHBoxLayout;
    xlsRow->addWidget(fromXls);
    xlsRow->addWidget(columnLabel);
    xlsRow->addWidget(m_columncmb);
    xlsRow->addStretch();

    auto *how = new QGroupBox(this);
    m_addR = new QRadioButton(QStringLiteral("افزودن به انتخاب ها"), how);
    m_addR->setObjectName(QStringLiteral("addR"));
    m_replaceR = new QRadioButton(QStringLiteral("جایگزینی انتخاب ها"), how);
    m_replaceR->setObjectName(QStringLiteral("replaceR"));
    // Replacing is the initial choice; markListed passes this button's checked state as its
    // replace flag.
    m_replaceR->setChecked(true);
    auto *howLayout = new QHBoxLayout(how);
    howLayout->addWidget(m_replaceR);
    howLayout->addWidget(m_addR);
    howLayout->addStretch();

    m_resultlbl = new QLabel(this);
    m_resultlbl->setObjectName(QStringLiteral("resultlbl"));
    m_resultlbl->setWordWrap(true);
    m_resultlbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_resultlbl->font();
    bold.setBold(true);
    m_resultlbl->setFont(bold);
    m_resultlbl->setStyleSheet(QStringLiteral("color: #00307a;"));
    // Hidden until showOutcome receives a non-empty text.
    m_resultlbl->hide();

    m_unknownBox = new QWidget(this);
    auto *unknownLabel =
        new QLabel(QStringLiteral("کدهایی که با هیچ کس جور نبودند:"), m_unknownBox);
    m_unknowntxt = new QPlainTextEdit(m_unknownBox);
    m_unknowntxt->setObjectName(QStringLiteral("unknowntxt"));
    m_unknowntxt->setReadOnly(true);
    m_unknowntxt->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_unknowntxt->setMaximumHeight(80);
    unknownLabel->setBuddy(m_unknowntxt);
    auto *copy = new QPushButton(QStringLiteral("رونوشت کدها"), m_unknownBox);
    copy->setObjectName(QStringLiteral("copybtn"));
    copy->setAutoDefault(false);
    auto *unknownLayout = new QVBoxLayout(m_unknownBox);
    unknownLayout->setContentsMargins(0, 0, 0, 0);
    auto *unknownTitle = new QHBoxLayout;
    unknownTitle->addWidget(unknownLabel);
    unknownTitle->addStretch();
    unknownTitle->addWidget(copy);
    unknownLayout->addLayout(unknownTitle);
    unknownLayout->addWidget(m_unknowntxt);
    // Shown only while showOutcome holds at least one unknown code.
    m_unknownBox->hide();

    auto *ok = new QPushButton(QStringLiteral("تایید"), this);
    ok->setObjectName(QStringLiteral("okbtn"));
    ok->setAutoDefault(false);
    auto *close = new QPushButton(QStringLiteral("بستن"), this);
    close->setObjectName(QStringLiteral("closebtn"));
    close->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_codestxt, 1);
    layout->addLayout(xlsRow);
    layout->addWidget(how);
    layout->addWidget(m_resultlbl);
    layout->addWidget(m_unknownBox);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CodeListDialog::markListed);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(fromXls, &QPushButton::clicked, this, &CodeListDialog::readWorkbook);
    // Copies the unmatched codes one per line, as showOutcome joined them.
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_unknowntxt->toPlainText()); });
}

void CodeListDialog::setAudience(const QSqlDatabase &db, store::RosterKind audience)
{
    m_db = db;
    m_audience = audience;
    // The code column of the program's roster workbook.
    m_columncmb->setCurrentText(store::rosterTable(audience).codeColumnLetter());
    // Clears the outcome of any earlier audience or list.
    showOutcome(QString(), {});
}

void CodeListDialog::showOutcome(const QString &text, const QStringList &unknown)
{
    m_resultlbl->setText(text);
    // An empty text hides the label, so showOutcome(QString(), {}) clears both parts at once.
    m_resultlbl->setVisible(!text.isEmpty());
    m_unknowntxt->setPlainText(unknown.join(QLatin1Char('\n')));
    m_unknownBox->setVisible(!unknown.isEmpty());
}

void CodeListDialog::markListed()
{
    // An error thrown inside ends the step before showOutcome, so the previous outcome stays on
    // screen.
    ui::guarded(this, [&] {
        const compose::PastedCodes codes =
            compose::readPastedCodes(m_codestxt->toPlainText(), m_audience);
        const compose::ListMarking marking =
            compose::markListed(m_db, m_audience, codes.codes, m_replaceR->isChecked());
        // Only a marking that listed someone tells the owner; a list of unknown codes alone emits
        // nothing.
        if (marking.listed > 0)
            emit marked();
        showOutcome(compose::listMarkingText(marking, m_audience, codes.repeated), marking.unknown);
    });
}

void CodeListDialog::readWorkbook()
{
    // Both are filled inside the guarded step and read after it.
    std::optional<int> column;
    QString path;
    if (!ui::guarded(this, [&] {
            // The column letter is checked before the file dialog opens, so a bad letter is
            // refused without asking for a file.
            column = compose::workbookColumn(m_columncmb->currentText());
            if (!column)
                throw AppError(kBadColumn.arg(m_columncmb->currentText()));
            // The folder of the last file chosen in any of the program's
            // dialogs, with the name of the workbook read here last.
            path = m_chooser(this, ui::proposedFile(QFileInfo(m_lastWorkbook).fileName()),
                             kFilter);
        }) ||
        path.isEmpty())
        return;
    // Remembered only once a file is really chosen; its name is proposed the next time.
    m_lastWorkbook = path;
    ui::rememberFileFolder(path);
    // A workbook may be large: the window keeps painting meanwhile, and
    // neither the reading nor the marking starts again until it has ended.
    const QList<QPushButton *> starters{findChild<QPushButton *>(QStringLiteral("fromxlsbtn")),
                                        findChild<QPushButton *>(QStringLiteral("okbtn"))};
    for (QPushButton *b : starters)
        b->setEnabled(false);
    roster::readShowingProgress(
        this, [path, c = *column] { return compose::readWorkbookColumn(path, c); },
        [this, starters](common::Ended<QString> text) {
            // Enabled again before text.get() can throw, so a failed read does not leave the
            // buttons disabled.
            for (QPushButton *b : starters)
                b->setEnabled(true);
            ui::guarded(this, [&] {
                // get() rethrows the reader's error here, inside guarded on the window's thread; a
                // successful read replaces the whole pasted text.
                m_codestxt->setPlainText(text.get());
                // The earlier outcome belonged to the text just replaced, so it is cleared.
                showOutcome(QString(), {});
            });
        });
}
