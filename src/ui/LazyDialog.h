#pragma once

#include <QDialog>

namespace ui {

// A dialog that can make its controls when it is first shown rather than
// when it is made. The program makes its dialogs at start-up, and making
// their controls (grids, edits, the fonts they lay out with) took most of
// the time to the main window. The constructor sets the frame (name,
// caption, size, font) either way; build() makes the rest, once, before the
// dialog first shows, so nothing the user sees changes.
class LazyDialog : public QDialog
{
    Q_OBJECT

public:
    // Makes the controls unless they are made already.
    void ensureBuilt();
    bool isBuilt() const { return m_built; }

    void setVisible(bool visible) override;

protected:
    using QDialog::QDialog;

    // Makes the controls; runs once.
    virtual void build() = 0;

    // For the end of a constructor: the controls now, or when the dialog is
    // first shown (or asked for with ensureBuilt) when `later`.
    void buildNowOrWhenShown(bool later);

private:
    bool m_built = false;
};

} // namespace ui
