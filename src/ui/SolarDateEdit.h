#pragma once

class QDateEdit;
class QWidget;

namespace ui {

// A Solar Hijri date picker as every date box of the program has it: the
// text with Latin digits and "/" between year, month and day ("1404/02/16",
// what ruzyab reads and the database stores), edited a part at a time and
// read left to right (so the US keyboard layout comes up for the digits;
// Persian and Arabic-Indic digits typed or pasted are taken as 0 to 9);
// the drop-down is a Persian month, right to left, from Saturday, with
// Persian month names and Friday, the office's day off, in red.
QDateEdit *solarDateEdit(const char *objectName, QWidget *parent = nullptr);

} // namespace ui
