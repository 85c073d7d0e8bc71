/*
 * DataGrid is a widget with a search box above a table view whose horizontal header is a
 * FilterHeader with one filter editor per column, and the GridModel it owns feeds the view. Text
 * typed into the search box or a filter editor goes to the model at once. When the data set is
 * paged, it goes only after a pause in the typing, under a wait cursor. Before a model reset the
 * current cell is remembered, by row id where the data set has one, and put back afterwards.
 * GridView passes mouse presses, releases, keys, resizes and current-cell changes back to DataGrid
 * for the clipboard, find, check-box toggling and the writing of an edited row. Column widths are
 * kept as weights and fitted to the viewport's width.
 */
#include "ui/grid/DataGrid.h"

#include "common/AppError.h"
#include "common/PersianNumber.h"
#include "common/PersianText.h"
#include "store/Sql.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/MessageBox.h"
#include "ui/grid/FilterHeader.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace grid {

// The filter list's three standard entries; openFilterList tells them from column values only by
// their place as the last three items.
const QString DataGrid::kAllEntry = QStringLiteral("(همه)");
const QString DataGrid::kBlankEntry = QStringLiteral("(خالی)");
const QString DataGrid::kNonBlankEntry = QStringLiteral("(غیر خالی)");
// %1 receives the count of values listed, in Persian digits.
const QString DataGrid::kPartialList =
    QStringLiteral("… فقط %1 مقدار نخست؛ برای بقیه در خانه پالایه بنویسید");

namespace {

// The most searches the search box's list keeps; rememberSearch drops the oldest beyond it.
constexpr int kRecentSearches = 10;

// The wait cursor while the database filters, sorts or searches a list read
// as it is shown.
class WaitCursor
{
public:
    // Sets the override cursor only when asked to; the destructor restores it on every way out of
    // the scope, an exception included.
    explicit WaitCursor(bool wait) : m_wait(wait)
    {
        if (m_wait)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_wait)
            QApplication::restoreOverrideCursor();
    }
    // A copy would restore the override cursor twice.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_wait;
};

// Check boxes centred in their cells (toggling is the view's business), and
// a plain line editor for every editable cell, the stored text in it.
class CellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Every editable cell, whatever its field's type, gets the same frameless line editor.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("celleditor"));
        editor->setFrame(false);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The editor starts with the stored value as text (EditRole through store::textOf), not
        // the display text.
        static_cast<QLineEdit *>(editor)->setText(store::textOf(index.data(Qt::EditRole)));
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        // The text goes back as typed; any conversion to the field's type is the model's.
        model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
    }

    // Display text is passed through cellDisplayText, so Latin or numeric text keeps its own order
    // inside a right-to-left view.
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        return cellDisplayText(QStyledItemDelegate::displayText(value, locale));
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // A change not yet written stands out until it is; the current row
        // is tinted where a cell has no colour of its own.
        auto *m = qobject_cast<const GridModel *>(index.model());
        auto *view = qobject_cast<const QAbstractItemView *>(option->widget);
        // A pending change's colour wins over the current row's tint, and the tint never covers a
        // background the model set.
        if (m && m->isPending(index))
            option->backgroundBrush = QColor(255, 244, 200);
        else if (view && view->currentIndex().row() == index.row() &&
                 option->backgroundBrush.style() == Qt::NoBrush)
            option->backgroundBrush = QColor(214, 228, 247);
    }

public:
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // Only cells that report a check state are painted here; all other cells are painted by
        // the base class.
        const QVariant state = index.data(Qt::CheckStateRole);
        if (!state.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The item is drawn first with no indicator and no text, which leaves only its background
        // and selection.
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        opt.text.clear();
        const QWidget *w = option.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

        QStyleOptionViewItem box = option;
        box.features |= QStyleOptionViewItem::HasCheckIndicator;
        box.checkState = Qt::CheckState(state.toInt());
        // The style draws the box from the State_On or State_Off flag, so the flag is set to match
        // the check state.
        box.state = (box.state & ~(QStyle::State_On | QStyle::State_Off)) |
                    (box.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        const QRect ind = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &box, w);
        // The indicator keeps the size the style gives it but is centred in the whole cell rather
        // than placed at its leading edge.
        box.rect = QRect(QPoint(0, 0), ind.size());
        box.rect.moveCenter(option.rect.center());
        // A cell whose box cannot be toggled shows it greyed.
        if (!(index.flags() & Qt::ItemIsUserCheckable))
            box.state &= ~QStyle::State_Enabled;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, w);
    }

    // Returning false means clicks and keys never toggle a box through the delegate; GridView's
    // mouse release and Space do that instead.
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &,
                     const QModelIndex &) override
    {
        return false;
    }
};

} // namespace

// Returns the text unchanged when it is empty or holds any right-to-left letter or right-to-left
// embedding, override or isolate. Otherwise it is wrapped in a left-to-right isolate, so that a
// text such as "12-34" keeps its reading order in a right-to-left cell.
QString cellDisplayText(const QString &text)
{
    if (text.isEmpty())
        return text;
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return text;
        default:
            break;
        }
    }
    // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
    return QChar(0x2066) + text + QChar(0x2069);
}

