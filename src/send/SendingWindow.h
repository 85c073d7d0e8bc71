#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// The hours of the day messages may go, and the other choices the office
// makes about when messages go, kept in the database (officesetting) and
// set in the program.
namespace sending {

// The hours messages may go, Tehran time, the same every day: from `opens`
// (included) to `closes` (not included), in minutes from midnight; `closes`
// may be 24 * 60 (midnight at the end of the day). 00:00 to 24:00 is the
// whole day.
struct SendingWindow
{
    static constexpr int kDay = 24 * 60;
    int opens = 7 * 60;   // 07:00
    int closes = 21 * 60; // 21:00

    bool operator==(const SendingWindow &) const = default;

    // Whether the window is open at `moment`.
    bool contains(const QDateTime &moment) const;
    // `moment` when the window is open then, else the window's next
    // opening (today's or tomorrow's, Tehran time).
    QDateTime nextOpening(const QDateTime &moment) const;
    // The end of the window on the Tehran day of `moment`.
    QDateTime closingOn(const QDateTime &moment) const;

    // "07:00" for the opening, "21:00" (or "24:00") for the closing.
    QString opensText() const;
    QString closesText() const;
    // A minute of the day as "HH:mm" with Persian digits.
    static QString minuteText(int minute);
};

// Why a window cannot be kept (empty when it can): it must open before it
// closes, within one day.
QString windowProblem(const SendingWindow &window);

// The window the office set (the default when none was set).
SendingWindow readSendingWindow(const QSqlDatabase &db);
// Keeps it; throws AppError with windowProblem or the database's message.
void saveSendingWindow(const QSqlDatabase &db, const SendingWindow &window);

// Whether the office chose to send due messages while the program is closed.
bool autoSendChosen(const QSqlDatabase &db);
void setAutoSendChosen(const QSqlDatabase &db, bool chosen);

// A value of officesetting by name, or nothing when it was never set; and
// setting one. Throw AppError with the database's message.
std::optional<QString> officeSetting(const QSqlDatabase &db, const QString &name);
void setOfficeSetting(const QSqlDatabase &db, const QString &name, const QString &value);

} // namespace sending
