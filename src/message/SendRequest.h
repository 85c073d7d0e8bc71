#pragma once

#include "account/Account.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace message {

// One queued message: a row of smstmp as the send loop reads it. A NULL
// column reads as a null QString; rowid identifies the row for its removal.
struct QueuedMessage
{
    qint64 rowid = -1;
    QString sel;
    QString studentcode;
    QString FatherName;
    QString tarikh;
    QString SmsRecivier;
    QString paterncode;
    // The template's text as the compose dialog listed it (not sent).
    QString paternmatn;
    // The template variables, each sent under its own column name.
    QString stuname;
    QString school;
    QString day;
    QString date;
    QString time;
    QString jalase;
    QString dars;
    QString marasem;
    QString mahal;
    QString ellat;
    QString mony;
};

// A form field of a send request: name and value, before encoding.
using Field = QPair<QString, QString>;

// The template variables in the order the send request carries them (also
// the names of their %name% tokens in a template text).
extern const QStringList kTemplateVariables;

// The not-used marker that generation writes into a variable the template
// does not use.
extern const QString kNotUsed;

// `value` without the blanks and control characters at its two ends.
QString trimBlanks(const QString &value);

// Whether a variable holds the not-used marker: "-1" once the blanks and
// control characters at its ends are gone ("-10" and "" do not).
bool isNotUsed(const QString &value);

// The recipient as the user knows the row: "name (number)", or the one of
// the two that is there.
QString recipientText(const QueuedMessage &row);

// The fields of the send request for `row`, in the relay protocol's order:
// user, pass, toNum, pattern_code, then every template variable that does not
// hold the not-used marker. Values are the stored texts, not trimmed; NULL
// and empty are both empty.
QList<Field> requestFields(const account::Account &account, const QueuedMessage &row);

// `fields` as an application/x-www-form-urlencoded body over UTF-8: pairs
// "name=value" joined by "&", names as they stand, values percent-encoded.
QString encodeForm(const QList<Field> &fields);

// The body of the send request for `row`: encodeForm(requestFields(...)).
QString requestBody(const account::Account &account, const QueuedMessage &row);

} // namespace message
