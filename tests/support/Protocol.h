#pragma once

#include <QStringList>

namespace testsupport {

// The relay protocol's variable fields, in the order a send request carries
// them, written out by the tests themselves: the program's own table of the
// variables is what they check.
inline const QStringList kProtocolVariables{"stuname", "school",  "day",   "date",
                                            "time",    "jalase",  "dars",  "marasem",
                                            "mahal",   "ellat",   "mony"};

} // namespace testsupport
