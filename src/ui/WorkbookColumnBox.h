#pragma once

class QComboBox;
class QWidget;

namespace ui {

// The box that names a workbook's column ("columncmb"): the letters A to Z
// to choose from, and up to three letters typed (compose::workbookColumn
// reads them).
QComboBox *workbookColumnBox(QWidget *parent);

} // namespace ui
