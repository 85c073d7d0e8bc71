#include "ui/HelpWindow.h"

#include "common/AppError.h"
#include "common/ShownPath.h"
#include "ui/Fonts.h"
#include "ui/Guard.h"
#include "ui/Window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>

namespace ui {

namespace {

const QString kGuideName = QStringLiteral("guide-fa.md");

// The guide as Qt's Markdown reader is given it, with the anchor of each
// heading in the order of the headings (empty for a heading without one).
// Qt's reader drops inline HTML, so the anchors are taken out here and put
// on the headings it made; the <div dir="rtl"> that makes Markdown viewers
// lay the page right to left goes too (the window sets the direction
// itself).
struct PreparedGuide
{
    QString text;
    QStringList headingAnchors;
};

PreparedGuide prepare(const QString &source)
{
    static const QRegularExpression heading(QStringLiteral("^ {0,3}#{1,6}(\\s|$)"));
    static const QRegularExpression anchor(
        QStringLiteral("<a\\s+(?:id|name)\\s*=\\s*\"([^\"]*)\"\\s*>\\s*</a>"));
    static const QRegularExpression div(QStringLiteral("^\\s*</?div(\\s[^>]*)?>\\s*$"));
    PreparedGuide out;
    QStringList lines;
    bool fenced = false;
    for (QString line : source.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
            fenced = !fenced;
        } else if (!fenced && div.match(line).hasMatch()) {
            continue;
        } else if (!fenced && heading.match(line).hasMatch()) {
            out.headingAnchors << anchor.match(line).captured(1);
            line.remove(anchor);
        }
        lines << line;
    }
    out.text = lines.join(QLatin1Char('\n'));
    return out;
}

bool isCode(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    return format.nonBreakableLines() || format.hasProperty(QTextFormat::BlockCodeFence);
}

// Each heading carries its section's name as an anchor, which
// QTextBrowser::scrollToAnchor and the guide's links find.
QStringList nameHeadings(QTextDocument *document, const QStringList &anchors)
{
    QStringList named;
    qsizetype index = 0;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || isCode(block))
            continue;
        const QString name = anchors.value(index++);
        if (name.isEmpty() || block.length() <= 1)
            continue;
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorNames({name});
        cursor.mergeCharFormat(format);
        named << name;
    }
    cursor.endEditBlock();
    return named;
}

// Every paragraph, heading, list item and table right to left, whatever
// letter it starts with (a line that begins with a file name stays in
// place); code stays left to right.
void rightToLeft(QTextDocument *document)
{
    QTextOption option = document->defaultTextOption();
    option.setTextDirection(Qt::RightToLeft);
    document->setDefaultTextOption(option);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format;
        format.setLayoutDirection(isCode(block) ? Qt::LeftToRight : Qt::RightToLeft);
        cursor.setPosition(block.position());
        cursor.mergeBlockFormat(format);
    }
    for (QTextFrame *frame : document->rootFrame()->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            QTextTableFormat format = table->format();
            format.setLayoutDirection(Qt::RightToLeft);
            table->setFormat(format);
        }
    }
    cursor.endEditBlock();
}

// A file name or a path inside a Persian sentence (a code span) reads left
// to right as one piece: without the isolates, "~/.local/share" would be
// drawn as "local/share/.~".
void isolateCode(QTextDocument *document)
{
    QList<QPair<int, int>> spans; // start, end
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (isCode(block))
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().fontFixedPitch() && !fragment.charFormat().isImageFormat())
                spans.append({fragment.position(), fragment.position() + fragment.length()});
        }
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (auto span = spans.crbegin(); span != spans.crend(); ++span) {
        cursor.setPosition(span->second);
        cursor.insertText(QString(QChar(0x2069)));
        cursor.setPosition(span->first);
        cursor.insertText(QString(QChar(0x2066)));
    }
    cursor.endEditBlock();
}

struct Picture
{
    int position;
    QTextImageFormat format;
};

QList<Picture> pictures(const QTextDocument *document)
{
    QList<Picture> found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                found.append({fragment.position(), fragment.charFormat().toImageFormat()});
        }
    }
    return found;
}

} // namespace

QStringList guideFolders(const QString &programFolder)
{
    const QDir program(programFolder);
    return {QDir::cleanPath(program.filePath(QStringLiteral("guide"))),
            QDir::cleanPath(program.filePath(QStringLiteral("../share/varzilsms/guide")))};
}

QString findGuide(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QFileInfo file(QDir(folder).filePath(kGuideName));
        if (file.isFile())
            return file.filePath();
    }
    return QString();
}

const QString HelpWindow::kTitle = QStringLiteral("راهنمای پیامک مدرسه");

HelpWindow::HelpWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("helpfrm"));
    setWindowTitle(kTitle);
    setLayoutDirection(Qt::RightToLeft);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("guide"));
    m_browser->setFont(tahoma(10));
    m_browser->setOpenLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);

    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    resize(880, 680);
}

void HelpWindow::load(const QString &guideFile)
{
    QFile file(guideFile);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("راهنمای برنامه خوانده نشد:\n%1\n%2")
                           .arg(shownPath(guideFile), file.errorString()));
    const PreparedGuide guide = prepare(QString::fromUtf8(file.readAll()));
    m_folder = QFileInfo(guideFile).absolutePath();

    QTextDocument *document = m_browser->document();
    m_browser->setSearchPaths({m_folder});
    document->clear();
    document->setMarkdown(guide.text, QTextDocument::MarkdownDialectGitHub);
    m_sections = nameHeadings(document, guide.headingAnchors);
    rightToLeft(document);
    isolateCode(document);

    m_pictures.clear();
    for (const Picture &picture : pictures(document)) {
        const QString name = picture.format.name();
        if (!m_pictures.contains(name))
            m_pictures.insert(name, QImage(QDir(m_folder).filePath(name)));
    }
    m_fittedTo = -1;
    fitPictures();
}

