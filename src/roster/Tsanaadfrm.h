#pragma once

#include "roster/Roster.h"
#include "ui/FileDialog.h"
#include "ui/LazyDialog.h"
#include <QStringList>

#include <functional>

class QLineEdit;
class QPushButton;
namespace ui {
class AppContext;
}

// The roster import dialog: writes the roster workbook of the current kind
// (students or teachers, from the main window's formselect) and imports a
// filled one into the table of that kind. The roster code formats and reads
// numbers with "." before the fraction whatever the locale, so the dialog
// changes no program-wide number setting.
class Tsanaadfrm : public ui::LazyDialog
{
    Q_OBJECT

public:
    static const QString kCaption;
    static const QString kSuccess;
    // The line after kSuccess: rows read, added, updated, left out as empty.
    static const QString kCounts;
    // The warning for a workbook without a code in the code column.
    static const QString kNoCode;
    // The warnings for the other roster's workbook.
    static const QString kTeachersWorkbook;
    static const QString kStudentsWorkbook;
    static const QString kFilter;
    static const QStringList kHelpLines;

    // Opens a file with the program the system associates with it, without
    // waiting; returns whether it started.
    using FileOpener = std::function<bool(const QString &path)>;

    explicit Tsanaadfrm(ui::AppContext &context, QWidget *parent = nullptr);

    // Tests put their own chooser and opener here.
    void setFileChooser(ui::FileChooser chooser) { m_chooser = std::move(chooser); }
    void setFileOpener(FileOpener opener) { m_opener = std::move(opener); }

    // The column map of the last import.
    const QStringList &map() const { return m_map; }
    // The folder of the database (beside the program, or the user's data
    // folder when the program's folder cannot be written), where the roster
    // workbooks are written.
    QString programFolder() const;

public slots:
    // makexlsbtn: writes the roster workbook of the current kind, with the
    // rows the table holds now, beside the database and opens it.
    void makeWorkbook();
    // Button3: asks for the filled workbook and puts its path in pathtxt.
    void chooseWorkbook();
    // Button4: imports the workbook named in pathtxt into the table of the
    // current kind and says so. The workbook is read off the window's thread
    // behind the busy indicator, the button disabled until it has been
    // applied.
    void importWorkbook();

protected:
    void build() override;

private:
    // A workbook as read off the window's thread.
    struct ReadRows
    {
        QList<roster::StagedRow> rows;
        int emptyRows = 0;
    };
    // Checks the rows read from `path` and applies them, saying what was done.
    void applyWorkbook(const QString &path, store::RosterKind kind, const ReadRows &read);

    ui::AppContext &m_context;
    QStringList m_map;
    QLineEdit *m_pathtxt = nullptr;
    ui::FileChooser m_chooser; // the open dialog
    FileOpener m_opener;
};
