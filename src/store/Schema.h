#pragma once

#include <QString>
#include <QStringList>

namespace store {

// The schema script run once at every start, right after the connection opens.
// Six CREATE TABLE IF NOT EXISTS statements (students, teachers, SmsPatern,
// unit, smstmp, and the send history sendlog) and the index of sendlog's
// time column: a table or index that exists already is left as it is,
// whatever its columns, and a database made before the history gains it.
const QString &schemaScript();

// Splits a script into its statements at ";" (the script holds no literals),
// dropping the "--" comment lines and empty pieces.
QStringList splitScript(const QString &script);

} // namespace store
