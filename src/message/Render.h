#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace message {

// The text a recipient reads: `text` (a template text of the relay, its
// variables written as %name% tokens, e.g. %stuname%) with each token whose
// name is a field of `fields` replaced by that field's value. A token whose
// field is absent stays as it stands, and so does anything else between two
// "%" signs; values are put in as they are (a "%" in a value is not read
// again). The first field of a name counts.
//
// A token's name is an ASCII letter or "_" followed by letters, digits and
// "_". When `unfilled` is given it receives the names of the tokens that
// stayed, once each, in the order of the text.
//
//   renderTemplate("روز %day% مورخ %date%", {{"day", "شنبه"}})
//       == "روز شنبه مورخ %date%"
QString renderTemplate(const QString &text, const QList<QPair<QString, QString>> &fields,
                       QStringList *unfilled = nullptr);

// The fields of a send request that a template text can use: the template
// variables (stuname ... mony), in the request's order. The account (user,
// pass), the number (toNum) and the pattern code are no variables: their
// tokens stay as they stand.
QList<QPair<QString, QString>> templateFields(const QList<QPair<QString, QString>> &requestFields);

// The text the recipient of a send request reads: the template text filled
// from the request's template variables, renderTemplate(text,
// templateFields(requestFields), unfilled). The local relay fills a template
// on send with this, and the compose dialog's preview shows it, so the two
// agree by construction.
QString renderMessage(const QString &text, const QList<QPair<QString, QString>> &requestFields,
                      QStringList *unfilled = nullptr);

} // namespace message
