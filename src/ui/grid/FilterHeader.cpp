#include "ui/grid/FilterHeader.h"

#include "ui/grid/GridModel.h"

#include <QAction>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>

namespace grid {

namespace {

QIcon dropDownIcon(const QWidget *w)
{
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(w->palette().color(QPalette::WindowText));
    QPainterPath path;
    path.moveTo(2, 4);
    path.lineTo(10, 4);
    path.lineTo(6, 9);
    path.closeSubpath();
    p.drawPath(path);
    return QIcon(pm);
}

constexpr int kMaxTitleHeight = 140;

} // namespace

FilterHeader::FilterHeader(QTableView *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setDefaultAlignment(Qt::AlignCenter);
    setMinimumSectionSize(30);
    connect(this, &QHeaderView::sectionClicked, this, [this](int logicalIndex) {
        emit titleClicked(logicalIndex, m_pressModifiers & Qt::ControlModifier);
    });
    connect(this, &QHeaderView::sectionResized, this, &FilterHeader::placeEditors);
    connect(this, &QHeaderView::sectionMoved, this, &FilterHeader::placeEditors);
}

void FilterHeader::rebuildEditors()
{
    for (const QPointer<QLineEdit> &e : std::as_const(m_editors))
        delete e.data();
    m_editors.clear();
    const int n = model() ? model()->columnCount() : 0;
    for (int i = 0; i < n; ++i) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("filter%1").arg(i));
        e->setFrame(false);
        e->setClearButtonEnabled(true);
        QAction *drop = e->addAction(dropDownIcon(this), QLineEdit::TrailingPosition);
        drop->setObjectName(QStringLiteral("filterlist"));
        connect(drop, &QAction::triggered, this, [this, i] { emit filterListRequested(i); });
        // Typing, the clear button and undo all change the text.
        connect(e, &QLineEdit::textChanged, this, [this, i](const QString &text) {
            if (!m_settingText)
                emit filterEdited(i, text);
        });
        m_editors << e;
    }
    updateGeometries();
    placeEditors();
}

void FilterHeader::mousePressEvent(QMouseEvent *event)
{
    m_pressModifiers = event->modifiers();
    QHeaderView::mousePressEvent(event);
}

QLineEdit *FilterHeader::editor(int logicalIndex) const
{
    return logicalIndex >= 0 && logicalIndex < m_editors.size() ? m_editors[logicalIndex].data()
                                                                : nullptr;
}

void FilterHeader::setEditorText(int logicalIndex, const QString &text)
{
    if (QLineEdit *e = editor(logicalIndex)) {
        // Not blocked: the line edit's own clear button follows the text.
        m_settingText = true;
        e->setText(text);
        m_settingText = false;
    }
}

int FilterHeader::editorHeight() const
{
    for (const QPointer<QLineEdit> &e : m_editors) {
        if (e)
            return e->sizeHint().height();
    }
    QLineEdit probe;
    probe.setFont(font());
    return probe.sizeHint().height();
}

int FilterHeader::titleHeight() const
{
    int h = fontMetrics().height() * 2;
    if (model()) {
        for (int i = 0; i < count(); ++i) {
            if (isSectionHidden(i))
                continue;
            const QString t = model()->headerData(i, Qt::Horizontal).toString();
            h = std::max(h, fontMetrics().horizontalAdvance(t) + 22);
        }
    }
    return std::min(h, kMaxTitleHeight);
}

QSize FilterHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    s.setHeight(titleHeight() + editorHeight());
    return s;
}

QSize FilterHeader::sectionSizeFromContents(int logicalIndex) const
{
    Q_UNUSED(logicalIndex);
    return {fontMetrics().height() + 8, titleHeight() + editorHeight()};
}

void FilterHeader::updateGeometries()
{
    QHeaderView::updateGeometries();
    placeEditors();
}

void FilterHeader::placeEditors()
{
    const int top = titleHeight();
    const int h = editorHeight();
    for (int i = 0; i < m_editors.size(); ++i) {
        QLineEdit *e = m_editors[i];
        if (!e)
            continue;
        if (i >= count() || isSectionHidden(i)) {
            e->hide();
            continue;
        }
        // sectionViewportPosition() mirrors for right to left.
        e->setGeometry(sectionViewportPosition(i) + 1, top, sectionSize(i) - 2, h);
        e->show();
    }
}

void FilterHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    opt.text.clear();
    opt.sortIndicator = QStyleOptionHeader::None;
    // The style may leave its own clip behind.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();

    const QString title = model()->headerData(logicalIndex, Qt::Horizontal).toString();
    const QRect titleRect(rect.left(), rect.top(), rect.width(), titleHeight());

    // The sort mark: a triangle, and the key's place when several sort.
    int markHeight = 0;
    if (auto *grid = qobject_cast<const GridModel *>(model())) {
        const QList<SortKey> keys = grid->sortKeys();
        for (qsizetype k = 0; k < keys.size(); ++k) {
            if (keys[k].column != logicalIndex)
                continue;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const int cx = titleRect.center().x();
            const int y = titleRect.top() + 4;
            QPainterPath tri;
            if (keys[k].order == Qt::AscendingOrder) {
                tri.moveTo(cx - 4, y + 6);
                tri.lineTo(cx + 4, y + 6);
                tri.lineTo(cx, y);
            } else {
                tri.moveTo(cx - 4, y);
                tri.lineTo(cx + 4, y);
                tri.lineTo(cx, y + 6);
            }
            tri.closeSubpath();
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette().color(QPalette::Highlight));
            painter->drawPath(tri);
            markHeight = 10;
            if (keys.size() > 1) {
                QFont small = font();
                small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.7));
                painter->setFont(small);
                painter->setPen(palette().color(QPalette::ButtonText));
                const QRect num(titleRect.left(), y + 7, titleRect.width(),
                                QFontMetrics(small).height());
                painter->drawText(num, Qt::AlignHCenter | Qt::AlignTop, QString::number(k + 1));
                markHeight += QFontMetrics(small).height();
            }
            painter->restore();
        }
    }

    // The title, written vertically (bottom to top) and centred.
    painter->save();
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->setFont(font());
    const QRect textArea = titleRect.adjusted(0, markHeight + 2, 0, -2);
    painter->translate(textArea.center().x() + 1, textArea.center().y() + 1);
    painter->rotate(-90);
    const QRect rotated(-textArea.height() / 2, -textArea.width() / 2, textArea.height(),
                        textArea.width());
    const QString shown =
        fontMetrics().elidedText(title, Qt::ElideRight, std::max(0, rotated.width() - 4));
    painter->drawText(rotated, Qt::AlignCenter, shown);
    painter->restore();
}

IndicatorHeader::IndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
}

void IndicatorHeader::setCurrentRow(int row)
{
    if (m_current == row)
        return;
    m_current = row;
    viewport()->update();
}

QSize IndicatorHeader::sizeHint() const
{
    return {14, QHeaderView::sizeHint().height()};
}

void IndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->fillRect(rect, QColor(0, 0, 128));
    painter->setPen(QColor(0, 0, 96));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (logicalIndex != m_current)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    const QPointF c = QRectF(rect).center();
    QPainterPath tri;
    // Points at the row: to the right in left-to-right, to the left otherwise.
    const qreal d = isRightToLeft() ? -1 : 1;
    tri.moveTo(c.x() - 3 * d, c.y() - 4);
    tri.lineTo(c.x() + 3 * d, c.y());
    tri.lineTo(c.x() - 3 * d, c.y() + 4);
    tri.closeSubpath();
    painter->drawPath(tri);
    painter->restore();
}

} // namespace grid
