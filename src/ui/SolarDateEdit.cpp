#include "ui/SolarDateEdit.h"

#include "common/PersianNumber.h"
#include "common/SolarCalendar.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QTableView>
#include <QTextCharFormat>

namespace ui {

namespace {

// Digits of any script typed or pasted are the digits 0 to 9: a Persian
// keyboard types ۱۴۰۳, which the edit (its digits Latin) would refuse
// without a word.
class SolarDateEditor : public QDateEdit
{
public:
    using QDateEdit::QDateEdit;

protected:
    QValidator::State validate(QString &input, int &pos) const override
    {
        input = common::latinDigits(input);
        return QDateEdit::validate(input, pos);
    }
};

} // namespace

QDateEdit *solarDateEdit(const char *objectName, QWidget *parent)
{
    auto *edit = new SolarDateEditor(parent);
    edit->setObjectName(QLatin1String(objectName));
    // Left to right before the format is set: in a right-to-left edit Qt
    // reverses the parts ("dd/MM/yyyy"). The C locale keeps the digits Latin
    // whatever the program's locale.
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setLocale(QLocale::c());
    edit->setCalendar(common::jalali());
    edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    edit->setCalendarPopup(true);

    QCalendarWidget *month = edit->calendarWidget();
    month->setCalendar(common::jalali());
    month->setLocale(QLocale(QLocale::Persian, QLocale::Iran));
    month->setLayoutDirection(Qt::RightToLeft);
    month->setFirstDayOfWeek(Qt::Saturday);
    month->setGridVisible(true);
    month->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    month->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // The day grid sizes its cells by the font's widest glyph, which in some
    // fonts with Persian letters (a long ligature) is several times a day
    // number: size them by the day numbers instead. (The grid is Qt's own
    // child; without it the drop-down is only wider.)
    if (auto *days = month->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"))) {
        const QFontMetrics metrics = month->fontMetrics();
        days->horizontalHeader()->setMinimumSectionSize(
            2 * metrics.horizontalAdvance(QStringLiteral("۳۰")));
        days->verticalHeader()->setMinimumSectionSize(metrics.height());
    }
    QTextCharFormat weekday = month->weekdayTextFormat(Qt::Monday);
    month->setWeekdayTextFormat(Qt::Saturday, weekday);
    month->setWeekdayTextFormat(Qt::Sunday, weekday);
    weekday.setForeground(Qt::red);
    month->setWeekdayTextFormat(Qt::Friday, weekday);
    return edit;
}

} // namespace ui
