/*
 * Lists the marked recipients whose number is no mobile number and lets the office unmark them.
 * showRecipients keeps the rowids it is given and runs compose::recipientRowsQuery over them into
 * m_query, which feeds the grid. unmarkAll passes those same rowids to compose::unmarkRecipients
 * and refreshes the grid. Both methods read the connection and the roster from the context each
 * time they run, so the audience in use when they are called decides the table.
 */
#include "compose/MissingNumbersDialog.h"

#include "compose/Preview.h"
#include "compose/Templates.h"
#include "ui/AppContext.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/Pictures.h"
#include "ui/Window.h"
#include "ui/grid/DataGrid.h"
#include "ui/grid/FillGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

const QString MissingNumbersDialog::kCaption = QStringLiteral("گیرندگان بدون شماره همراه");
const QString MissingNumbersDialog::kExplanation = QStringLiteral(
    "شماره این گیرندگان شماره همراه نیست و پیامک به دستشان نمی رسد. تیک هر کدام را بردارید تا "
    "از انتخاب بیرون رود و برایش پیامکی ساخته نشود؛ شماره درست را در فایل اکسل فهرست بنویسید و "
    "آن را دوباره وارد کنید.");
const QStringList MissingNumbersDialog::kTitles{QStringLiteral("انتخاب"), QStringLiteral("نام"),
                                                QStringLiteral("کد"), QStringLiteral("شماره تلفن")};

MissingNumbersDialog::MissingNumbersDialog(ui::AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context)
{
    setObjectName(QStringLiteral("MissingNumbersDialog"));
    setWindowTitle(kCaption);
    setLayoutDirection(Qt::RightToLeft);
    setFont(ui::tahoma(9));
    m_query.setObjectName(QStringLiteral("SQLQURY"));

    auto *layout = new QVBoxLayout(this);
    auto *explanation = new QLabel(kExplanation, this);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    m_dbtable = new grid::DataGrid(this);
    m_dbtable->setObjectName(QStringLiteral("dbtable"));
    layout->addWidget(m_dbtable, 1);

    const ui::ImageList &pictures = m_context.ilMenu();
    // Builds each button with its icon at three quarters of the image list's size; autoDefault is
    // off so Enter does not press it.
    const auto button = [&](const char *name, const QString &caption, int picture) {
        auto *b = new QPushButton(pictures.icon(picture), caption, this);
        b->setObjectName(QLatin1String(name));
        b->setIconSize(pictures.size() * 3 / 4);
        b->setAutoDefault(false);
        return b;
    };
    QPushButton *unmark =
        button("unmarkbtn", QStringLiteral("برداشتن انتخاب همه"), ui::picture::kClearAll);
    QPushButton *close = button("RzBitBtn1", QStringLiteral("بستن"), ui::picture::kClose);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(unmark);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(unmark, &QPushButton::clicked, this, &MissingNumbersDialog::unmarkAll);
    // Closing accepts: the unmarks are already written, so there is nothing to keep or undo.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    resize(620, 440);
    ui::centreOnScreen(this);
}

void MissingNumbersDialog::showRecipients(const QList<qint64> &rowids)
{
    const store::RosterKind audience = m_context.roster();
    const compose::RecipientRowsQuery list = compose::recipientRowsQuery(audience, rowids);
    // The rowids are kept so unmarkAll acts on exactly the rows listed, even after some have been
    // unmarked one by one.
    m_rowids = rowids;
    // The query is closed before its connection and statement are replaced, so a second call
    // starts from a fresh result.
    m_query.close();
    m_query.setConnection(m_context.Connection());
    m_query.setSql(list.sql, list.values);
    // Names the audience's roster table as the table the query writes its edits to.
    m_query.setUpdateTable(store::rosterTable(audience).table);
    m_query.open();
    grid::filldbgridR(m_query, m_dbtable, kTitles, {});
}

void MissingNumbersDialog::unmarkAll()
{
    ui::guarded(this, [&] {
        // Unmarks every listed rowid, then refreshes so the ticks show the new marks; the rows
        // stay in the grid because m_rowids and the query are unchanged.
        compose::unmarkRecipients(m_context.Connection(), m_context.roster(), m_rowids);
        m_dbtable->refresh();
    });
}
