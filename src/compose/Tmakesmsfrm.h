#pragma once

#include "compose/Generation.h"
#include "compose/Preview.h"
#include "compose/Templates.h"
#include "ui/LazyDialog.h"
#include "ui/grid/DataSet.h"

#include <QStringList>

#include <array>

class QDateEdit;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
namespace ui {
class AppContext;
class SolarDateEdit;
}
namespace grid {
class DataGrid;
}

// The compose dialog: lists the templates of the current audience, shows the
// chosen one's text and only the variable boxes its flags ask for, and queues
// one message a marked recipient. From here the template list is fetched
// again and the send dialog opened. The dialog lives for the whole run: every
// showing sets the date to today and reloads the list, on the template chosen
// last when the list still has it; the other boxes keep what was typed.
//
// The preview panel under the list shows, as the user types or moves to
// another template, what the first marked recipient will read (the template
// filled as the relay fills it), its length and parts beside the messages
// and parts of all marked recipients together (that line in red when a
// message takes more than two parts), and how many of them have no mobile
// number, with a list where they can be unmarked.
class Tmakesmsfrm : public ui::LazyDialog
{
    Q_OBJECT

public:
    static const QString kCaption;
    // Shown when the template list cannot be shown (none of this audience,
    // a first template without its eleven flags, a failing query).
    static const QString kFetchTemplates;
    // Shown after the messages are queued, with a line of what waits now.
    static const QString kQueued;
    static const QString kWaiting;
    // Asked before queuing a message that waits for a recipient already.
    static const QString kDuplicates;
    static const QStringList kDuplicateAnswers; // only new ones, all, cancel
    static const QString kNothingNew;
    // Asked before queuing messages of more than two parts (%1: the parts of
    // the longest, %2: the marked recipients, %3: the parts of all); its
    // answers: generate (the default), cancel.
    static const QString kManyParts;
    // The tooltip of the preview's red line of parts.
    static const QString kManyPartsTip;
    static const QStringList kManyPartsAnswers;
    // Said when the date typed is no day of the Solar calendar (after the
    // refusal itself, «... تاریخ معتبری نیست»); and when that stops a
    // generation.
    static const QString kDateRefused;
    static const QString kNothingQueued;
    // Asked before queuing with a date more than kLongAgoDays before today;
    // its answers: queue, cancel (the default).
    static constexpr int kLongAgoDays = 30;
    static const QString kLongAgo;
    static const QStringList kLongAgoAnswers;
    // The line of that message for the marked recipients on the stop list
    // (%1), who got no message.
    static const QString kOptedOut;
    // Captions of the template list's columns and the columns hidden.
    static const QStringList kTitles;
    static const QStringList kHidden;

    explicit Tmakesmsfrm(ui::AppContext &context, QWidget *parent = nullptr);
    ~Tmakesmsfrm() override;

    // The flags of the template in the grid's current row (`panelcode` split
    // at "_").
    const QStringList &pstringlist() const { return m_pstringlist; }

    // Loads the template list of the current audience into the grid and
    // refreshes the boxes; on any failure says to fetch the templates and
    // leaves the grid hidden.
    void loadTemplateList();
    // Takes the flags and text of the current template and shows its boxes.
    // Throws AppError when the flags are fewer than eleven.
    void showCurrentTemplate();

    // The marked recipients as the preview counts them (read when the
    // dialog shows and when marks are taken in the missing-numbers list).
    const compose::MessagePreview &preview() const { return m_preview; }

public slots:
    void generate();       // smsbtn: queue the messages
    void showSendDialog(); // sendsmsbtn
    void fetchTemplates(); // RzBitBtn2: download the list again and reload (disabled meanwhile)
    // Recomputes the preview panel from the boxes, the current template
    // and the recipients read last.
    void updatePreview();
    // nomobilebtn: lists the marked recipients without a mobile number,
    // where they can be unmarked; the preview follows.
    void showMissingNumbers();

protected:
    void showEvent(QShowEvent *event) override;
    void build() override;

private:
    QGroupBox *addBox(QLatin1StringView name, const QString &caption, QWidget *edit);
    // The variables' boxes (message::kVariables), from the top down; returns
    // their edits in that order.
    QList<QWidget *> addVariableBoxes();
    ui::SolarDateEdit *dateEdit() const;
    // The date box refused what was typed: says so, unless generation did.
    void sayDateRefused();
    void showTemplate(const QVariant &paternmatn, const QVariant &panelcode);
    void setBoxes(const compose::BoxVisibility &visible);
    void currentTemplateChanged();
    QWidget *buildPreview();
    compose::BoxValues boxValues() const;
    void readTemplateText();
    void readRecipients();
    void showPreviewFailure(const QString &reason);
    // Chooses the listed template of this code and audience letter; false
    // when the list has none.
    bool chooseTemplate(const QVariant &code, const QVariant &sort);

    ui::AppContext &m_context;
    grid::DataSet m_query; // SQLQURY: the template list
    QStringList m_pstringlist;
    bool m_loading = false;  // loadTemplateList is reloading the list
    QString m_lastFailure;   // the failure of the last refresh of the boxes
    QString m_templateText;  // the current template's whole text
    QString m_schoolname;    // as generation would read it now
    // The template chosen last (paterncode and sort, as listed): chosen
    // again when the list is read again and still has it.
    QVariant m_chosenCode;
    QVariant m_chosenSort;
    compose::MessagePreview m_preview;

    grid::DataGrid *m_dbtable = nullptr;
    QLabel *m_label1 = nullptr;
    QWidget *m_boxPanel = nullptr;
    // Each variable's box and edit, by flag; none for a variable without a
    // box (the name, the school, the weekday that the date box fills).
    std::array<QGroupBox *, message::FlagCount> m_boxes{};
    std::array<QWidget *, message::FlagCount> m_edits{};
    QLabel *m_previewfor = nullptr;
    QPlainTextEdit *m_previewtext = nullptr;
    QLabel *m_previewsize = nullptr;
    QLabel *m_previewtotal = nullptr;
    QLabel *m_nomobile = nullptr;
    QLabel *m_sharednumbers = nullptr;
    QLabel *m_optedout = nullptr;
    QPushButton *m_nomobilebtn = nullptr;
};
