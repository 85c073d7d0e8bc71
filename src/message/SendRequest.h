#pragma once

#include "account/Account.h"
#include "message/Variables.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace message {

// A form field of a send request: name and value, before encoding.
using Field = QPair<QString, QString>;

// The recipient as the user knows the row: "name (number)", or the one of
// the two that is there.
QString recipientText(const QueuedMessage &row);

// The fields of the send request for `row`, in the relay protocol's order:
// user, pass, toNum, pattern_code, then every template variable (in flag
// order, under its token) that does not hold the not-used marker. toNum is
// the mobile number in its one form "09" and nine digits
// (canonicalMobile), however the queue holds it; a number that is no mobile
// number is not requested by the send run, and stays as stored here. The
// other values are the stored texts, not trimmed; NULL and empty are both
// empty.
QList<Field> requestFields(const account::Account &account, const QueuedMessage &row);

// The template variables of the send request for `row` as they are sent (the
// request's fields after pattern_code), form-encoded: what tells two messages
// of one template to one number apart.
QString variableFields(const QueuedMessage &row);

// `fields` as an application/x-www-form-urlencoded body over UTF-8: pairs
// "name=value" joined by "&", names as they stand, values percent-encoded.
QString encodeForm(const QList<Field> &fields);

// The body of the send request for `row`: encodeForm(requestFields(...)).
QString requestBody(const account::Account &account, const QueuedMessage &row);

} // namespace message
