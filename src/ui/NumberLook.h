#pragma once

#include <QString>
#include <QVariant>

namespace grid {
class GridModel;
}

namespace ui {

// How every grid shows a recipient's number (the send queue's, the picker's
// students' and teachers'): a number that is no mobile number
// (message::isMobileNumber: a landline, a number cut short) stands out in
// red and its tooltip says why, before anything is sent; a mobile number,
// however it is written, looks like any other cell. A grid::CellDecorator.
QVariant numberLook(int row, const QVariant &value, int role);

// A number typed or pasted into a grid: Persian and Arabic-Indic digits
// written 0 to 9, blanks at both ends dropped; the rest as typed (a landline
// with its dashes is stored, and shown in red). A grid::InputRule.
QVariant typedNumber(const QString &typed);

// How a row whose number is on the stop list looks, in the picker and in
// the send queue alike: greyed, with the tooltip «در فهرست لغو ارسال».
// Invalid for other roles.
QVariant optedOutLook(int role);

// Both for the field of that name in `model`.
void setNumberColumn(grid::GridModel *model, const QString &fieldName);

// A code typed or pasted into a grid: its digits written 0 to 9 whatever
// their script, blanks at both ends dropped, as the roster import reads a
// workbook's codes, so that a list or a later import finds it. A
// grid::InputRule, set by setCodeColumn for the field of that name.
QVariant typedCode(const QString &typed);
void setCodeColumn(grid::GridModel *model, const QString &fieldName);

} // namespace ui
