#pragma once

#include <QString>
#include <QStringList>

namespace store {

// The schema script run once at every start, right after the connection opens.
// Five CREATE TABLE IF NOT EXISTS statements: a table that exists already is
// left as it is, whatever its columns.
const QString &schemaScript();

// Splits a script into its statements at ";" (the script holds no literals),
// dropping the "--" comment lines and empty pieces.
QStringList splitScript(const QString &script);

} // namespace store
