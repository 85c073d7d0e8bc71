#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace app {

// Whenever a control takes the focus, makes the matching keyboard layout
// active: Persian for a control that reads right to left, US English
// otherwise. Where the system cannot switch layouts this does nothing.
class FocusLayouts : public QObject
{
    Q_OBJECT

public:
    using Activator = std::function<bool(const char *klid)>;

    explicit FocusLayouts(QObject *parent = nullptr);

    // The layout identifier for a control.
    static const char *layoutFor(const QWidget *widget);

    // Tests record the requests instead of switching.
    void setActivator(Activator activator) { m_activate = std::move(activator); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Activator m_activate;
};

// Keeps every hint on screen for `msec` before it hides.
class HintDuration : public QObject
{
    Q_OBJECT

public:
    explicit HintDuration(int msec, QObject *parent = nullptr) : QObject(parent), m_msec(msec) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_msec;
};

} // namespace app
