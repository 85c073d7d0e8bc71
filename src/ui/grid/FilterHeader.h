#pragma once

#include <QHeaderView>
#include <QList>
#include <QPointer>

class QLineEdit;
class QTableView;

namespace grid {

// The grid's column titles with the filter row under them: one filter cell
// (a line edit with a drop-down button) a column, kept under its section
// while columns are resized, moved, hidden or scrolled, right to left
// included. Titles are written vertically and centred; sort marks (with the
// key's position when several columns sort) are drawn at the top.
class FilterHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit FilterHeader(QTableView *parent);

    // Makes one filter cell for every column of the model (empty texts).
    void rebuildEditors();
    QLineEdit *editor(int logicalIndex) const;
    // Sets a cell's text without reporting it as edited.
    void setEditorText(int logicalIndex, const QString &text);

    QSize sizeHint() const override;
    int titleHeight() const;
    // Puts every filter cell under its section (after a scroll, a resize...).
    void placeEditors();

signals:
    // The user changed a filter cell's text.
    void filterEdited(int logicalIndex, const QString &text);
    // The user opened a filter cell's drop-down list.
    void filterListRequested(int logicalIndex);
    // The user clicked a title; `add` when Ctrl was held (sort by one more
    // column).
    void titleClicked(int logicalIndex, bool add);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void updateGeometries() override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    int editorHeight() const;

    QList<QPointer<QLineEdit>> m_editors;
    Qt::KeyboardModifiers m_pressModifiers;
    bool m_settingText = false;
};

// The row-indicator column: navy, with a mark at the current row.
class IndicatorHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit IndicatorHeader(QWidget *parent);
    void setCurrentRow(int row);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    int m_current = -1;
};

} // namespace grid
