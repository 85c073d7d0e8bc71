#include "app/Startup.h"

#include "app/FocusLayouts.h"
#include "app/RegionalSettings.h"
#include "app/Tmainfrm.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/MessageBox.h"
#include "ui/ProgramStyle.h"
#include "ui/QtTranslations.h"

#include <QApplication>

namespace app {

namespace {
constexpr int kHintMsec = 50000;
}

FocusLayouts *focusLayouts(QApplication &app)
{
    return app.findChild<FocusLayouts *>(QString(), Qt::FindDirectChildrenOnly);
}

std::unique_ptr<Tmainfrm> startUp(QApplication &app, const StartupOptions &options)
{
    // 1. Keyboard layouts follow the reading direction of the focused control.
    if (!focusLayouts(app))
        app.installEventFilter(new FocusLayouts(&app));

    // 2. The framework: right to left, Persian-capable fonts, long hints.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    ui::installQtTranslations(app); // Qt's own texts (buttons, dialogs, menus) in Persian
    if (!qobject_cast<ui::ProgramStyle *>(QApplication::style()))
        QApplication::setStyle(new ui::ProgramStyle);
    ui::installFontSubstitutes();
    QApplication::setFont(ui::tahoma(8));
    if (!app.findChild<HintDuration *>(QString(), Qt::FindDirectChildrenOnly))
        app.installEventFilter(new HintDuration(kHintMsec, &app));
    ui::MessageBox::setTitle(Tmainfrm::kCaption);

    // 3. Persian regional settings; without the answer file the program ends.
    if (!ui::guarded(nullptr, [] { regional::apply(); }))
        return nullptr;

    // 4. The windows, each once: the main window first, since every dialog
    // runs its queries on its connection.
    auto mainfrm = std::make_unique<Tmainfrm>(options.databaseFolder, options.today);
    ui::guarded(mainfrm.get(), [&] { mainfrm->createDialogs(); });
    return mainfrm;
}

} // namespace app
