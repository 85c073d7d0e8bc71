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
    // The line after kSuccess: rows read, added, updated, left out as empty
    // and for having no code; and the line naming the first rows without a
    // code.
    static const QString kCounts;
    static const QString kWithoutCode;
    // The warning for a workbook without a code in the code column.
    static const QString kNoCode;
    // The warnings for the other roster's workbook.
    static const QString kTeachersWorkbook;
    static const QString kStudentsWorkbook;
    static const QString kFilter;
    // The save dialog of «ایجاد اکسل», and what is said when no program
    // opens the workbook written.
    static const QString kSaveFilter;
    static const QString kNotOpened;
    static const QStringList kHelpLines;

    // Opens a file with the program the system associates with it, without
    // waiting; returns whether it started.
    using FileOpener = std::function<bool(const QString &path)>;

    explicit Tsanaadfrm(ui::AppContext &context, QWidget *parent = nullptr);

    // Tests put their own choosers and opener here.
    void setFileChooser(ui::FileChooser chooser) { m_chooser = std::move(chooser); }
    void setSaveChooser(ui::FileChooser chooser) { m_saveChooser = std::move(chooser); }
    void setFileOpener(FileOpener opener) { m_opener = std::move(opener); }

    // The column map of the last import.
    const QStringList &map() const { return m_map; }
public slots:
    // makexlsbtn: asks where to save the roster workbook of the current kind
    // (the folder of the last file chosen, at first the user's Documents),
    // writes it with the rows the table holds now and opens it; when no
    // program opens it, says where it is.
    void makeWorkbook();
    // Button3: asks for the filled workbook (in the same folder) and puts
    // its path in pathtxt.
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
        QList<int> sheetRows; // each row's number in the sheet
    };
    // Checks the rows read from `path` (roster::checkRows) and applies them,
    // saying what was done.
    void applyWorkbook(const QString &path, store::RosterKind kind, ReadRows read);

    ui::AppContext &m_context;
    QStringList m_map;
    QLineEdit *m_pathtxt = nullptr;
    ui::FileChooser m_chooser;     // the open dialog
    ui::FileChooser m_saveChooser; // the save dialog of «ایجاد اکسل»
    FileOpener m_opener;
};