QStringList HelpWindow::missingPictures() const
{
    QStringList missing;
    for (auto it = m_pictures.cbegin(); it != m_pictures.cend(); ++it) {
        if (it.value().isNull())
            missing << it.key();
    }
    missing.sort();
    return missing;
}

void HelpWindow::showSection(const QString &anchor)
{
    if (anchor.isEmpty() || !m_sections.contains(anchor))
        m_browser->verticalScrollBar()->setValue(0);
    else
        m_browser->scrollToAnchor(anchor);
}

void HelpWindow::followLink(const QUrl &url)
{
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        showSection(url.fragment());
        return;
    }
    if (url.isRelative()) // a file beside the guide, such as a picture
        QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(m_folder).filePath(url.path())));
    else
        QDesktopServices::openUrl(url);
}

void HelpWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitPictures();
}

// A picture wider than the page is shown at the page's width, scaled
// smoothly here rather than stretched when drawn; the others as they are.
void HelpWindow::fitPictures()
{
    QTextDocument *document = m_browser->document();
    const int room = m_browser->width() - 2 * m_browser->frameWidth() -
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent) -
                     2 * int(document->documentMargin()) - 4;
    if (room <= 0 || room == m_fittedTo || m_pictures.isEmpty())
        return;
    m_fittedTo = room;
    for (auto it = m_pictures.cbegin(); it != m_pictures.cend(); ++it) {
        const QImage &picture = it.value();
        if (!picture.isNull())
            document->addResource(QTextDocument::ImageResource, QUrl(it.key()),
                                  picture.width() > room
                                      ? picture.scaledToWidth(room, Qt::SmoothTransformation)
                                      : picture);
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (Picture picture : pictures(document)) {
        const QImage original = m_pictures.value(picture.format.name());
        if (original.isNull())
            continue;
        const QSize size = original.width() > room ? original.size().scaled(room, original.height(),
                                                                            Qt::KeepAspectRatio)
                                                   : original.size();
        picture.format.setWidth(size.width());
        picture.format.setHeight(size.height());
        cursor.setPosition(picture.position);
        cursor.setPosition(picture.position + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(picture.format);
    }
    cursor.endEditBlock();
}

HelpKey::HelpKey(const QHash<QString, QString> &sections, const QStringList &guideFolders,
                 QObject *parent)
    : QObject(parent), m_sections(sections), m_folders(guideFolders)
{}

bool HelpKey::eventFilter(QObject *watched, QEvent *event)
{
    // The dialog the guide was moved under is closing (and may be destroyed
    // right after, taking its child windows with it).
    if (event->type() == QEvent::Hide && !event->spontaneous() && m_window &&
        watched == m_window->parentWidget() && watched != m_owner) {
        QWidget *next = QApplication::activeModalWidget();
        moveUnder(next && next != watched && next != m_window ? next : m_owner.data());
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
        return false;
    if (!key->isAutoRepeat())
        open(static_cast<QWidget *>(watched));
    return true;
}

QString HelpKey::sectionFor(const QWidget *window) const
{
    for (const QWidget *w = window; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        const auto found = m_sections.constFind(w->objectName());
        if (found != m_sections.cend())
            return found.value();
    }
    return QString();
}

void HelpKey::open(QWidget *from)
{
    QWidget *window = from ? from->window() : nullptr;
    if (m_window && window == m_window)
        return; // F1 in the guide itself
    guarded(window, [&] {
        if (!m_window) {
            QWidget *owner = window;
            while (owner && owner->parentWidget())
                owner = owner->parentWidget();
            makeWindow(owner);
        }
        keepUsable();
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        m_window->showSection(sectionFor(window));
    });
}

// Made under the program's top window (the main window), which it closes
// with; found and read the first time F1 is pressed, so start-up pays
// nothing for it.
void HelpKey::makeWindow(QWidget *owner)
{
    const QString file = findGuide(m_folders);
    if (file.isEmpty()) {
        QStringList places;
        for (const QString &folder : m_folders)
            places << shownPath(QDir(folder).filePath(kGuideName));
        throw AppError(QStringLiteral("راهنمای برنامه پیدا نشد. این جاها جستجو شد:\n") +
                       places.join(QLatin1Char('\n')));
    }
    auto window = std::make_unique<HelpWindow>(owner);
    window->load(file);
    centreOnScreen(window.get());
    m_window = window.release();
    m_owner = owner;
}

// A modal dialog blocks every window but its own: under it, the guide can
// be scrolled and read while the dialog waits. It keeps its place on the
// screen.
void HelpKey::keepUsable()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == m_window)
        return;
    for (QWidget *p = m_window->parentWidget(); p; p = p->parentWidget()) {
        if (p == modal)
            return;
    }
    moveUnder(modal);
}

// Another parent, the same place on the screen, shown again if it was.
void HelpKey::moveUnder(QWidget *parent)
{
    if (m_window->parentWidget() == parent)
        return;
    const QRect geometry = m_window->geometry();
    const bool shown = m_window->isVisible();
    m_window->setParent(parent, m_window->windowFlags());
    m_window->setGeometry(geometry);
    if (shown)
        m_window->show();
}

} // namespace ui
