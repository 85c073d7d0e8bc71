#pragma once

class QWidget;

namespace ui {

// Places a top-level window in the middle of the primary screen's free area.
void centreOnScreen(QWidget *window);

} // namespace ui
