#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace sending {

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

} // namespace sending
