/*
 * Decides, for one queued row before a send run requests it, whether it is held back as not a
 * mobile number.
 */
#include "send/HeldBack.h"

#include "common/Trim.h"
#include "message/MobileNumber.h"
#include "send/SendLog.h"

namespace sending {

const QString kNotMobileReason = QStringLiteral("شماره همراه نیست");

std::optional<HeldBack> heldBack(const message::QueuedMessage &row)
{
    // A blank number gives nothing here, so the row is left to the send run's own handling.
    if (common::trimBlanksAndControls(row.number).isEmpty())
        return std::nullopt;
    if (!message::isMobileNumber(row.number))
        return HeldBack{kNotMobile, kNotMobileReason};
    return std::nullopt;
}

} // namespace sending
