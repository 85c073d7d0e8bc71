#include "app/Startup.h"

#include "app/FocusLayouts.h"
#include "app/RegionalSettings.h"
#include "app/Tmainfrm.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/HelpWindow.h"
#include "ui/MessageBox.h"
#include "ui/ProgramStyle.h"
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QIcon>

namespace app {

namespace {
constexpr int kHintMsec = 50000;

// F1: the section of the guide (docs/guide-fa.md, the anchor in its
// heading) that each window opens it at. A window not named here opens the
// section of the window it belongs to (a message box, a dialog one of these
// makes).
QHash<QString, QString> guideSections()
{
    return {
        {QStringLiteral("mainfrm"), QStringLiteral("start")},
        {QStringLiteral("SmsSettingsfrm"), QStringLiteral("account")},
        {QStringLiteral("sanaadfrm"), QStringLiteral("roster")},
        {QStringLiteral("miniselectformfrm"), QStringLiteral("recipients")},
        {QStringLiteral("makesmsfrm"), QStringLiteral("compose")},
        {QStringLiteral("MissingNumbersDialog"), QStringLiteral("preview")},
        {QStringLiteral("SmsSenderfrm"), QStringLiteral("send")},
        {QStringLiteral("Historyfrm"), QStringLiteral("history")},
        {QStringLiteral("SendLaterfrm"), QStringLiteral("sendtime")},
        {QStringLiteral("SendingHoursfrm"), QStringLiteral("sendtime")},
        {QStringLiteral("optoutfrm"), QStringLiteral("optout")},
    };
}

// The program's drawing, or its PNG renderings where they were made at build
// time (CMakeLists.txt, varzil_pictures).
QIcon programIcon()
{
#ifdef VARZIL_PNG_PICTURES
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icon/varzilsms-%1.png").arg(size), QSize(size, size));
    return icon;
#else
    return QIcon(QStringLiteral(":/icon/varzilsms.svg"));
#endif
}
} // namespace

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
    if (!app.findChild<ui::HelpKey *>(QString(), Qt::FindDirectChildrenOnly))
        app.installEventFilter(new ui::HelpKey(
            guideSections(), ui::guideFolders(QApplication::applicationDirPath()), &app));
    QApplication::setWindowIcon(programIcon());
    ui::MessageBox::setTitle(Tmainfrm::kCaption);

    // 3. Persian regional settings (Windows); without the answer file the
    // program ends.
    if (!ui::guarded(nullptr, [] { regional::apply(); }))
        return nullptr;

    // 4. The windows, each once: the main window first, since every dialog
    // runs its queries on its connection.
    auto mainfrm = std::make_unique<Tmainfrm>(options.databaseFolder, options.today);
    ui::guarded(mainfrm.get(), [&] { mainfrm->createDialogs(); });
    return mainfrm;
}

} // namespace app
