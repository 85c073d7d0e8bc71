#include "compose/Tmakesmsfrm.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "common/SolarCalendar.h"
#include "compose/Generation.h"
#include "compose/MissingNumbersDialog.h"
#include "compose/Preview.h"
#include "compose/Recipients.h"
#include "compose/Templates.h"
#include "relay/DownloadDialog.h"
#include "relay/Settings.h"
#include "store/Sql.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/MessageBox.h"
#include "ui/Pictures.h"
#include "ui/SolarDateEdit.h"
#include "ui/Window.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FillGrid.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QColor>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTableView>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

const QString Tmakesmsfrm::kCaption = QStringLiteral("انتخاب متن پیامک ارسالی ");
const QString Tmakesmsfrm::kFetchTemplates =
    QStringLiteral("لطفا کلید دریافت قالب پیامک ها را بزنید تا پیامک ها از سایت دریافت شوند ");
const QString Tmakesmsfrm::kQueued =
    QStringLiteral("موارد انتخاب شده جهت ارسال پیامک به مدیریت پیام کوتاه فرستاده شد");
const QString Tmakesmsfrm::kWaiting =
    QStringLiteral("اکنون %1 پیامک در صف ارسال است؛ با «ارسال پیام کوتاه» فرستاده می شوند.");
const QString Tmakesmsfrm::kDuplicates = QStringLiteral(
    "%1 گیرنده از %2 گیرنده انتخاب شده همین پیامک را (همین قالب، همین شماره، ساخته شده امروز) "
    "در صف ارسال دارند؛ ساختن دوباره آن پیامک تکراری می سازد.\n\n"
    "«فقط موارد جدید»: پیامک تنها برای گیرندگان دیگر ساخته می شود.\n"
    "«همه»: برای همه، تکراری ها هم، ساخته می شود.\n"
    "«انصراف»: هیچ پیامکی ساخته نمی شود.");
const QStringList Tmakesmsfrm::kDuplicateAnswers = {
    QStringLiteral("فقط موارد جدید"), QStringLiteral("همه"), QStringLiteral("انصراف")};
const QString Tmakesmsfrm::kDateRefused = QStringLiteral(
    "این روز در تقویم شمسی نیست؛ «تاریخ در پیامک » به تاریخ پیش از آن برگشت. تاریخ را دوباره "
    "بنویسید یا از تقویم برگزینید.");
const QString Tmakesmsfrm::kNothingQueued = QStringLiteral("پیامکی ساخته نشد.");
const QString Tmakesmsfrm::kLongAgo = QStringLiteral(
    "«تاریخ در پیامک » %1 است، %2 روز پیش از امروز (%3). پیامک ها با همین تاریخ ساخته شوند؟");
const QStringList Tmakesmsfrm::kLongAgoAnswers = {QStringLiteral("ساختن با همین تاریخ"),
                                                  QStringLiteral("انصراف")};
const QString Tmakesmsfrm::kNothingNew =
    QStringLiteral("همه گیرندگان انتخاب شده این پیامک را در صف دارند؛ پیامک تازه ای ساخته نشد.");
const QString Tmakesmsfrm::kManyParts = QStringLiteral(
    "پیامک هر گیرنده تا %1 بخش است و هر بخش جداگانه هزینه دارد: برای %2 گیرنده انتخاب شده روی "
    "هم %3 بخش فرستاده می شود.\n\n"
    "«تولید پیامک»: پیامک ها با همین متن ساخته می شوند.\n"
    "«انصراف»: پیامکی ساخته نمی شود؛ می توانید متن یا قالب کوتاه تری برگزینید.");
const QString Tmakesmsfrm::kManyPartsTip = QStringLiteral(
    "این پیامک بیش از دو بخش است و هر بخش جداگانه هزینه دارد؛ پیش از تولید پیامک یک بار "
    "پرسیده می شود.");
const QStringList Tmakesmsfrm::kManyPartsAnswers = {QStringLiteral("تولید پیامک"),
                                                    QStringLiteral("انصراف")};
