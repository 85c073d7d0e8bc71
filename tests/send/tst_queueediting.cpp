// Editing a queued message in the send dialog's grid: which cells can be
// edited, and a number typed and not yet written going out as typed.
#include "QueueFixture.h"

#include "send/TSmsSenderfrm.h"
#include "support/Controls.h"
#include "support/Rows.h"
#include "support/SendDialog.h"
#include "ui/MessageBox.h"
#include "ui/grid/DataGrid.h"

#include "RelayDevServer.h"

#include <QtTest>

using ui::MessageBox;

// Each test gets its own send dialog over a queue of one row, whose number is the short "0912". It
// gets the relay the dialog posts to, and the dialog itself, which is shown before the test body
// runs.
class QueueEditingTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void numberAndVariablesAreEditable();
    void numberInEditingIsSentAsTyped();
    void numberThatCannotBeStoredSendsNothing();

private:
    // Reads the connection the dialog fixture owns, so direct inserts and checks see the same
    // tables the dialog lists.
    QSqlDatabase db() const { return m_send->db(); }
    grid::GridModel *model()
    {
        // Finds the grid by its object name "dbtable" on every call, so a test always gets the
        // model the dialog currently holds.
        return testsupport::child<grid::DataGrid>(m_dialog, "dbtable")->model();
    }

    std::unique_ptr<testsupport::SendDialog> m_send;
    relaydev::Server *m_relay = nullptr;
    TSmsSenderfrm *m_dialog = nullptr;
};

void QueueEditingTest::init()
{
    m_send = std::make_unique<testsupport::SendDialog>(QStringLiteral("pw"));
    m_relay = m_send->relay();
    m_dialog = m_send->dialog();
    // The row goes in before show(), so the dialog's first listing already holds it. Only
    // SmsRecivier is overridden; every other column keeps queueRow's value for code 1.
    sendtest::insertRow(db(), sendtest::queueRow(1, {{"SmsRecivier", "0912"}}));
    m_dialog->show();
}

void QueueEditingTest::cleanup()
{
    // This runs before the dialog is torn down, so a box no test took fails the test that raised
    // it.
    testsupport::expectNoMessageLeft();
    m_send.reset();
}

void QueueEditingTest::numberAndVariablesAreEditable()
{
    grid::GridModel *m = model();
    // An editable cell is one whose row-0 flags carry Qt::ItemIsEditable; the field name is passed
    // to QVERIFY2 so a failure names the column.
    const auto editable = [m](const char *field) {
        return bool(m->flags(m->index(0, m->columnOfField(field))) & Qt::ItemIsEditable);
    };
    for (const char *field : {"SmsRecivier", "stuname", "school", "day", "date", "mony"})
        QVERIFY2(editable(field), field);
    for (const char *field : {"fathername", "studentcode", "tarikh", "paterncode"})
        QVERIFY2(!editable(field), field);
    // A read-only column says so in its tooltip, which ends with kReadOnlyColumn.
    QVERIFY(m->index(0, m->columnOfField("fathername"))
                .data(Qt::ToolTipRole)
                .toString()
                .endsWith(grid::GridModel::kReadOnlyColumn));
    // The short number is red, as before any edit.
    QVERIFY(m->index(0, m->columnOfField("SmsRecivier")).data(Qt::BackgroundRole).isValid());
}

void QueueEditingTest::numberInEditingIsSentAsTyped()
{
    grid::GridModel *m = model();
    // The typed value uses Persian digits. The relay must get the ASCII form "09123456789", so the
    // send converts the digits. isEditing() staying true shows the edit was never written to
    // smstmp before the send.
    QVERIFY(m->setData(m->index(0, m->columnOfField("SmsRecivier")), QStringLiteral("۰۹۱۲۳۴۵۶۷۸۹"),
                       Qt::EditRole));
    QVERIFY(m->isEditing());
    testsupport::click(m_dialog, "Addbtn");
    QCOMPARE(m_relay->requests().size(), 1);
    const relaydev::Request r = m_relay->requests().first();
    QVERIFY(r.fields.contains({"toNum", "09123456789"}));
    // The sent row has left the queue, and exactly one box reports the run.
    QCOMPARE(testsupport::count(db(), "smstmp"), 0);
    // The run's report.
    const QList<MessageBox::Shown> shown = MessageBox::takeRecorded();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::Information);
}

void QueueEditingTest::numberThatCannotBeStoredSendsNothing()
{
    // Any UPDATE of SmsRecivier now aborts with "numbers are locked". Storing the typed number
    // fails before anything is posted.
    store::exec(db(), "CREATE TRIGGER no_numbers BEFORE UPDATE OF SmsRecivier ON smstmp "
                      "BEGIN SELECT RAISE(ABORT, 'numbers are locked'); END");
    grid::GridModel *m = model();
    QVERIFY(m->setData(m->index(0, m->columnOfField("SmsRecivier")), "09123456789", Qt::EditRole));
    testsupport::click(m_dialog, "Addbtn");
    const QStringList shown = MessageBox::takeRecordedTexts();
    QCOMPARE(shown.size(), 1);
    // The database's own error text reaches the single box the user sees.
    QVERIFY2(shown[0].contains("numbers are locked"), qPrintable(shown[0]));
    QVERIFY(m_relay->requests().isEmpty());
    // The edit stays pending in the grid, while the table keeps the old "0912".
    QVERIFY(m->isEditing());
    QCOMPARE(sendtest::column(db(), "SmsRecivier"), QVariantList{"0912"});
}

QTEST_MAIN(QueueEditingTest)
#include "tst_queueediting.moc"
