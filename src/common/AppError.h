#pragma once

#include <QString>
#include <stdexcept>

// The one exception type of the program's logic. Its text is what the user
// reads in the error box: database failures carry the database's message,
// HTTP failures the client's.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }

    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};
