// F1 in the main window and in each dialog, reached as the user reaches it:
// the one guide window opens at that window's section, can be read while the
// dialog is up, and no window's layout moves.
#include "app/Startup.h"
#include "app/Tmainfrm.h"
#include "ui/HelpWindow.h"
#include "ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Every widget's place in a window, its own included; windows inside it
// (the guide, once moved under a dialog) are not part of its layout.
QList<QPair<QString, QRect>> layoutOf(QWidget *window)
{
    QList<QPair<QString, QRect>> places{{window->objectName(), window->geometry()}};
    for (QWidget *w : window->findChildren<QWidget *>()) {
        bool inside = true;
        for (QWidget *p = w; p != window; p = p->parentWidget())
            inside = inside && !p->isWindow();
        if (inside)
            places.append(
                {w->objectName() + QLatin1Char('@') + w->metaObject()->className(), w->geometry()});
    }
    return places;
}

// Whether the window last heard it was blocked by a modal dialog.
class BlockedWatch : public QObject
{
public:
    QHash<QString, bool> blocked;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)
            blocked[watched->objectName()] = event->type() == QEvent::WindowBlocked;
        return false;
    }
};

// Runs `step` from inside the modal loop of the dialog named `name`, once
// it is up.
void whenModal(const QString &name, std::function<void(QWidget *)> step)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, step] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != name || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        step(modal);
    });
    timer->start();
}

// Clicks route[0] in `window`, waits for the dialog route[1] to come up
// modally, and so on; runs `there` in the last window, then closes the
// dialogs it went through.
void walk(QWidget *window, QStringList route, const std::function<void(QWidget *)> &there)
{
    if (route.isEmpty()) {
        there(window);
        return;
    }
    const QString button = route.takeFirst();
    const QString dialog = route.takeFirst();
    whenModal(dialog, [route, there](QWidget *modal) {
        walk(modal, route, there);
        modal->close();
    });
    auto *b = window->findChild<QAbstractButton *>(button);
    QVERIFY2(b, qPrintable(button));
    b->click();
}

struct Seen
{
    bool pressed = false;
    ui::HelpWindow *help = nullptr;
    QString title;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QString topHeading; // the anchor of the heading at the top of the page
    bool blocked = true;
    bool layoutKept = false;
};

} // namespace

class GuideTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void f1OpensTheWindowsSection_data();
    void f1OpensTheWindowsSection();
    void oneWindowFollowsTheDialogs();
    void guideOutlivesTheDialogItWasMovedUnder();

private:
    // F1 in `window`, and what the guide window then shows.
    Seen pressF1(QWidget *window);
    ui::HelpKey *helpKey() const
    {
        return qApp->findChild<ui::HelpKey *>(QString(), Qt::FindDirectChildrenOnly);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<Tmainfrm> m_main;
    BlockedWatch m_watch;
};

void GuideTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_tmp = std::make_unique<QTemporaryDir>();
    qputenv("TMPDIR", m_tmp->path().toLocal8Bit());
    ui::MessageBox::startRecording();
    m_main = app::startUp(*qApp, {m_dir->path(), QDate(2025, 5, 6)});
    QVERIFY(m_main);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    qApp->installEventFilter(&m_watch);
}

void GuideTest::cleanup()
{
    qApp->removeEventFilter(&m_watch);
    m_watch.blocked.clear();
    m_main.reset();
    // a dialog that found no template says so; nothing else may be said
    for (const QString &text : ui::MessageBox::takeRecordedTexts())
        QVERIFY2(text.contains(QStringLiteral("دریافت قالب")), qPrintable(text));
    ui::MessageBox::stopRecording();
    qunsetenv("TMPDIR");
}

Seen GuideTest::pressF1(QWidget *window)
{
    Seen seen;
    QTest::qWait(50); // the dialog's own layout settles first
    const auto before = layoutOf(window);
    const QRect mainBefore = m_main->geometry();
    QWidget *focus = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(focus, Qt::Key_F1);
    seen.pressed = true;
    seen.help = helpKey() ? helpKey()->window() : nullptr;
    if (!seen.help || !seen.help->isVisible())
        return seen;
    QTest::qWait(20); // the guide's first showing settles
    seen.title = seen.help->windowTitle();
    seen.direction = seen.help->layoutDirection();
    seen.blocked = m_watch.blocked.value(seen.help->objectName(), false);
    QTextBrowser *browser = seen.help->browser();
    const QTextBlock top =
        browser->cursorForPosition(QPoint(browser->viewport()->width() / 2, 2)).block();
    for (auto it = top.begin(); !it.atEnd(); ++it) {
        if (!it.fragment().charFormat().anchorNames().isEmpty())
            seen.topHeading = it.fragment().charFormat().anchorNames().constFirst();
    }
    seen.layoutKept = layoutOf(window) == before && m_main->geometry() == mainBefore;
    return seen;
}