const QString Tmakesmsfrm::kOptedOut =
    QStringLiteral("%1 گیرنده انتخاب شده در «فهرست لغو ارسال» است و برای او پیامکی ساخته نشد.");
const QStringList Tmakesmsfrm::kTitles = {QStringLiteral("قالب پیامک"), QStringLiteral("کد پیامک"),
                                          QStringLiteral("نوع_درخواست"), QStringLiteral("کدپنل")};
const QStringList Tmakesmsfrm::kHidden = {QStringLiteral("paterncode"), QStringLiteral("sort"),
                                          QStringLiteral("panelcode")};

namespace {

const QColor kWarningRed(170, 0, 0);

// A label's text in the warning red, or in the window's own colour.
void setRed(QLabel *label, bool red)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     red ? kWarningRed
                         : label->parentWidget()->palette().color(QPalette::WindowText));
    label->setPalette(palette);
}

} // namespace

Tmakesmsfrm::Tmakesmsfrm(ui::AppContext &context, QWidget *parent)
    : ui::LazyDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("makesmsfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(9));
    resize(920, 680);
    ui::centreOnScreen(this);
    buildNowOrWhenShown(context.buildDialogsWhenShown());
}

Tmakesmsfrm::~Tmakesmsfrm()
{
    // The list goes before the grid that shows it: its last reset must not
    // reach this half-destroyed dialog.
    if (m_dbtable)
        disconnect(m_dbtable, nullptr, this, nullptr);
}

QGroupBox *Tmakesmsfrm::addBox(QLatin1StringView name, const QString &caption, QWidget *edit)
{
    auto *box = new QGroupBox(caption, m_boxPanel);
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->addWidget(edit);
    m_boxPanel->layout()->addWidget(box);
    return box;
}

QList<QWidget *> Tmakesmsfrm::addVariableBoxes()
{
    std::vector<const message::Variable *> asked;
    for (const message::Variable &v : message::kVariables)
        if (v.box.kind != message::BoxKind::None)
            asked.push_back(&v);
    std::ranges::sort(asked, {}, [](const message::Variable *v) { return v->box.order; });
    QList<QWidget *> edits;
    for (const message::Variable *v : asked) {
        const message::Box &b = v->box;
        QWidget *edit;
        // The preview follows every box as it is typed in.
        if (b.kind == message::BoxKind::Date) {
            // A real Solar Hijri date picker (ui::solarDateEdit).
            ui::SolarDateEdit *date = ui::solarDateEdit(b.editName.data());
            connect(date, &QDateEdit::dateChanged, this, &Tmakesmsfrm::updatePreview);
            connect(date, &ui::SolarDateEdit::dateRefused, this, &Tmakesmsfrm::sayDateRefused);
            edit = date;
        } else if (b.kind == message::BoxKind::Lines) {
            auto *lines = new QPlainTextEdit(b.initial.toString());
            lines->setTabChangesFocus(true);
            lines->setFixedHeight(4 * lines->fontMetrics().lineSpacing() + 12);
            connect(lines, &QPlainTextEdit::textChanged, this, &Tmakesmsfrm::updatePreview);
            edit = lines;
        } else {
            auto *line = new QLineEdit(b.initial.toString());
            connect(line, &QLineEdit::textChanged, this, &Tmakesmsfrm::updatePreview);
            edit = line;
        }
        edit->setObjectName(b.editName);
        m_edits[v->flag] = edit;
        m_boxes[v->flag] = addBox(b.boxName, b.caption.toString(), edit);
        edits << edit;
    }
    return edits;
}

ui::SolarDateEdit *Tmakesmsfrm::dateEdit() const
{
    return static_cast<ui::SolarDateEdit *>(m_edits[message::DateFlag]);
}

void Tmakesmsfrm::sayDateRefused()
{
    // Taken here unless generation refused it already.
    const QString refused = dateEdit()->takeRefused();
    if (!refused.isEmpty())
        ui::MessageBox::warning(this, common::impossibleDateText(refused) + u'\n' + kDateRefused);
}

