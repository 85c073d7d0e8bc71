#pragma once

#include <QProxyStyle>

namespace ui {

// The program's style: the platform's own, with one repair. In a program laid
// out right to left, a push button with a picture draws its text against the
// left edge and the picture in the middle (the style mirrors the text's
// place twice). Here the picture and the text sit together in the middle,
// the picture on the right of the text, as the buttons of a Persian program
// read. Everything else is the base style's.
class ProgramStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit ProgramStyle(QStyle *base = nullptr);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};

} // namespace ui
