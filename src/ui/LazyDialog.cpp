/*
 * Runs build() once, on first show or on request; the flag is set before build(), so re-entry
 * returns at once.
 */
#include "ui/LazyDialog.h"

namespace ui {

void LazyDialog::ensureBuilt()
{
    if (m_built)
        return;
    m_built = true;
    build();
}

void LazyDialog::setVisible(bool visible)
{
    if (visible)
        ensureBuilt();
    QDialog::setVisible(visible);
}

void LazyDialog::buildNowOrWhenShown(bool later)
{
    if (!later)
        ensureBuilt();
}

} // namespace ui