void Tmakesmsfrm::build()
{
    auto *layout = new QHBoxLayout(this);

    // The template list: the fetch button above the framed grid. Reading
    // right to left it comes first, the boxes to fill follow to its left.
    auto *listSide = new QVBoxLayout;
    auto *fetch = new QToolButton(this);
    fetch->setObjectName(QStringLiteral("RzBitBtn2"));
    fetch->setText(QStringLiteral("دریافت قالب پیامک ها"));
    fetch->setToolTip(QStringLiteral("جهت اعمال تغییرات و انتخاب دانش آموزان کلیک نمایید"));
    fetch->setIcon(m_context.ilMenu().icon(ui::picture::kDownload));
    auto *fetchRow = new QHBoxLayout;
    fetchRow->addWidget(fetch);
    fetchRow->addStretch();
    listSide->addLayout(fetchRow);

    auto *gridBox = new QGroupBox(QStringLiteral("نمایش قالب پیامک ها"), this);
    gridBox->setObjectName(QStringLiteral("dbtablebox"));
    auto *gridLayout = new QVBoxLayout(gridBox);
    // Thin margins: the list shows five templates at the default size with
    // every line of the preview below it.
    gridLayout->setContentsMargins(4, 2, 4, 4);
    m_dbtable = new grid::DataGrid(gridBox);
    m_dbtable->setObjectName(QStringLiteral("dbtable"));
    m_dbtable->hide();
    gridLayout->addWidget(m_dbtable);
    listSide->addWidget(gridBox, 1);
    listSide->addWidget(buildPreview());
    layout->addLayout(listSide, 1);

    // The side panel: the template text and the variable boxes from the top,
    // hidden ones taking no room, and the three buttons at the bottom.
    auto *side = new QWidget(this);
    side->setObjectName(QStringLiteral("sidepanel"));
    side->setFixedWidth(330);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(side);
    scroll->setObjectName(QStringLiteral("boxscroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_boxPanel = new QWidget(scroll);
    m_boxPanel->setObjectName(QStringLiteral("boxpanel"));
    auto *boxLayout = new QVBoxLayout(m_boxPanel);
    boxLayout->setContentsMargins(2, 2, 2, 2);
    scroll->setWidget(m_boxPanel);
    sideLayout->addWidget(scroll, 1);

    m_label1 = new QLabel;
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setWordWrap(true);
    m_label1->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    m_label1->setTextFormat(Qt::PlainText);
    m_label1->setMinimumHeight(60);
    QFont bold = font();
    bold.setBold(true);
    m_label1->setFont(bold);
    addBox(QLatin1StringView("textbox"), QString(), m_label1);
    const QList<QWidget *> edits = addVariableBoxes();

    // The boxes stay at the top; the room below them is left empty.
    boxLayout->addStretch(1);
    setBoxes({});

    const auto button = [&](const char *name, const QString &caption, const QString &hint,
                            int picture) {
        auto *b = new QToolButton(side);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setIcon(m_context.ilMenu().icon(picture));
        b->setIconSize(m_context.ilMenu().size());
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Taking the focus finishes an edit in progress (the date) first.
        b->setFocusPolicy(Qt::StrongFocus);
        sideLayout->addWidget(b);
        return b;
    };
    QToolButton *smsbtn =
        button("smsbtn", QStringLiteral("تولید پیامک"),
               QStringLiteral("جهت اعمال تغییرات و انتخاب دانش آموزان کلیک نمایید"),
               ui::picture::kGenerate);
    QToolButton *sendsmsbtn =
        button("sendsmsbtn", QStringLiteral("ارسال پیام کوتاه"),
               QStringLiteral("جهت افزودن مورد جدید کلیک نمایید"), ui::picture::kSend);
    QToolButton *close =
        button("RzBitBtn1", QStringLiteral("بستن"),
               QStringLiteral("جهت اعمال تغییرات انجام شده کلیک نمایید"), ui::picture::kClose);
    fetch->setIconSize(m_context.ilMenu().size());
    fetch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fetch->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(side);

    connect(smsbtn, &QToolButton::clicked, this, &Tmakesmsfrm::generate);
    connect(sendsmsbtn, &QToolButton::clicked, this, &Tmakesmsfrm::showSendDialog);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(fetch, &QToolButton::clicked, this, &Tmakesmsfrm::fetchTemplates);
    connect(m_dbtable, &grid::DataGrid::dataChange, this, &Tmakesmsfrm::currentTemplateChanged);
    connect(m_nomobilebtn, &QPushButton::clicked, this, &Tmakesmsfrm::showMissingNumbers);

    // Tab: the list, the boxes from the top down, the buttons.
    QWidget *previous = m_dbtable;
    setTabOrder(fetch, m_dbtable);
    for (QWidget *edit : edits) {
        setTabOrder(previous, edit);
        previous = edit;
    }
    setTabOrder(previous, smsbtn);
    setTabOrder(smsbtn, sendsmsbtn);
    setTabOrder(sendsmsbtn, close);
}

QWidget *Tmakesmsfrm::buildPreview()
{
    auto *box = new QGroupBox(QStringLiteral("پیش نمایش پیامک"), this);
    box->setObjectName(QStringLiteral("previewbox"));
    // Tight: the template list above it shows five templates at the
    // dialog's default size.
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(2);

    m_previewfor = new QLabel(box);
    m_previewfor->setObjectName(QStringLiteral("previewfor"));
    m_previewfor->setTextFormat(Qt::PlainText);
    layout->addWidget(m_previewfor);

    m_previewtext = new QPlainTextEdit(box);
    m_previewtext->setObjectName(QStringLiteral("previewtext"));
    m_previewtext->setReadOnly(true);
    m_previewtext->setTabChangesFocus(true);
    // Three lines (a message of three parts); a longer one scrolls.
    m_previewtext->setFixedHeight(3 * m_previewtext->fontMetrics().lineSpacing() + 12);
    // Right to left and on the right whatever the text starts with (a name
    // in Latin letters, a token left as it stands, a number).
    QTextOption rightToLeft = m_previewtext->document()->defaultTextOption();
    rightToLeft.setTextDirection(Qt::RightToLeft);
    rightToLeft.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    m_previewtext->document()->setDefaultTextOption(rightToLeft);
    layout->addWidget(m_previewtext);

    const auto line = [&](const char *name, QBoxLayout *in, int stretch) {
        auto *label = new QLabel(box);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        in->addWidget(label, stretch);
        return label;
    };
    // The parts of this message beside those of all marked recipients.
    auto *sizes = new QHBoxLayout;
    sizes->setSpacing(12);
    layout->addLayout(sizes);
    m_previewsize = line("previewsize", sizes, 0);
    m_previewtotal = line("previewtotal", sizes, 1);
    // Numbers that would get more than one message (siblings): nothing is
    // merged, each message names its own recipient, but the office sees it.
    m_sharednumbers = line("sharednumbers", layout, 0);
    m_sharednumbers->setToolTip(QStringLiteral("برای نمونه خواهر و برادرها با یک شماره ولی؛ "
                                               "هر پیامک نام گیرنده خودش را دارد."));
    m_sharednumbers->hide();
    // Marked recipients on the stop list: they stay marked, but get no
    // message.
    m_optedout = line("optedoutlabel", layout, 0);
    m_optedout->hide();
    QFont bold = font();
    bold.setBold(true);
    m_previewtotal->setFont(bold);

    // The marked recipients without a mobile number, before anything is
    // queued for them.
    auto *warning = new QHBoxLayout;
    m_nomobile = new QLabel(box);
    m_nomobile->setObjectName(QStringLiteral("nomobilelabel"));
    m_nomobile->setTextFormat(Qt::PlainText);
    m_nomobile->setWordWrap(true);
    m_nomobile->setFont(bold);
    setRed(m_nomobile, true);
    m_nomobilebtn = new QPushButton(QStringLiteral("نمایش و برداشتن انتخاب"), box);
    m_nomobilebtn->setObjectName(QStringLiteral("nomobilebtn"));
    m_nomobilebtn->setAutoDefault(false);
    m_nomobilebtn->setToolTip(
        QStringLiteral("فهرست گیرندگان انتخاب شده ای که شماره همراه ندارند؛ تیک هر کدام را "
                       "بردارید تا برایش پیامکی ساخته نشود"));
    warning->addWidget(m_nomobile, 1);
    warning->addWidget(m_nomobilebtn);
    layout->addLayout(warning);
    m_nomobile->hide();
    m_nomobilebtn->hide();
    return box;
}

void Tmakesmsfrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window shown again by the system (restored from the task bar) keeps
    // its date and template; only the program's own showing starts afresh.
    if (event->spontaneous())
        return;
    // Every showing: today's date, and the list of the current audience.
    dateEdit()->setDate(m_context.sm().date());
    loadTemplateList();
    // The marks were made in the picker just now.
    ui::guarded(this, [&] { readRecipients(); });
    updatePreview();
}

void Tmakesmsfrm::readRecipients()
{
    m_preview.setRecipients({});
    m_schoolname.clear();
    const QSqlDatabase db = m_context.Connection();
    m_schoolname = compose::readSchoolname(db);
    m_preview.setRecipients(compose::readMarkedRecipients(db, m_context.roster()));
}

void Tmakesmsfrm::readTemplateText()
{
    m_templateText.clear();
    if (m_dbtable->currentRow() < 0)
        return;
    m_templateText =
        compose::wholeTemplateText(m_context.Connection(), m_context.roster(),
                                   m_dbtable->currentValue(QStringLiteral("paterncode")),
                                   m_dbtable->currentValue(QStringLiteral("panelcode")),
                                   m_dbtable->currentValue(QStringLiteral("paternmatn")));
}

compose::BoxValues Tmakesmsfrm::boxValues() const
{
    compose::BoxValues values;
    for (const message::Variable &v : message::kVariables) {
        QWidget *edit = m_edits[v.flag];
        if (auto *line = qobject_cast<QLineEdit *>(edit)) {
            values[v.flag] = line->text();
        } else if (auto *lines = qobject_cast<QPlainTextEdit *>(edit)) {
            values[v.flag] = lines->toPlainText();
        } else if (auto *date = qobject_cast<QDateEdit *>(edit)) {
            // The date as the picker holds it: the text of the edit once it
            // has taken what is typed (generation makes it take it first).
            values[v.flag] =
                date->locale().toString(date->date(), date->displayFormat(), date->calendar());
        }
    }
    return values;
}

void Tmakesmsfrm::updatePreview()
{
    const auto number = common::persianNumber;
    const QList<compose::MarkedRecipient> &recipients = m_preview.recipients();

    if (recipients.isEmpty()) {
        m_previewfor->setText(QStringLiteral("متن پیامک (گیرنده ای انتخاب نشده است):"));
    } else {
        const compose::MarkedRecipient &first = recipients.first();
        const QString name = first.name.trimmed();
        m_previewfor->setText(
            QStringLiteral("متن پیامک برای «%1»:")
                .arg(name.isEmpty() ? QStringLiteral("کد %1").arg(first.code) : name));
    }

    const int missing = m_preview.withoutMobileNumberCount();
    m_nomobile->setText(QStringLiteral("%1 گیرنده از %2 گیرنده انتخاب شده شماره همراه ندارند.")
                            .arg(number(missing), number(recipients.size())));
    m_nomobile->setVisible(missing > 0);
    m_nomobilebtn->setVisible(missing > 0);

    const int shared = m_preview.sharedNumberCount();
    m_sharednumbers->setText(
        QStringLiteral("%1 شماره بیش از یک پیامک از این تولید می گیرند (خواهر و برادرها).")
            .arg(number(shared)));
    m_sharednumbers->setVisible(shared > 0);

    const int optedOut = m_preview.optedOutCount();
    m_optedout->setText(QStringLiteral("%1 گیرنده از %2 گیرنده انتخاب شده در «فهرست لغو ارسال» "
                                       "است؛ برای او پیامکی ساخته نمی شود.")
                            .arg(number(optedOut), number(recipients.size())));
    m_optedout->setVisible(optedOut > 0);

    setRed(m_previewsize, false);
    setRed(m_previewtotal, false);
    m_previewsize->setToolTip(QString());
    m_previewtotal->setToolTip(QString());
    if (m_pstringlist.isEmpty()) {
        m_previewtext->clear();
        m_previewsize->setText(QStringLiteral("قالب پیامکی انتخاب نشده است."));
        m_previewtotal->clear();
        return;
    }
    try {
        const compose::VariableValues values =
            compose::variableValues(m_pstringlist, boxValues(), m_schoolname);
        const compose::MessagePreview::Summary summary =
            m_preview.summarize(m_templateText, values);
        m_previewtext->setPlainText(summary.text);
        m_previewsize->setText(QStringLiteral("%1 نویسه، %2 بخش (%3)")
                                   .arg(number(summary.size.units), number(summary.size.parts),
                                        summary.size.encoding == message::SmsEncoding::Gsm7
                                            ? QStringLiteral("لاتین")
                                            : QStringLiteral("یونیکد")));
        // More than two parts: the line turns red, beside what all the
        // marked recipients' messages cost together.
        const bool many = compose::MessagePreview::manyParts(summary);
        setRed(m_previewsize, many);
        setRed(m_previewtotal, many);
        m_previewsize->setToolTip(many ? kManyPartsTip : QString());
        m_previewtotal->setToolTip(many ? kManyPartsTip : QString());
        m_previewtotal->setText(
            recipients.isEmpty()
                ? QStringLiteral("گیرنده ای انتخاب نشده است؛ پیامکی ساخته نمی شود.")
                : QStringLiteral("همه گیرندگان انتخاب شده: %1 پیامک، روی هم %2 بخش")
                      .arg(number(summary.messages), number(summary.parts)));
    } catch (const AppError &e) {
        // Generation would stop on the same: the panel says why.
        showPreviewFailure(e.message());
    } catch (const std::exception &e) {
        showPreviewFailure(QString::fromLocal8Bit(e.what()));
    }
}

void Tmakesmsfrm::showPreviewFailure(const QString &reason)
{
    m_previewtext->clear();
    m_previewsize->setText(QStringLiteral("پیش نمایش ساخته نشد: ") + reason);
    m_previewtotal->clear();
}

void Tmakesmsfrm::showMissingNumbers()
{
    ui::guarded(this, [&] {
        QList<qint64> rowids;
        for (const compose::MarkedRecipient &r : m_preview.withoutMobileNumber())
            rowids << r.rowid;
        MissingNumbersDialog list(m_context, this);
        list.showRecipients(rowids);
        list.exec();
    });
    // Marks may have been taken: count again.
    ui::guarded(this, [&] { readRecipients(); });
    updatePreview();
}

void Tmakesmsfrm::loadTemplateList()
{
    m_dbtable->hide();
    // Nothing of the list shown before is left to generate from.
    m_pstringlist.clear();
    m_templateText.clear();
    m_label1->clear();
    setBoxes({});
    // Reopening the list moves the grid's current row; the boxes follow
    // below, once, and a failure here has the message of its own.
    m_loading = true;
    QString failure;
    try {
        const compose::TemplateListQuery list = compose::templateListQuery(m_context.roster());
        m_query.close();
        m_query.setConnection(m_context.Connection());
        m_query.setSql(list.sql, list.values);
        m_query.open();
        // The first template, or none: a list without templates fails here.
        const int paternmatn = m_query.fieldIndex(QStringLiteral("paternmatn"));
        const int panelcode = m_query.fieldIndex(QStringLiteral("panelcode"));
        if (m_query.rowCount() > 0)
            showTemplate(m_query.value(0, paternmatn), m_query.value(0, panelcode));
        else
            showTemplate(QVariant(), QVariant());
        grid::filldbgridR(m_query, m_dbtable, kTitles, kHidden);
        // A reopened list starts on the template chosen last, when it still
        // has it; otherwise on its first row, as the first opening.
        if (!chooseTemplate(m_chosenCode, m_chosenSort))
            m_dbtable->view()->setCurrentIndex(m_dbtable->model()->index(0, 0));
        readTemplateText();
        showCurrentTemplate();
        m_chosenCode = m_dbtable->currentValue(QStringLiteral("paterncode"));
        m_chosenSort = m_dbtable->currentValue(QStringLiteral("sort"));
        m_dbtable->show();
        m_lastFailure.clear();
    } catch (const compose::FlagError &) {
        failure = kFetchTemplates;
    } catch (const AppError &e) {
        // The list itself could not be read: say why as well.
        failure = kFetchTemplates + QLatin1Char('\n') + e.message();
    } catch (const std::exception &e) {
        failure = kFetchTemplates + QLatin1Char('\n') + QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = kFetchTemplates;
    }
    m_loading = false;
    if (!failure.isEmpty())
        ui::MessageBox::information(this, failure);
    updatePreview();
}

bool Tmakesmsfrm::chooseTemplate(const QVariant &code, const QVariant &sort)
{
    if (code.isNull())
        return false;
    const int codeField = m_query.fieldIndex(QStringLiteral("paterncode"));
    const int sortField = m_query.fieldIndex(QStringLiteral("sort"));
    for (int row = 0; row < m_query.rowCount(); ++row) {
        if (m_query.value(row, codeField) != code || m_query.value(row, sortField) != sort)
            continue;
        const int shown = m_dbtable->model()->viewRow(row);
        if (shown < 0)
            continue;
        m_dbtable->view()->setCurrentIndex(m_dbtable->model()->index(shown, 0));
        return true;
    }
    return false;
}

void Tmakesmsfrm::showCurrentTemplate()
{
    showTemplate(m_dbtable->currentValue(QStringLiteral("paternmatn")),
                 m_dbtable->currentValue(QStringLiteral("panelcode")));
}

void Tmakesmsfrm::showTemplate(const QVariant &paternmatn, const QVariant &panelcode)
{
    m_pstringlist = compose::flagList(panelcode);
    m_label1->setText(store::textOf(paternmatn));
    compose::BoxVisibility visible;
    try {
        visible = compose::boxesFor(m_pstringlist);
    } catch (...) {
        setBoxes({}); // a template without its eleven flags cannot be filled in
        throw;
    }
    setBoxes(visible);
}

void Tmakesmsfrm::setBoxes(const compose::BoxVisibility &visible)
{
    for (const message::Variable &v : message::kVariables)
        if (QGroupBox *box = m_boxes[v.flag])
            box->setVisible(visible.shows(v.flag));
}

// The grid's current row moved or its rows changed (dbtable's data change).
void Tmakesmsfrm::currentTemplateChanged()
{
    if (m_loading)
        return;
    ui::guarded(this, [&] {
        try {
            readTemplateText();
            showCurrentTemplate();
        } catch (const AppError &e) {
            // Said once: typing on in the search panel with no row left, or
            // staying on the same broken template, repeats no message.
            if (e.message() == m_lastFailure)
                return;
            m_lastFailure = e.message();
            throw;
        }
        m_lastFailure.clear();
        m_chosenCode = m_dbtable->currentValue(QStringLiteral("paterncode"));
        m_chosenSort = m_dbtable->currentValue(QStringLiteral("sort"));
    });
    updatePreview();
}

void Tmakesmsfrm::generate()
{
    ui::guarded(this, [&] {
        // The date as typed: a day the calendar does not have queues nothing.
        dateEdit()->takeTypedText();
        const QString refused = dateEdit()->takeRefused();
        if (!refused.isEmpty())
            throw AppError(common::impossibleDateText(refused) + u'\n' + kDateRefused + u'\n' +
                           kNothingQueued);
        // A date long past is most often a slip: asked once, and by default
        // nothing is queued.
        if (compose::boxesFor(m_pstringlist).shows(message::DateFlag)) {
            const QDate today = m_context.sm().date();
            const qint64 daysAgo = dateEdit()->date().daysTo(today);
            if (daysAgo > kLongAgoDays) {
                const int answer = ui::MessageBox::question(
                    this,
                    kLongAgo.arg(boxValues()[message::DateFlag],
                                 common::persianNumber(daysAgo),
                                 m_context.sm().dateText(QStringLiteral("/"))),
                    kLongAgoAnswers, 1);
                if (answer != 0)
                    return;
            }
        }
        const compose::Template chosen{
            store::textOf(m_dbtable->currentValue(QStringLiteral("paterncode"))),
            store::textOf(m_dbtable->currentValue(QStringLiteral("paternmatn")))};
        const compose::BoxValues values = boxValues();
        const QSqlDatabase db = m_context.Connection();
        const store::RosterKind audience = m_context.roster();
        const QString today = m_context.sm().dateText(QStringLiteral("/"));

        // Messages of more than two parts: asked once, with what they all
        // cost; by default they are made.
        if (!m_preview.recipients().isEmpty() && !m_pstringlist.isEmpty()) {
            const compose::MessagePreview::Summary summary = m_preview.summarize(
                m_templateText, compose::variableValues(m_pstringlist, values, m_schoolname));
            if (compose::MessagePreview::manyParts(summary) &&
                ui::MessageBox::question(this,
                                         kManyParts.arg(common::persianNumber(summary.mostParts),
                                                        common::persianNumber(summary.messages),
                                                        common::persianNumber(summary.parts)),
                                         kManyPartsAnswers, 0) != 0)
                return;
        }

        // A message that waits already for some of them: ask before it is
        // queued twice. The first generation asks nothing.
        compose::Duplicates duplicates = compose::Duplicates::Queue;
        if (const int waiting = compose::waitingDuplicates(db, audience, chosen, today)) {
            const int answer = ui::MessageBox::question(
                this,
                kDuplicates.arg(common::persianNumber(waiting),
                                common::persianNumber(compose::markedCount(db, audience))),
                kDuplicateAnswers, 0);
            if (answer == 2)
                return;
            if (answer == 0)
                duplicates = compose::Duplicates::LeaveOut;
        }
        const int optedOut = compose::optedOutMarked(db, audience);
        const int queued = compose::generateMessages(
            db, audience, chosen, m_pstringlist, values, today,
            [](const QString &statement) { QGuiApplication::clipboard()->setText(statement); },
            duplicates);
        const QString waitingNow = kWaiting.arg(common::persianNumber(compose::queuedCount(db)));
        QString said =
            queued == 0 && duplicates == compose::Duplicates::LeaveOut ? kNothingNew : kQueued;
        if (optedOut > 0)
            said += QLatin1Char('\n') + kOptedOut.arg(common::persianNumber(optedOut));
        ui::MessageBox::information(this, said + QLatin1Char('\n') + waitingNow);
    });
}

void Tmakesmsfrm::showSendDialog()
{
    ui::guarded(this, [&] {
        if (!m_context.sendDialog)
            return;
        if (QDialog *sender = m_context.sendDialog())
            sender->exec();
    });
}

void Tmakesmsfrm::fetchTemplates()
{
    // A failed download leaves SmsPatern and the list as they were.
    auto *fetch = findChild<QToolButton *>(QStringLiteral("RzBitBtn2"));
    relay::Settings settings;
    if (!ui::guarded(this, [&] { settings = relay::Settings::load(); }))
        return;
    fetch->setEnabled(false);
    relay::downloadTemplatesShowingProgress(this, m_context.Connection(), settings,
                                            [this, fetch](bool replaced) {
                                                fetch->setEnabled(true);
                                                if (replaced)
                                                    ui::guarded(this, [&] { loadTemplateList(); });
                                            });
}
