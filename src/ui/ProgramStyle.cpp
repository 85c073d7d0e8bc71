/*
 * Draws the label of a right-to-left push button that has both a picture and text, and leaves
 * every other control and every other button to the base style. The text and the picture are
 * measured, then placed side by side as one group centred in the button's rectangle, the picture
 * to the right of the text with a fixed gap. A pressed or checked button shifts the whole group
 * together.
 */
#include "ui/ProgramStyle.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace ui {

ProgramStyle::ProgramStyle(QStyle *base) : QProxyStyle(base) {}

void ProgramStyle::drawControl(ControlElement element, const QStyleOption *option,
                               QPainter *painter, const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (element != CE_PushButtonLabel || !button || button->direction != Qt::RightToLeft ||
        button->icon.isNull() || button->text.isEmpty()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }

    const bool enabled = button->state & State_Enabled;
    // The picture's mode follows the button: Disabled when not enabled, Active when it has the
    // focus, Normal otherwise; a checked button asks for the icon's On state.
    const QIcon::Mode mode = !enabled                           ? QIcon::Disabled
                             : (button->state & State_HasFocus) ? QIcon::Active
                                                                : QIcon::Normal;
    const QIcon::State state = (button->state & State_On) ? QIcon::On : QIcon::Off;
    const QPixmap picture =
        button->icon.pixmap(button->iconSize, painter->device()->devicePixelRatio(), mode, state);
    const QSize pictureSize = picture.deviceIndependentSize().toSize();

    constexpr int kSpacing = 4;
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    const int textWidth = button->fontMetrics.size(Qt::TextShowMnemonic, button->text).width();
    const QRect area = button->rect;
    // Example: a button 200 wide, text 80 wide, picture 32 wide: left = (200 - 80 - 4 - 32) / 2 =
    // 42, so the text spans 42 to 122 and the picture starts at 126.
    const int left = area.x() + (area.width() - textWidth - kSpacing - pictureSize.width()) / 2;
    QRect textRect(left, area.y(), textWidth, area.height());
    QRect pictureRect(left + textWidth + kSpacing,
                      area.y() + (area.height() - pictureSize.height()) / 2, pictureSize.width(),
                      pictureSize.height());
    if (button->state & (State_On | State_Sunken)) {
        const QPoint shift(pixelMetric(PM_ButtonShiftHorizontal, option, widget),
                           pixelMetric(PM_ButtonShiftVertical, option, widget));
        textRect.translate(shift);
        pictureRect.translate(shift);
    }
    painter->drawPixmap(pictureRect.topLeft(), picture);
    drawItemText(painter, textRect, flags, button->palette, enabled, button->text,
                 QPalette::ButtonText);
}

} // namespace ui