// The find dialog: a text, whether letter case counts, whether the whole
// cell must match, which column; next and previous.
class FindDialog : public QDialog
{
public:
    // Parented to the grid, created once by showFindDialog and reused; Close only hides it.
    explicit FindDialog(DataGrid *grid) : QDialog(grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("finddialog"));
        setWindowTitle(QStringLiteral("جستجو در جدول"));
        m_text = new QLineEdit(this);
        m_text->setObjectName(QStringLiteral("findtext"));
        m_case = new QCheckBox(QStringLiteral("حروف کوچک و بزرگ متفاوت باشند"), this);
        m_whole = new QCheckBox(QStringLiteral("تمام متن خانه"), this);
        m_column = new QComboBox(this);
        auto *form = new QFormLayout;
        form->addRow(QStringLiteral("متن:"), m_text);
        form->addRow(QStringLiteral("ستون:"), m_column);
        form->addRow(m_case);
        form->addRow(m_whole);
        auto *buttons = new QDialogButtonBox(this);
        QPushButton *next =
            buttons->addButton(QStringLiteral("بعدی"), QDialogButtonBox::ActionRole);
        QPushButton *prev =
            buttons->addButton(QStringLiteral("قبلی"), QDialogButtonBox::ActionRole);
        buttons->addButton(QStringLiteral("بستن"), QDialogButtonBox::RejectRole);
        next->setDefault(true);
        connect(next, &QPushButton::clicked, this, [this] { go(false); });
        connect(prev, &QPushButton::clicked, this, [this] { go(true); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);
    }

    // The column list is rebuilt on every showing, because columns may have been hidden or shown
    // since; item data -1 means every column, any other value is the logical column index.
    void showFor()
    {
        m_column->clear();
        m_column->addItem(QStringLiteral("همه ستون ها"), -1);
        GridModel *m = m_grid->model();
        for (int c = 0; c < m->columnCount(); ++c) {
            if (!m_grid->view()->isColumnHidden(c))
                m_column->addItem(m->column(c).title, c);
        }
        show();
        raise();
        activateWindow();
        m_text->setFocus();
        m_text->selectAll();
    }

private:
    // An empty text does nothing; when no further match is found the user is told in a message
    // box.
    void go(bool backward)
    {
        ui::guarded(this, [&] {
            if (m_text->text().isEmpty())
                return;
            if (!m_grid->find(m_text->text(), m_case->isChecked(), m_whole->isChecked(), backward,
                              m_column->currentData().toInt()))
                ui::MessageBox::information(this, QStringLiteral("مورد دیگری پیدا نشد."));
        });
    }

    DataGrid *m_grid;
    QLineEdit *m_text;
    QCheckBox *m_case;
    QCheckBox *m_whole;
    QComboBox *m_column;
};

// DataGrid ---------------------------------------------------------------

