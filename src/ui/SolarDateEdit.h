#pragma once

#include <QDate>
#include <QDateEdit>
#include <QString>

class QWidget;

namespace ui {

// A Solar Hijri date picker as every date box of the program has it: the
// text with Latin digits and "/" between year, month and day ("1404/02/16",
// what ruzyab reads and the database stores), edited a part at a time and
// read left to right (so the US keyboard layout comes up for the digits;
// Persian and Arabic-Indic digits typed or pasted are taken as 0 to 9);
// the drop-down is a Persian month, right to left, from Saturday, with
// Persian month names and Friday, the office's day off, in red.
//
// A date typed that the calendar has no day for (1405/07/31, 1404/13/16) is
// refused, not made the nearest day as QDateEdit would make it: the text
// stays as typed while it is typed; when the box takes it (it loses the
// focus, Enter, takeTypedText()) it goes back to the date it held before the
// typing, keeps the refused text for takeRefused(), and sends dateRefused()
// once the events of the moment are handled. A digit that QDateEdit would
// drop because no day of the month starts so (the 0 of 30 in Esfand of a
// common year, the 3rd kept) refuses the date meant at once, the same way.
class SolarDateEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit SolarDateEdit(QWidget *parent = nullptr);

    // What interpretText() does, refusing an impossible date first: for a
    // button that reads the date while the box may still hold typing.
    void takeTypedText();
    // The text refused last, once: empty when none was refused since.
    QString takeRefused();

signals:
    // A text was refused; takeRefused() has it unless someone took it
    // already (a button that needs the date and took the typing itself).
    void dateRefused();

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Refuses the text shown when it is an impossible date; true if so.
    bool refuseImpossibleText();
    // Refuses `typed`: back to the date before the typing, dateRefused() soon.
    void refuse(const QString &typed);

    QDate m_before;        // what the box held when the typing started
    bool m_typing = false; // keys were typed since the box last took its text
    QString m_refused;
    // The digits typed into the part being typed (m_digitsSection) so far.
    QString m_sectionDigits;
    Section m_digitsSection = NoSection;
};

SolarDateEdit *solarDateEdit(const char *objectName, QWidget *parent = nullptr);

} // namespace ui
