#pragma once

#include "common/AppError.h"
#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

class QWidget;

namespace ui {

// The generic error handler every UI entry point runs its body through: a
// failure ends the handler, its text is shown in the standard error box, and
// what the handler did before the failure stays done. Returns whether the
// body ran to its end. No exception crosses into Qt.
template <typename Body>
bool guarded(QWidget *parent, Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const AppError &e) {
        MessageBox::error(parent, e.message());
    } catch (const std::exception &e) {
        MessageBox::error(parent, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        MessageBox::error(parent, QCoreApplication::translate("ui", "Unknown error"));
    }
    return false;
}

} // namespace ui