DataGrid::DataGrid(QWidget *parent) : QWidget(parent), m_model(new GridModel(this))
{
    // The search panel sits above the view in the grid's own layout.
    auto *search = new QWidget(this);
    search->setObjectName(QStringLiteral("searchpanel"));
    auto *searchLayout = new QHBoxLayout(search);
    searchLayout->setContentsMargins(2, 2, 2, 2);
    auto *label = new QLabel(QStringLiteral("جستجو:"), search);
    // NoInsert and no completer: the list holds only what rememberSearch puts in it, and typing is
    // never completed from it.
    m_searchBox = new QComboBox(search);
    m_searchBox->setObjectName(QStringLiteral("searchbox"));
    m_searchBox->setEditable(true);
    m_searchBox->setInsertPolicy(QComboBox::NoInsert);
    m_searchBox->setCompleter(nullptr);
    m_searchBox->setMinimumContentsLength(20);
    m_searchBox->lineEdit()->setClearButtonEnabled(true);
    label->setBuddy(m_searchBox);
    searchLayout->addWidget(label);
    searchLayout->addWidget(m_searchBox, 1);

    m_view = new GridView(this);
    m_view->setObjectName(QStringLiteral("gridview"));
    // The filter header and the indicator header replace the view's own headers before the model
    // is set.
    m_header = new FilterHeader(m_view);
    m_view->setHorizontalHeader(m_header);
    m_indicator = new IndicatorHeader(m_view);
    m_view->setVerticalHeader(m_indicator);
    m_view->setModel(m_model);
    auto *delegate = new CellDelegate(m_view);
    m_view->setItemDelegate(delegate);
    // Enter in a cell's editor writes the row.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
                // Other end-of-edit hints, such as Escape or moving on to the next cell, keep the
                // row in editing until the current row leaves it.
                if (hint == QAbstractItemDelegate::SubmitModelCache)
                    m_model->submitRow();
            });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(search);
    layout->addWidget(m_view, 1);

    // Single-shot and restarted on each keystroke, so only the pause after the last key applies
    // the typed text.
    m_typing = new QTimer(this);
    m_typing->setSingleShot(true);
    m_typing->setInterval(kTypingPause);
    connect(m_typing, &QTimer::timeout, this, [this] { ui::guarded(this, [&] { applyTyped(); }); });

    // textEdited fires only for the user's typing, not for setEditText, so filling the box in code
    // does not filter again.
    connect(m_searchBox->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString &t) { typed(-1, t); });
    // A search picked from the list applies at once and replaces any typing still waiting for the
    // pause.
    connect(m_searchBox, &QComboBox::textActivated, this, [this](const QString &t) {
        ui::guarded(this, [&] {
            m_typed.remove(-1);
            WaitCursor wait(readAsShown());
            m_model->setSearchText(t);
        });
    });
    // Leaving the box applies pending typing first, then adds the box's text to the recent
    // searches.
    connect(m_searchBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        ui::guarded(this, [&] { applyTyped(); });
        rememberSearch(m_searchBox->currentText());
    });

    connect(m_header, &FilterHeader::filterEdited, this,
            [this](int c, const QString &t) { typed(c, t); });
    connect(m_header, &FilterHeader::filterListRequested, this,
            [this](int c) { ui::guarded(this, [&] { openFilterList(c); }); });
    // Pending filter text goes to the model before the sort changes, so the sort runs on the
    // filter the user sees typed.
    connect(m_header, &FilterHeader::titleClicked, this, [this](int c, bool add) {
        ui::guarded(this, [&] {
            applyTyped();
            WaitCursor wait(readAsShown());
            m_model->toggleSort(c, add);
        });
    });
    // The model dropped its filter by itself: the typing still waiting for a pause is dropped too,
    // and every editor is emptied to match.
    connect(m_model, &GridModel::filterDropped, this, [this] {
        m_typing->stop();
        m_typed.clear();
        for (int c = 0; c < m_model->columnCount(); ++c)
            m_header->setEditorText(c, QString());
        m_searchBox->setEditText(QString());
    });
    // Queued, so the error box opens after the failing read has returned rather than inside the
    // model's call.
    connect(
        m_model, &GridModel::readFailed, this,
        [this](const QString &message) { ui::MessageBox::error(this, message); },
        Qt::QueuedConnection);
    // Also fires for the grid's own resizes; userResized ignores those through m_fitting.
    connect(m_header, &QHeaderView::sectionResized, this, &DataGrid::userResized);
    connect(m_model, &GridModel::storeFailed, this,
            [this](const QString &message) { ui::MessageBox::error(this, message); });
    // The two connections below work as a pair: the current cell is saved before every reset and
    // put back after it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &DataGrid::rememberCurrent);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::restoreCurrent);
    // The header repaints its sort marks, and the indicator follows the current row, which may now
    // sit elsewhere.
    connect(m_model, &GridModel::sortChanged, this, [this] {
        m_header->viewport()->update();
        m_indicator->setCurrentRow(m_view->currentIndex().row());
        emit dataChange();
    });

    applyLook();
}

DataGrid::~DataGrid() = default;

QTableView *DataGrid::view() const
{
    return m_view;
}

void DataGrid::applyLook()
{
    // Text takes the window-text colour, and alternate rows take a fixed grey.
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::AlternateBase, QColor(192, 192, 192));
    pal.setColor(QPalette::Text, pal.color(QPalette::WindowText));
    m_view->setPalette(pal);
    m_view->setAlternatingRowColors(true);
    const QFont font = ui::bNazanin(10);
    m_view->setFont(font);
    m_header->setFont(font);
    m_indicator->setFont(font);
    // Right to left is not set here: it comes from the dialog holding the grid.
    m_view->setShowGrid(true);
    m_view->setGridStyle(Qt::SolidLine);
    m_view->setFrameShape(QFrame::StyledPanel);
    // Single cells are selected, several at once with the usual modifiers; copyCells and
    // pasteCells work on those cells.
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only cells of editable fields open an editor (GridModel::flags).
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    m_view->setWordWrap(false);
    m_view->setMouseTracking(true); // hints
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_header->setSectionsMovable(true);
    m_header->setSectionsClickable(true);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setMinimumSectionSize(kMinColumnWidth);
    m_header->setStretchLastSection(false);
    // The row height is the font's height plus 6, which is also the least height a row may be
    // given.
    const int rowHeight = QFontMetrics(font).height() + 6;
    m_indicator->setDefaultSectionSize(rowHeight);
    m_indicator->setMinimumSectionSize(rowHeight);
}

// Filter ------------------------------------------------------------------

bool DataGrid::readAsShown() const
{
    // True for a paged data set, whose filtering, sorting and searching run as statements on the
    // database.
    const DataSet *ds = m_model->dataSet();
    return ds && ds->isPaged();
}

// Column -1 is the search box; any other value is the logical column of a filter editor.
void DataGrid::typed(int column, const QString &text)
{
    if (readAsShown()) {
        // Each keystroke would run a statement over every row: wait for a pause.
        m_typed.insert(column, text);
        m_typing->start();
        return;
    }
    // Data not paged: each keystroke filters at once, with no timer.
    ui::guarded(this, [&] {
        if (column < 0)
            m_model->setSearchText(text);
        else
            m_model->setColumnFilter(column, text);
    });
}

