#include "send/THistoryfrm.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "common/SolarCalendar.h"
#include "send/SendLog.h"
#include "ui/AppContext.h"
#include "ui/FileDialog.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/MessageBox.h"
#include "ui/Pictures.h"
#include "ui/SolarDateEdit.h"
#include "ui/Window.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FillGrid.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextCharFormat>
#include <QVBoxLayout>

const QString THistoryfrm::kCaption = QStringLiteral("سابقه ارسال");
const QString THistoryfrm::kFilter = QStringLiteral("Excel|*.xls");

namespace {

// The columns of long texts (kHistoryTitles) and the widths they start with.
constexpr int kTemplateColumn = 5;
constexpr int kTextColumn = 6;
constexpr int kAnswerColumn = 9;
constexpr int kErrorColumn = 11;
constexpr int kWarningColumn = 12;
constexpr int kLongTextWidth = 160;
// The template's text: its start tells the templates apart (its tooltip
// shows it whole, the message beside it is the template filled).
constexpr int kTemplateWidth = 100;
constexpr int kWarningWidth = 90;

// A Solar Hijri date as the program writes dates: "1403/07/15".
QString solarText(QDate date, const QString &divider = QStringLiteral("/"))
{
    return common::SolarCalendar(date).dateText(divider);
}

} // namespace

THistoryfrm::THistoryfrm(ui::AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("Historyfrm"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(10));
    resize(1240, 700);

    m_SQLQURY.setObjectName(QStringLiteral("SQLQURY"));
    const ui::ImageList &pictures = m_context.ilMenu();

    // The date pickers: Solar Hijri days written with Latin digits, as the
    // program writes every date.
    // A day the calendar does not have is refused where it is typed.
    const auto dateEdit = [this](const char *name) {
        ui::SolarDateEdit *edit = ui::solarDateEdit(name, this);
        connect(edit, &ui::SolarDateEdit::dateRefused, this, [this, edit] {
            const QString refused = edit->takeRefused();
            if (!refused.isEmpty())
                ui::MessageBox::warning(this, common::impossibleDateText(refused));
        });
        return edit;
    };
    m_from = dateEdit("fromdateedt");
    m_to = dateEdit("todateedt");
    const QDate today = QDate::currentDate();
    setRange(today.addMonths(-1, common::jalali()), today);

    auto *layout = new QVBoxLayout(this);
    auto *range = new QHBoxLayout;
    auto *fromLabel = new QLabel(QStringLiteral("از تاریخ"), this);
    fromLabel->setBuddy(m_from);
    auto *toLabel = new QLabel(QStringLiteral("تا تاریخ"), this);
    toLabel->setBuddy(m_to);
    auto *showbtn = new QPushButton(QStringLiteral("نمایش"), this);
    showbtn->setObjectName(QStringLiteral("Showbtn"));
    // No button takes Enter: Enter in the search panel must not read the
    // list again (that clears the search).
    showbtn->setAutoDefault(false);
    range->addWidget(fromLabel);
    range->addWidget(m_from);
    range->addSpacing(12);
    range->addWidget(toLabel);
    range->addWidget(m_to);
    range->addSpacing(12);
    range->addWidget(showbtn);
    range->addStretch();
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("countlbl"));
    range->addWidget(m_count);
    layout->addLayout(range);

    m_dbtable = new grid::DataGrid(this);
    m_dbtable->setObjectName(QStringLiteral("dbtable"));
    layout->addWidget(m_dbtable, 1);

    auto button = [&](const char *name, const QString &caption, int picture) {
        auto *b = new QPushButton(pictures.icon(picture), caption, this);
        b->setObjectName(QLatin1String(name));
        b->setIconSize(pictures.size());
        b->setMinimumHeight(pictures.size().height() + 12);
        b->setAutoDefault(false);
        return b;
    };
    QPushButton *exportbtn =
        button("Exportbtn", QStringLiteral("خروجی اکسل"), ui::picture::kExport);
    QPushButton *close = button("closebtn", QStringLiteral("بستن"), ui::picture::kClose);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(exportbtn);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // The rows shown change with the range, the filter and the search.
    connect(m_dbtable->model(), &QAbstractItemModel::modelReset, this, &THistoryfrm::showCount);
    connect(showbtn, &QPushButton::clicked, this, &THistoryfrm::showHistory);
    connect(exportbtn, &QPushButton::clicked, this, &THistoryfrm::exportShown);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    m_chooser = [](QWidget *parent, const QString &proposed, const QString &filter) {
        return ui::chooseFileToSave(
            parent, proposed,
            QStringLiteral("%1 (%2)").arg(filter.section(u'|', 0, 0), filter.section(u'|', 1)),
            QStringLiteral("xls"), QStringLiteral("dlgSave"));
    };

    ui::centreOnScreen(this);
}

QDate THistoryfrm::fromDate() const
{
    return m_from->date();
}

QDate THistoryfrm::toDate() const
{
    return m_to->date();
}

void THistoryfrm::setRange(QDate from, QDate to)
{
    m_from->setDate(from);
    m_to->setDate(to);
}

void THistoryfrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    showHistory();
}

void THistoryfrm::showHistory()
{
    ui::guarded(this, [&] {
        const sending::HistoryQuery q = sending::historyQuery(fromDate(), toDate());
        m_SQLQURY.setConnection(m_context.Connection());
        // A year holds some 200,000 messages: only the rowids are held, the
        // rows are read as they are shown, and the database filters and sorts.
        m_SQLQURY.setPaged(true);
        m_SQLQURY.setSql(q.sql, q.values);
        m_SQLQURY.setRowsSql(q.rowsSql, q.rowsValues);
        m_SQLQURY.open();
        grid::filldbgridR(m_SQLQURY, m_dbtable, sending::kHistoryTitles, {});
        // The grid writes a title's blank as "_"; «شناسه پیامک» keeps its own.
        for (int column = 0; column < sending::kHistoryTitles.size(); ++column)
            m_dbtable->model()->setTitle(column, sending::kHistoryTitles.at(column));
        narrowLongTexts();
    });
}

void THistoryfrm::showCount()
{
    m_count->setText(
        QStringLiteral("%1 ردیف").arg(common::persianNumber(m_dbtable->model()->rowCount())));
}

void THistoryfrm::narrowLongTexts()
{
    // Fitted by their contents, the template, the message, the answer, the
    // error and the warning would take most of the width and cut the short
    // columns (the date's day). They start narrower, as if the user had
    // narrowed them (the other columns share what they leave); a cell's
    // tooltip shows all its text.
    if (m_dbtable->view()->viewport()->width() < 600)
        return; // not laid out yet: the fitted widths stay
    QHeaderView *header = m_dbtable->view()->horizontalHeader();
    for (const auto &[column, width] :
         {std::pair{kTemplateColumn, kTemplateWidth}, std::pair{kTextColumn, kLongTextWidth},
          std::pair{kAnswerColumn, kLongTextWidth}, std::pair{kErrorColumn, kLongTextWidth},
          std::pair{kWarningColumn, kWarningWidth}}) {
        if (column < header->count() && header->sectionSize(column) > width)
            header->resizeSection(column, width);
    }
}

QList<int> THistoryfrm::shownColumns() const
{
    // In the order the user sees them (columns can be moved).
    const QHeaderView *header = m_dbtable->view()->horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical) && !m_dbtable->model()->column(logical).hidden)
            columns << logical;
    }
    return columns;
}

QStringList THistoryfrm::shownTitles() const
{
    QStringList titles;
    for (int column : shownColumns())
        titles << m_dbtable->model()->column(column).title;
    return titles;
}

QList<QStringList> THistoryfrm::shownRows() const
{
    const grid::GridModel *model = m_dbtable->model();
    const QList<int> columns = shownColumns();
    QList<QStringList> rows;
    rows.reserve(model->rowCount());
    // Read a block at a time, not a page of the screen at a time.
    constexpr int kBlock = 4096;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (row % kBlock == 0 && model->dataSet())
            model->dataSet()->readAhead(row, kBlock);
        QStringList texts;
        texts.reserve(columns.size());
        for (int column : columns)
            texts << model->cellText(row, column);
        rows << texts;
    }
    return rows;
}

QString THistoryfrm::rangeText() const
{
    const QDate from = std::min(fromDate(), toDate());
    const QDate to = std::max(fromDate(), toDate());
    return QStringLiteral("سابقه ارسال از %1 تا %2").arg(solarText(from), solarText(to));
}

void THistoryfrm::exportShown()
{
    ui::guarded(this, [&] {
        // Every row that passes the filter, not only those read so far; the
        // rows are read once the count is known to fit a sheet.
        m_dbtable->applyTyped();
        const int count = m_dbtable->model()->rowCount();
        if (count == 0) {
            ui::MessageBox::information(this,
                                        QStringLiteral("جدول ردیفی ندارد؛ فایل اکسلی ساخته نشد."));
            return;
        }
        sending::checkSheetRows(count);
        const QDate from = std::min(fromDate(), toDate());
        const QDate to = std::max(fromDate(), toDate());
        const QString proposed = ui::proposedFile(
            QStringLiteral("سابقه ارسال %1 تا %2.xls")
                .arg(solarText(from, QStringLiteral("-")), solarText(to, QStringLiteral("-"))));
        QString path = m_chooser(this, proposed, kFilter);
        if (path.isEmpty())
            return;
        ui::rememberFileFolder(path);
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".xls");
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            QList<QStringList> rows;
            try {
                rows = shownRows();
            } catch (const AppError &e) {
                throw AppError(QStringLiteral("ردیف های سابقه از پایگاه داده خوانده نشد و فایل "
                                              "اکسلی ساخته نشد.\n%1")
                                   .arg(e.message()));
            }
            sending::writeHistoryWorkbook(path, shownTitles(), rows, rangeText());
        }
        ui::MessageBox::information(
            this, QStringLiteral("%1 ردیف سابقه ارسال در این فایل اکسل ذخیره شد:\n%2")
                      .arg(common::persianNumber(count), QDir::toNativeSeparators(path)));
    });
}
