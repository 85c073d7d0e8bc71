#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QTextBrowser;

namespace ui {

// The office's guide, docs/guide-fa.md with its pictures, shipped with the
// program: in a "guide" folder beside the executable (the build folder, a
// Windows folder) or, installed, in share/varzilsms/guide beside bin/.
QStringList guideFolders(const QString &programFolder);
// The guide file in the first of `folders` that holds one; empty when none.
QString findGuide(const QStringList &folders);

// A window that shows the guide: right to left, with its pictures (shrunk to
// the window's width), one section brought to the top on request. A section
// is named by an anchor in its heading, as `## <a id="send"></a>ارسال`;
// the same names serve the guide's own links (`[ارسال](#send)`) here and in
// any Markdown viewer.
class HelpWindow : public QWidget
{
    Q_OBJECT

public:
    static const QString kTitle;

    explicit HelpWindow(QWidget *parent = nullptr);

    // Reads and shows the guide. Throws AppError naming the file when it
    // cannot be read.
    void load(const QString &guideFile);
    // Brings the heading of that section to the top of the window; an
    // empty or unknown name shows the start of the guide.
    void showSection(const QString &anchor);

    QTextBrowser *browser() const { return m_browser; }
    // The sections' anchors, in the guide's order.
    QStringList sections() const { return m_sections; }
    // Pictures the guide names that were not found beside it.
    QStringList missingPictures() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void followLink(const QUrl &url);
    void fitPictures();

    QTextBrowser *m_browser;
    QString m_folder;
    QStringList m_sections;
    QHash<QString, QImage> m_pictures; // by the name the guide gives, as read
    int m_fittedTo = -1;
};

// F1 in any window of the program opens the one guide window at the section
// of that window: `sections` maps a window's object name to its section's
// anchor; a window not named there takes the section of the window it
// belongs to, and at the end the start of the guide. Installed on the
// application at start-up, so no dialog needs to know of it. While a modal
// dialog is up, the guide window is moved under it, so that it can be read
// and scrolled beside the dialog; when that dialog goes, the guide moves
// under the dialog still up, or back under the main window, and stays open.
// No other window changes.
class HelpKey : public QObject
{
    Q_OBJECT

public:
    HelpKey(const QHash<QString, QString> &sections, const QStringList &guideFolders,
            QObject *parent = nullptr);

    // What F1 does, pressed in `from`. A guide that cannot be found or read
    // is said in the error box.
    void open(QWidget *from);
    // The section for a window, by the rule above.
    QString sectionFor(const QWidget *window) const;
    // The guide window, once opened (it is kept and reused).
    HelpWindow *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeWindow(QWidget *owner);
    void keepUsable();
    void moveUnder(QWidget *parent);

    QHash<QString, QString> m_sections;
    QStringList m_folders;
    QPointer<HelpWindow> m_window;
    QPointer<QWidget> m_owner; // the program's top window, the guide's home
};

} // namespace ui