void DataGrid::applyTyped()
{
    m_typing->stop();
    if (m_typed.isEmpty())
        return;
    // The pending texts are taken out before they are applied, so a model call that throws leaves
    // nothing to apply a second time.
    const QHash<int, QString> typed = std::exchange(m_typed, {});
    WaitCursor wait(readAsShown());
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        // A column index that is no longer in the model, because the columns were rebuilt while
        // the timer ran, is skipped.
        if (it.key() < 0)
            m_model->setSearchText(it.value());
        else if (it.key() < m_model->columnCount())
            m_model->setColumnFilter(it.key(), it.value());
    }
}

// Sets a column's filter from code: any typing still waiting for that column is dropped, so the
// timer cannot later overwrite this text.
void DataGrid::setColumnFilter(int column, const QString &cellText)
{
    m_typed.remove(column);
    m_header->setEditorText(column, cellText);
    WaitCursor wait(readAsShown());
    m_model->setColumnFilter(column, cellText);
}

// The same for the search text, which goes into the search box's edit as well.
void DataGrid::setSearchText(const QString &text)
{
    m_typed.remove(-1);
    m_searchBox->setEditText(text);
    WaitCursor wait(readAsShown());
    m_model->setSearchText(text);
}

// Stops the timer before clearing, so no pending typing applies after the filter is gone.
void DataGrid::clearFilter()
{
    m_typing->stop();
    m_typed.clear();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_header->setEditorText(c, QString());
    m_searchBox->setEditText(QString());
    m_model->clearFilter();
}

// Pending typing is applied first, so the values listed come from the filter the user sees;
// m_listPartial is set by the model when only part of the values is returned.
QStringList DataGrid::filterList(int column)
{
    applyTyped();
    QStringList items;
    m_listPartial = false;
    // The column's values only for a column whose field the data set has,
    // with rows to walk.
    const DataSet *ds = m_model->dataSet();
    // With no open data set, no rows, or a column that has no field, the list holds only the three
    // standard entries.
    if (ds && ds->isOpen() && ds->rowCount() > 0 && m_model->column(column).field >= 0) {
        WaitCursor wait(readAsShown());
        items << m_model->filterListValues(column, &m_listPartial);
    }
    items << kAllEntry << kBlankEntry << kNonBlankEntry;
    return items;
}

// All maps to an empty filter, blank to "=", non-blank to "<>", and any other entry to
// CellFilter::equalsText of the value.
void DataGrid::chooseFilterEntry(int column, const QString &entry)
{
    QString text;
    if (entry == kAllEntry)
        text.clear();
    else if (entry == kBlankEntry)
        text = QStringLiteral("=");
    else if (entry == kNonBlankEntry)
        text = QStringLiteral("<>");
    else
        text = CellFilter::equalsText(entry);
    setColumnFilter(column, text);
}

