#pragma once

#include <QStringView>

namespace message {

// Whether a recipient's number, as stored, is a mobile number: "09" and nine
// digits, "9" and nine digits, or "98" or "0098" followed by "9" and nine
// digits (digits 0 to 9 only, nothing else in the text). Anything else (empty,
// a landline, too short or too long, two numbers in one) is not.
bool isMobileNumber(QStringView number);

} // namespace message
