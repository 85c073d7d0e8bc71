#include "ui/SolarDateEdit.h"

#include "common/PersianNumber.h"
#include "common/SolarCalendar.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QTableView>
#include <QTextCharFormat>
#include <QTimer>

#include <utility>

namespace ui {

SolarDateEdit::SolarDateEdit(QWidget *parent) : QDateEdit(parent)
{
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { m_typing = false; });
}

QString SolarDateEdit::takeRefused()
{
    return std::exchange(m_refused, QString());
}

void SolarDateEdit::takeTypedText()
{
    if (!refuseImpossibleText())
        interpretText();
    m_typing = false;
}

QValidator::State SolarDateEdit::validate(QString &input, int &pos) const
{
    // Digits of any script typed or pasted are the digits 0 to 9 (a Persian
    // keyboard types ۱۴۰۳, which the edit's Latin digits would refuse
    // without a word).
    input = common::latinDigits(input);
    // Kept as typed, never taken: QDateEdit would take 1405/07/31 as the
    // 30th on the spot.
    if (common::isImpossibleSolarDate(input))
        return QValidator::Intermediate;
    return QDateEdit::validate(input, pos);
}

void SolarDateEdit::keyPressEvent(QKeyEvent *event)
{
    // A digit of another script is the digit 0 to 9 it stands for, key and
    // text, for everything below.
    if (const QString latin = common::latinDigits(event->text()); latin != event->text()) {
        const int key = latin.size() == 1 ? Qt::Key_0 + latin.at(0).digitValue() : event->key();
        QKeyEvent same(event->type(), key, event->modifiers(), latin, event->isAutoRepeat(),
                       ushort(event->count()));
        keyPressEvent(&same);
        event->setAccepted(same.isAccepted());
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        refuseImpossibleText();
        QDateEdit::keyPressEvent(event);
        return;
    }
    if (!m_typing) {
        // The date before the first key: the box takes the half typed dates
        // on the way (the 3 of 31), and a refusal goes back past them.
        m_typing = true;
        m_before = date();
        m_sectionDigits.clear();
    }
    const QString typed = event->text();
    const bool digit = typed.size() == 1 && typed.at(0) >= u'0' && typed.at(0) <= u'9';
    const Section section = currentSection();
    const QString before = text();
    QDateEdit::keyPressEvent(event);
    if (!digit || (section != m_digitsSection)) {
        m_sectionDigits.clear();
        m_digitsSection = section;
    }
    if (!digit)
        return;
    if (!m_sectionDigits.isEmpty() && (section == DaySection || section == MonthSection)) {
        // QDateEdit settles a day or a month as soon as no further digit can
        // make one the calendar has, and drops the digit that would: in
        // Esfand of a common year "3" becomes the 3rd and the 0 of 30 goes;
        // "13" goes back to the month before. The date meant is refused, not
        // left as another day.
        QStringList parts = before.split(u'/');
        if (parts.size() == 3) {
            parts[section == DaySection ? 2 : 1] = m_sectionDigits + typed;
            const QString meant = parts.join(u'/');
            if (text() != meant && common::isImpossibleSolarDate(meant)) {
                refuse(meant);
                return;
            }
        }
    }
    m_sectionDigits += typed;
}

void SolarDateEdit::mousePressEvent(QMouseEvent *event)
{
    // A click may choose another part, or the same one afresh.
    m_sectionDigits.clear();
    QDateEdit::mousePressEvent(event);
}

void SolarDateEdit::focusOutEvent(QFocusEvent *event)
{
    refuseImpossibleText();
    QDateEdit::focusOutEvent(event);
    m_typing = false;
}

bool SolarDateEdit::refuseImpossibleText()
{
    const QString shown = text();
    if (!common::isImpossibleSolarDate(shown))
        return false;
    refuse(shown);
    return true;
}

void SolarDateEdit::refuse(const QString &typed)
{
    m_refused = typed;
    m_typing = false;
    m_sectionDigits.clear();
    setDate(m_before.isValid() ? m_before : date());
    QTimer::singleShot(0, this, [this] {
        if (!m_refused.isEmpty())
            emit dateRefused();
    });
}

SolarDateEdit *solarDateEdit(const char *objectName, QWidget *parent)
{
    auto *edit = new SolarDateEdit(parent);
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