// Opens the column's value list as a popup under its filter editor; nothing opens when the column
// has no editor.
void DataGrid::openFilterList(int column)
{
    QLineEdit *editor = m_header->editor(column);
    if (!editor)
        return;
    const QStringList items = filterList(column);
    // Items holds the values first and the three standard entries last.
    const int valueCount = int(items.size()) - 3;
    auto *popup = new QListWidget(this);
    popup->setObjectName(QStringLiteral("filterlist"));
    popup->setWindowFlags(Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFont(m_view->font());
    popup->setUniformItemSizes(true);
    popup->addItems(items);
    if (m_listPartial) {
        // Only some values: say so under them; the note is no entry.
        auto *note = new QListWidgetItem(kPartialList.arg(common::persianNumber(valueCount)));
        note->setFlags(Qt::NoItemFlags);
        popup->insertItem(valueCount, note);
    }
    // The note and the standard entries are shown in italics.
    for (int i = valueCount; i < popup->count(); ++i) {
        QFont f = popup->font();
        f.setItalic(true);
        popup->item(i)->setFont(f);
    }
    connect(popup, &QListWidget::itemClicked, this, [this, popup, column](QListWidgetItem *item) {
        // The note has no flags, so a click on it does nothing.
        if (!(item->flags() & Qt::ItemIsEnabled))
            return;
        const QString entry = item->text();
        // An item counts as standard by its place among the last three, so a column value that
        // reads like a standard entry is still taken as a value.
        const bool standard = popup->row(item) >= popup->count() - 3;
        // The entry's text and place are read before the popup closes, since it is deleted once
        // closed.
        popup->close();
        ui::guarded(this, [&] {
            if (standard)
                chooseFilterEntry(column, entry);
            else
                setColumnFilter(column, CellFilter::equalsText(entry));
        });
    });
    // 20 pixels serves as the row height when the list gives none.
    const int rowH = popup->sizeHintForRow(0) > 0 ? popup->sizeHintForRow(0) : 20;
    // At least as wide as the editor; otherwise as wide as the content plus 30, but not more than
    // 320.
    const int width = std::max(editor->width(), std::min(320, popup->sizeHintForColumn(0) + 30));
    // At most 15 rows tall: with 53 items and rows 20 high, 15 * 20 + 4 = 304.
    const int height = std::min(int(items.size()), 15) * rowH + 4;
    // In right to left the popup's right edge lines up with the editor's right edge.
    const QPoint below = editor->mapToGlobal(
        QPoint(isRightToLeft() ? editor->width() - width : 0, editor->height()));
    popup->setGeometry(QRect(below, QSize(width, height)));
    popup->show();
    popup->setFocus();
}

// Newest first, as rememberSearch orders them.
QStringList DataGrid::recentSearches() const
{
    QStringList list;
    for (int i = 0; i < m_searchBox->count(); ++i)
        list << m_searchBox->itemText(i);
    return list;
}

// A blank text is not kept; a text already first leaves the list as it is; a text found elsewhere
// moves to the top. The list is then cut to kRecentSearches, and the edit text is set back to what
// it held before the list changed.
void DataGrid::rememberSearch(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return;
    const QString edit = m_searchBox->currentText();
    const int at = m_searchBox->findText(t, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at == 0)
        return;
    if (at > 0)
        m_searchBox->removeItem(at);
    m_searchBox->insertItem(0, t);
    while (m_searchBox->count() > kRecentSearches)
        m_searchBox->removeItem(m_searchBox->count() - 1);
    m_searchBox->setEditText(edit);
}

// Rows --------------------------------------------------------------------

int DataGrid::currentRow() const
{
    // The data-set row behind the view's current row, or -1 when there is none.
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? m_model->sourceRow(i.row()) : -1;
}

// Invalid when there is no data set, no current row, or no field of that name.
QVariant DataGrid::currentValue(const QString &fieldName) const
{
    const DataSet *ds = m_model->dataSet();
    const int row = currentRow();
    if (!ds || row < 0)
        return {};
    const int f = ds->fieldIndex(fieldName);
    return f < 0 ? QVariant() : ds->value(row, f);
}

void DataGrid::rememberCurrent()
{
    const QModelIndex i = m_view->currentIndex();
    m_savedRow = i.isValid() ? m_model->sourceRow(i.row()) : -1;
    m_savedColumn = i.isValid() ? i.column() : -1;
    const DataSet *ds = m_model->dataSet();
    // A row id survives a reset that reorders or refilters the rows; the source row number serves
    // only when the data set has no ids.
    m_savedRowId = (m_savedRow >= 0 && ds && ds->hasRowId() && m_savedRow < ds->rowCount())
                       ? ds->rowId(m_savedRow)
                       : -1;
}

void DataGrid::restoreCurrent()
{
    // Hidden columns are synced first, so the column choice below sees which columns show.
    syncHiddenColumns();
    const DataSet *ds = m_model->dataSet();
    int row = -1;
    // A linear search for the saved id; when the row has gone, row stays -1 and the first row is
    // taken below.
    if (ds && m_savedRowId >= 0 && ds->hasRowId()) {
        for (int r = 0; r < ds->rowCount(); ++r) {
            if (ds->rowId(r) == m_savedRowId) {
                row = m_model->viewRow(r);
                break;
            }
        }
    } else if (m_savedRow >= 0) {
        row = m_model->viewRow(m_savedRow);
    }
    if (row < 0 && m_model->rowCount() > 0)
        row = 0;
    int column = m_savedColumn;
    // The saved column if it still exists and shows; otherwise the first shown column in logical
    // order.
    if (column < 0 || column >= m_model->columnCount() || m_view->isColumnHidden(column)) {
        column = -1;
        for (int c = 0; c < m_model->columnCount() && column < 0; ++c) {
            if (!m_view->isColumnHidden(c))
                column = c;
        }
    }
    if (row >= 0 && column >= 0)
        m_view->setCurrentIndex(m_model->index(row, column));
    m_indicator->setCurrentRow(m_view->currentIndex().row());
    emit dataChange();
}

void DataGrid::refresh()
{
    if (DataSet *ds = m_model->dataSet())
        ds->refresh();
}

bool DataGrid::submit()
{
    // An open editor's text is committed first, so the row written holds what the user last typed.
    m_view->commitOpenEditor();
    return m_model->submitRow();
}

void DataGrid::hideEvent(QHideEvent *event)
{
    // The dialog closes: a change not yet written goes in now or is dropped.
    m_view->commitOpenEditor();
    m_model->submitRow(false);
    QWidget::hideEvent(event);
}

void DataGrid::currentRowLeft(const QModelIndex &current, const QModelIndex &previous)
{
    // m_returning stops the setCurrentIndex below from coming back in here through currentChanged.
    if (m_returning || !m_model->isEditing())
        return;
    // Nothing happens when the edited row is no longer shown, or when the current cell is still in
    // it.
    const int editing = m_model->viewRow(m_model->editingRow());
    if (editing < 0 || current.row() == editing)
        return;
    if (m_model->submitRow())
        return;
    // Not stored: the row stays current and in editing.
    m_returning = true;
    // The user goes back to the edited row in the column they left from.
    const int column = previous.isValid() ? previous.column() : current.column();
    m_view->setCurrentIndex(m_model->index(editing, std::max(column, 0)));
    m_returning = false;
}

QList<QModelIndex> DataGrid::selectedCells() const
{
    QList<QModelIndex> cells;
    // Cells in hidden columns are left out; with nothing selected the current cell stands in.
    for (const QModelIndex &i : m_view->selectionModel()->selectedIndexes()) {
        if (!m_view->isColumnHidden(i.column()))
            cells << i;
    }
    if (cells.isEmpty() && m_view->currentIndex().isValid())
        cells << m_view->currentIndex();
    return cells;
}

void DataGrid::copyCells()
{
    const QList<QModelIndex> cells = selectedCells();
    if (cells.isEmpty())
        return;
    // The smallest block holding the cells, columns in the order shown;
    // a cell of the block that is not selected is empty.
    QList<int> rows, visuals;
    // Only rows and columns that hold a chosen cell appear in the text. Example: cells (row 1,
    // column A) and (row 3, column C) give two lines, "a1<tab>" and "<tab>c3"; column B and row 2
    // are left out.
    QSet<std::pair<int, int>> chosen;
    for (const QModelIndex &i : cells) {
        rows << i.row();
        visuals << m_header->visualIndex(i.column());
        chosen.insert({i.row(), i.column()});
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::sort(visuals.begin(), visuals.end());
    visuals.erase(std::unique(visuals.begin(), visuals.end()), visuals.end());
    QStringList lines;
    for (int r : rows) {
        QStringList texts;
        for (int v : visuals) {
            // Visual positions are turned back into logical columns, so columns come out in the
            // order the user moved them to.
            const int c = m_header->logicalIndex(v);
            texts << (chosen.contains({r, c}) ? m_model->cellText(r, c) : QString());
        }
        lines << texts.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void DataGrid::deleteCells()
{
    QList<CellText> cells;
    // Writes an empty text into each selected cell, sorted by row and then by column, as
    // pasteCells sorts a filled selection.
    for (const QModelIndex &i : selectedCells())
        cells.append({i.row(), i.column(), QString()});
    std::sort(cells.begin(), cells.end(), [](const CellText &a, const CellText &b) {
        return a.viewRow != b.viewRow ? a.viewRow < b.viewRow : a.column < b.column;
    });
    m_model->writeCells(cells);
}

// Copies first, so the clipboard holds the cells' texts before they are emptied.
void DataGrid::cutCells()
{
    copyCells();
    deleteCells();
}

void DataGrid::pasteCells()
{
    QString text = QApplication::clipboard()->text();
    // Carriage returns are dropped and one trailing newline removed, so "a\tb\nc\td\n" gives two
    // rows of two cells and no empty third row.
    text.remove(QLatin1Char('\r'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QModelIndex current = m_view->currentIndex();
    if (text.isEmpty() || !current.isValid())
        return;
    QList<QStringList> block;
    for (const QString &line : text.split(QLatin1Char('\n')))
        block << line.split(QLatin1Char('\t'));
    QList<CellText> cells;
    const QList<QModelIndex> selected = selectedCells();
    // A single value with several cells selected fills each of them.
    if (block.size() == 1 && block[0].size() == 1 && selected.size() > 1) {
        // One value into every selected cell.
        for (const QModelIndex &i : selected)
            cells.append({i.row(), i.column(), block[0][0]});
        std::sort(cells.begin(), cells.end(), [](const CellText &a, const CellText &b) {
            return a.viewRow != b.viewRow ? a.viewRow < b.viewRow : a.column < b.column;
        });
    } else {
        // The block from the current cell down the rows shown and across
        // the columns shown, in their order on the screen.
        QList<int> columns;
        // Columns run from the current cell's visual position to the right edge, skipping hidden
        // ones; values beyond the last shown column are dropped.
        for (int v = m_header->visualIndex(current.column()); v < m_header->count(); ++v) {
            const int c = m_header->logicalIndex(v);
            if (!m_view->isColumnHidden(c))
                columns << c;
        }
        for (qsizetype i = 0; i < block.size(); ++i) {
            // Rows run down from the current row, one per line of the block.
            for (qsizetype j = 0; j < block[i].size() && j < columns.size(); ++j)
                cells.append({current.row() + int(i), columns[j], block[i][j]});
        }
    }
    m_model->writeCells(cells);
}

// Walks the cells shown, row by row and in visual column order, from the cell after (or before)
// the current one, wrapping round at the ends.
bool DataGrid::find(const QString &text, bool matchCase, bool wholeCell, bool backward, int column)
{
    applyTyped();
    const int rows = m_model->rowCount();
    // No rows or an empty text find nothing.
    if (rows == 0 || text.isEmpty())
        return false;
    QList<int> columns;
    for (int v = 0; v < m_header->count(); ++v) {
        const int c = m_header->logicalIndex(v);
        // Only shown columns are searched: every one of them, or only the requested column when
        // one is given.
        if (!m_view->isColumnHidden(c) && (column < 0 || c == column))
            columns << c;
    }
    if (columns.isEmpty())
        return false;
    // Rows read as shown: the database names the rows that may hold the
    // text, and only those are read and looked at.
    const bool narrowed = readAsShown();
    std::vector<qint64> candidates;
    if (narrowed) {
        WaitCursor wait(true);
        candidates = m_model->rowsThatMayMatch(columns, text, matchCase, wholeCell);
        // When the database names no row, the search stops without reading any cells.
        if (candidates.empty())
            return false;
    }
    int checkedRow = -1;
    bool candidate = true;
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The text and each cell are both passed through persianFold, so letter forms that fold alike
    // match.
    const QString key = common::persianFold(text);
    const qsizetype cells = qsizetype(rows) * columns.size();
    const QModelIndex cur = m_view->currentIndex();
    // Cells are numbered row * columns + column position. Example: 3 rows, 2 columns, current cell
    // in row 1 at position 1 gives pos 3; forward steps visit 4, 5, 0, 1, 2 and finally 3, so the
    // current cell is looked at last. With no current cell, -1 makes the first forward step 0 and
    // 0 makes the first backward step the last cell. A current column not in the list counts as
    // position 0.
    qsizetype pos = cur.isValid() ? qsizetype(cur.row()) * columns.size() +
                                        std::max<qsizetype>(0, columns.indexOf(cur.column()))
                                  : (backward ? 0 : -1);
    for (qsizetype step = 0; step < cells; ++step) {
        pos = backward ? (pos - 1 + cells) % cells : (pos + 1) % cells;
        const int r = int(pos / columns.size());
        const int c = columns[pos % columns.size()];
        // The candidate check runs once per row; binary_search needs the ids from rowsThatMayMatch
        // in ascending order.
        if (narrowed && r != checkedRow) {
            checkedRow = r;
            candidate = std::binary_search(candidates.cbegin(), candidates.cend(),
                                           dataSet()->rowId(m_model->sourceRow(r)));
        }
        if (!candidate)
            continue;
        // Compared as every search of the program compares texts.
        const QString cell = common::persianFold(m_model->cellText(r, c));
        if (wholeCell ? cell.compare(key, cs) == 0 : cell.contains(key, cs)) {
            const QModelIndex i = m_model->index(r, c);
            m_view->setCurrentIndex(i);
            m_view->scrollTo(i);
            return true;
        }
    }
    return false;
}

void DataGrid::showFindDialog()
{
    // Created on first use and kept, so its text and options stay between showings.
    if (!m_findDialog)
        m_findDialog = new FindDialog(this);
    m_findDialog->showFor();
}

// Columns -----------------------------------------------------------------

void DataGrid::syncHiddenColumns()
{
    // The model's hidden flags are copied into the view, column by column.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_view->setColumnHidden(c, m_model->column(c).hidden);
}

void DataGrid::columnsRebuilt()
{
    // The order matters: hidden columns first, then the editors and their geometry, then widths
    // from fresh weights, then the current cell, which needs to know which columns show.
    syncHiddenColumns();
    m_header->rebuildEditors();
    m_header->updateGeometry();
    m_weights.clear();
    initialWidths();
    fitColumns();
    restoreCurrent();
}

void DataGrid::initialWidths()
{
    const QFontMetrics fm(m_view->font());
    // Only the first 200 rows are measured.
    const int sample = std::min(m_model->rowCount(), 200);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        int w = kMinColumnWidth + 6;
        // A check-box column keeps the least width plus 6. Other columns take their widest sampled
        // text plus 16, but no more than 320 and no less than that least width.
        if (!m_model->isBitColumn(c)) {
            for (int r = 0; r < sample; ++r)
                w = std::max(w, fm.horizontalAdvance(m_model->cellText(r, c)) + 16);
            w = std::min(w, 320);
        }
        m_weights[c] = w;
    }
}

void DataGrid::fitColumns()
{
    // Nothing is fitted before the viewport has a width, or when there are no columns.
    const int avail = m_view->viewport()->width();
    if (avail <= 0 || m_model->columnCount() == 0)
        return;
    QList<int> shown;
    for (int v = 0; v < m_header->count(); ++v) {
        const int c = m_header->logicalIndex(v);
        if (!m_view->isColumnHidden(c))
            shown << c;
    }
    if (shown.isEmpty())
        return;
    double total = 0;
    for (int c : shown) {
        // A column with no weight yet takes its present width as its weight; any weight below 1
        // counts as 1.
        if (!m_weights.contains(c))
            m_weights[c] = m_header->sectionSize(c);
        total += std::max(1.0, m_weights[c]);
    }
    // m_fitting makes userResized ignore the resizes made here.
    m_fitting = true;
    int used = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const int c = shown[i];
        // Shares are rounded, and the last column takes whatever remains. Example: viewport 600,
        // weights 100, 200, 300: widths 100 and 200, then the last gets 600 - 300 = 300. The least
        // column width can push the total past the viewport.
        int w = i + 1 == shown.size() ? avail - used
                                      : int(avail * std::max(1.0, m_weights[c]) / total + 0.5);
        w = std::max(w, kMinColumnWidth);
        m_header->resizeSection(c, w);
        used += w;
    }
    m_fitting = false;
}

void DataGrid::userResized(int logical, int, int newSize)
{
    if (m_fitting)
        return;
    // The other columns share what is left, in their proportions.
    const int avail = m_view->viewport()->width();
    QList<int> others;
    double total = 0;
    for (int v = 0; v < m_header->count(); ++v) {
        const int c = m_header->logicalIndex(v);
        if (c != logical && !m_view->isColumnHidden(c)) {
            others << c;
            total += m_header->sectionSize(c);
        }
    }
    m_fitting = true;
    const int left = avail - newSize;
    int used = 0;
    for (qsizetype i = 0; i < others.size(); ++i) {
        const int c = others[i];
        int w = i + 1 == others.size() ? left - used
                                       : int(left * m_header->sectionSize(c) / total + 0.5);
        w = std::max(w, kMinColumnWidth);
        m_header->resizeSection(c, w);
        used += w;
    }
    m_fitting = false;
    // The new widths, hidden columns included, become the weights for later fits.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_weights[c] = m_header->sectionSize(c);
}

// Mouse ---------------------------------------------------------------------

void DataGrid::rememberPressedCell(QMouseEvent *event)
{
    // The row under the button becomes current (the view did that); remember
    // the cell, so that a release on the same check box toggles it.
    m_pressed = event->button() == Qt::LeftButton ? m_view->indexAt(event->position().toPoint())
                                                  : QModelIndex();
}

// A release toggles a check box only when the left button went down and came up on the same cell.
void DataGrid::toggleReleasedCheckBox(QMouseEvent *event)
{
    const QModelIndex at = m_view->indexAt(event->position().toPoint());
    const QModelIndex pressed = m_pressed;
    m_pressed = {};
    if (event->button() != Qt::LeftButton || !at.isValid() || at != pressed)
        return;
    // Only a data set with a `sel` column stores rows from the grid.
    const DataSet *ds = m_model->dataSet();
    // A data set without a sel field is never toggled from the grid.
    if (!ds || ds->fieldIndex(QStringLiteral("sel")) < 0)
        return;
    // Not while another row stays in editing (its change failed).
    if (m_model->isEditing() && m_model->editingRow() != m_model->sourceRow(at.row()))
        return;
    // Cells that are not user-checkable are left alone.
    if (!(m_model->flags(at) & Qt::ItemIsUserCheckable))
        return;
    ui::guarded(this, [&] { m_model->toggle(at); });
}

// GridView ------------------------------------------------------------------

GridView::GridView(DataGrid *grid) : QTableView(grid), m_grid(grid) {}

// Commits without closing the editor; nothing happens when no editor is open.
void GridView::commitOpenEditor()
{
    // An editor still open holds the latest text.
    if (state() == EditingState) {
        if (QWidget *editor = indexWidget(currentIndex()))
            commitData(editor);
    }
}

void GridView::mousePressEvent(QMouseEvent *event)
{
    // The base class runs first, so the pressed cell is already current when DataGrid remembers
    // it.
    QTableView::mousePressEvent(event);
    m_grid->rememberPressedCell(event);
}

void GridView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class finishes the click before the check box is toggled.
    QTableView::mouseReleaseEvent(event);
    m_grid->toggleReleasedCheckBox(event);
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    // Keys that a cell's editor let through (Enter, Escape): its own
    // handling, its text first and then the row, is under way.
    if (state() == EditingState) {
        QTableView::keyPressEvent(event);
        return;
    }
    // The shortcuts below are handled only outside cell editing; each goes to a DataGrid action
    // and stops there.
    if (event == QKeySequence::Find) {
        m_grid->showFindDialog();
        return;
    }
    if (event == QKeySequence::Copy) {
        m_grid->copyCells();
        return;
    }
    if (event == QKeySequence::Cut) {
        m_grid->cutCells();
        return;
    }
    if (event == QKeySequence::Paste) {
        m_grid->pasteCells();
        return;
    }
    // Delete is checked both as the standard sequence and as the bare key.
    if (event == QKeySequence::Delete || event->key() == Qt::Key_Delete) {
        m_grid->deleteCells();
        return;
    }
    GridModel *grid = m_grid->model();
    // Enter writes a row in editing; when no row is in editing it reaches the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && grid->isEditing()) {
        grid->submitRow();
        return;
    }
    // Escape undoes a row in editing.
    if (event->key() == Qt::Key_Escape && grid->isEditing()) {
        grid->revertRow();
        return;
    }
    // Space with no modifier toggles a checkable current cell and does nothing else.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const QModelIndex i = currentIndex();
        if (i.isValid() && (model()->flags(i) & Qt::ItemIsUserCheckable)) {
            ui::guarded(m_grid, [&] { m_grid->model()->toggle(i); });
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void GridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // Every resize spreads the columns over the new viewport width.
    m_grid->fitColumns();
}

void GridView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy); // moves the header first
    // Only a horizontal scroll moves the filter editors along with their columns.
    if (dx != 0)
        static_cast<FilterHeader *>(horizontalHeader())->placeEditors();
}

void GridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The indicator follows the current row before currentRowLeft, which may move the user back to
    // the row in editing.
    if (auto *ind = qobject_cast<IndicatorHeader *>(verticalHeader()))
        ind->setCurrentRow(current.row());
    m_grid->currentRowLeft(current, previous);
    // A move within the same row neither repaints nor signals a data change.
    if (current.row() != previous.row()) {
        viewport()->update(); // the current row's tint moves
        emit m_grid->dataChange();
    }
}

} // namespace grid
