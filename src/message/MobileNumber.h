#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace message {

// Which Iranian mobile number `text` is, in its one form "09" and nine
// digits, for comparing numbers: the same number written in any of the ways
// the roster's import and the grids take it gives the same text.
//   - digits of any script: Persian ۰ to ۹ and Arabic-Indic ٠ to ٩ are the
//     digits 0 to 9;
//   - blanks of any kind, the direction and joining marks a copy from a
//     right-to-left text brings, dashes, brackets and full stops between
//     them are left out;
//   - the number itself is "9" and nine digits, written alone, after "0",
//     after the country code "98" or "0098", or after "+98".
// Nothing for any other text: empty, a landline, too few or too many
// digits, two numbers in one, a letter.
//
//   canonicalMobile(u"+98 912-123 4567") == u"09121234567"
//   canonicalMobile(u"۹۱۲۱۲۳۴۵۶۷")        == u"09121234567"
//   canonicalMobile(u"02188776655")       == std::nullopt
std::optional<QString> canonicalMobile(QStringView text);

// Whether a recipient's number, as stored, is a mobile number: one that
// canonicalMobile knows, however it is written. Such a number is sent in
// its canonical form; any other (a landline, a number cut short) is not
// sent at all.
bool isMobileNumber(QStringView number);

} // namespace message
