/*
 * Two event filters: one makes the layout matching a widget's direction active as it takes the
 * focus, the other gives each hint lacking its own duration a fixed one.
 */
#include "app/FocusLayouts.h"

#include "platform/KeyboardLayout.h"

#include <QEvent>
#include <QWidget>

namespace app {

FocusLayouts::FocusLayouts(QObject *parent)
    : QObject(parent), m_activate(&platform::activateKeyboardLayout)
{
}

const char *FocusLayouts::layoutFor(const QWidget *widget)
{
    return widget->layoutDirection() == Qt::RightToLeft ? platform::kLayoutPersian
                                                        : platform::kLayoutUsEnglish;
}

bool FocusLayouts::eventFilter(QObject *watched, QEvent *event)
{
    // An empty activator switches nothing; its result is not looked at.
    if (event->type() == QEvent::FocusIn && watched->isWidgetType() && m_activate)
        m_activate(layoutFor(static_cast<QWidget *>(watched)));
    return false;
}

bool HintDuration::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->toolTipDuration() < 0)
            widget->setToolTipDuration(m_msec);
    }
    // False: the event goes on to the widget.
    return false;
}

} // namespace app
