// The dialogs made at start-up make their controls when first shown: what
// the user sees is the same as for a dialog made whole at once.
#include "app/TSmsSettingsfrm.h"
#include "app/Tmainfrm.h"
#include "compose/Tmakesmsfrm.h"
#include "compose/Tminiselectformfrm.h"
#include "roster/Tsanaadfrm.h"
#include "send/TSmsSenderfrm.h"
#include "ui/AppContext.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using ui::MessageBox;

namespace {

// The dialog as it is drawn at its first showing, and the messages shown
// on the way.
struct FirstShowing
{
    QImage image;
    // The texts recorded while the dialog was made and shown.
    QStringList messages;
    QSize size;
    QPoint position;
};

// Makes one Dialog with lazy building switched to `later`, shows it and waits until it is active.
// It then records its grab, messages, size and position, and closes it. On any failure it returns
// a FirstShowing with a null image.
template <typename Dialog> FirstShowing firstShowing(ui::AppContext &context, bool later)
{
    context.setBuildDialogsWhenShown(later);
    Dialog dialog(context);
    // Switched back right after construction, so only this one dialog is made lazily.
    context.setBuildDialogsWhenShown(false);
    FirstShowing seen;
    if (later && (dialog.isBuilt() || dialog.template findChild<QWidget *>()))
        return seen; // made at once: the test fails on the empty image
    dialog.show();
    // A window that never becomes active also leaves the image null.
    if (!QTest::qWaitForWindowActive(&dialog))
        return seen;
    seen.image = dialog.grab().toImage();
    seen.messages = MessageBox::takeRecordedTexts();
    seen.size = dialog.size();
    seen.position = dialog.pos();
    dialog.close();
    return seen;
}

} // namespace

class LazyDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void looksTheSame_data();
    void looksTheSame();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ui::AppContext> m_context;
};

void LazyDialogsTest::initTestCase()
{
    // Set before either showing, so both are laid out right to left alike.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QApplication::setCursorFlashTime(0); // a caret that does not blink between grabs
    MessageBox::startRecording();
    // A fixed date, so both showings see the same day.
    m_context = std::make_unique<ui::AppContext>(QDate(2025, 5, 6));
    m_context->database().open(m_dir.path());
}

void LazyDialogsTest::cleanupTestCase()
{
    m_context.reset();
    MessageBox::stopRecording();
}

void LazyDialogsTest::looksTheSame_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("task");
    // The roster row uses task 1 and every other row task 3.
    for (const char *name : {"settings", "compose", "send", "roster", "picker"})
        QTest::newRow(name) << QString::fromLatin1(name) << (QByteArray(name) == "roster" ? 1 : 3);
}

void LazyDialogsTest::looksTheSame()
{
    QFETCH(QString, dialog);
    QFETCH(int, task);
    // The task is set once, before both showings, so both start from the same context.
    m_context->setTask(ui::Task(task), Tmainfrm::rosterOf(ui::Task(task)));
    const auto showing = [&](bool later) {
        if (dialog == "settings")
            return firstShowing<TSmsSettingsfrm>(*m_context, later);
        if (dialog == "compose")
            return firstShowing<Tmakesmsfrm>(*m_context, later);
        if (dialog == "send")
            return firstShowing<TSmsSenderfrm>(*m_context, later);
        if (dialog == "roster")
            return firstShowing<Tsanaadfrm>(*m_context, later);
        return firstShowing<Tminiselectformfrm>(*m_context, later);
    };
    // The dialog is made whole first, then lazily, on the same context and database.
    const FirstShowing atOnce = showing(false);
    const FirstShowing later = showing(true);
    QVERIFY(!atOnce.image.isNull());
    QVERIFY2(!later.image.isNull(), "the controls were made before the first showing");
    QCOMPARE(later.size, atOnce.size);
    QCOMPARE(later.position, atOnce.position);
    QCOMPARE(later.messages, atOnce.messages);
    // Equal sizes alone are not enough; every pixel of the two first showings must match.
    QVERIFY(later.image == atOnce.image);
}

QTEST_MAIN(LazyDialogsTest)
#include "tst_lazydialogs.moc"