void GuideTest::f1OpensTheWindowsSection_data()
{
    QTest::addColumn<QStringList>("route"); // button, dialog it opens, ...
    QTest::addColumn<QString>("anchor");

    QTest::newRow("main window") << QStringList() << "start";
    QTest::newRow("account settings") << QStringList{"RzBitBtn2", "SmsSettingsfrm"} << "account";
    QTest::newRow("roster import") << QStringList{"RzBitBtn7", "sanaadfrm"} << "roster";
    QTest::newRow("recipient picker")
        << QStringList{"RzBitBtn3", "miniselectformfrm"} << "recipients";
    QTest::newRow("compose, over the picker")
        << QStringList{"RzBitBtn4", "miniselectformfrm", "Addbtn", "makesmsfrm"} << "compose";
    QTest::newRow("send queue") << QStringList{"RzBitBtn5", "SmsSenderfrm"} << "send";
    QTest::newRow("send history, over the queue")
        << QStringList{"RzBitBtn5", "SmsSenderfrm", "Historybtn", "Historyfrm"} << "history";
    QTest::newRow("sending hours, over the queue")
        << QStringList{"RzBitBtn5", "SmsSenderfrm", "Hoursbtn", "SendingHoursfrm"} << "sendtime";
    QTest::newRow("stop list") << QStringList{"RzBitBtn8", "optoutfrm"} << "optout";
}

void GuideTest::f1OpensTheWindowsSection()
{
    QFETCH(QStringList, route);
    QFETCH(QString, anchor);

    Seen seen;
    walk(m_main.get(), route, [&](QWidget *window) { seen = pressF1(window); });
    QTRY_VERIFY(seen.pressed);
    QVERIFY(seen.help);
    QVERIFY2(seen.title.contains(QStringLiteral("راهنما")), qPrintable(seen.title));
    QCOMPARE(seen.direction, Qt::RightToLeft);
    QCOMPARE(seen.topHeading, anchor);
    QVERIFY2(!seen.blocked, "the guide cannot be used while the dialog is up");
    QVERIFY(seen.layoutKept);
}

// F1 again, elsewhere: the same window, moved to the new section; a dialog
// closing leaves it open and usable from the main window.
void GuideTest::oneWindowFollowsTheDialogs()
{
    Seen first, inDialog;
    first = pressF1(m_main.get());
    QCOMPARE(first.topHeading, "start");
    walk(m_main.get(), {"RzBitBtn5", "SmsSenderfrm"},
         [&](QWidget *window) { inDialog = pressF1(window); });
    QTRY_VERIFY(inDialog.pressed);
    QCOMPARE(inDialog.help, first.help);
    QCOMPARE(inDialog.topHeading, "send");
    QVERIFY(!inDialog.blocked);

    QVERIFY(first.help->isVisible()); // the dialog is closed, the guide stays
    const Seen again = pressF1(m_main.get());
    QCOMPARE(again.help, first.help);
    QCOMPARE(again.topHeading, "start");
    QVERIFY(!again.blocked);
    int guides = 0;
    for (QWidget *w : QApplication::allWidgets())
        guides += qobject_cast<ui::HelpWindow *>(w) != nullptr;
    QCOMPARE(guides, 1);
}

// F1 in a short-lived dialog over the send dialog (a message box, say): the
// guide is moved under it, and when it closes and is destroyed the guide
// stays open and usable, under the send dialog, then under the main window.
void GuideTest::guideOutlivesTheDialogItWasMovedUnder()
{
    QPointer<ui::HelpWindow> help;
    bool shownOverTheQueue = false, usableOverTheQueue = false;
    walk(m_main.get(), {"RzBitBtn5", "SmsSenderfrm"}, [&](QWidget *sender) {
        {
            QDialog box(sender);
            box.setObjectName("box");
            whenModal("box", [&](QWidget *modal) {
                help = pressF1(modal).help;
                modal->close();
            });
            box.exec();
        }
        QTest::qWait(20);
        shownOverTheQueue = help && help->isVisible();
        usableOverTheQueue = !m_watch.blocked.value("helpfrm", false);
    });
    QVERIFY(shownOverTheQueue);
    QVERIFY(usableOverTheQueue);
    QTest::qWait(20);
    QVERIFY(help && help->isVisible());
    QVERIFY(!m_watch.blocked.value("helpfrm", false));
}

QTEST_MAIN(GuideTest)
#include "tst_guide.moc"
