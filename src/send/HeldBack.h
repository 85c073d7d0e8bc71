#pragma once

#include "message/Variables.h"

#include <QString>

#include <optional>

namespace sending {

// A marked queue row that a send run does not request although it has a
// number: it stays queued, unmarked, and its history record says why.
struct HeldBack
{
    QString outcome; // sendlog's outcome for its record (kNotMobile)
    QString reason;  // what the office reads: the row's tooltip, the history's outcome
};

// «شماره همراه نیست»: the reason of a row whose number is no mobile number.
extern const QString kNotMobileReason;

// The step a send run takes for every marked row before it requests it:
// why the row is held back, or nothing when it is requested. A number that
// is no mobile number (message::canonicalMobile: a landline, a number cut
// short, two numbers in one) is held back: the relay could only pass it to
// a provider that cannot deliver it. A row without any number is not held
// back here: it leaves the queue without a request, as it always has.
std::optional<HeldBack> heldBack(const message::QueuedMessage &row);

} // namespace sending
