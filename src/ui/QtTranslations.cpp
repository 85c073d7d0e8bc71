/*
 * Looks for Qt's Persian catalog in a list of folders and installs it as an application-wide
 * translator, at most once per application object.
 */
#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtDebug>

#include <memory>

namespace ui {

namespace {
// The installed translator's object name; a direct child of the application with this name means
// the catalog is installed already.
const QString kTranslatorName = QStringLiteral("qtTranslationsFa");
} // namespace

QStringList qtTranslationFolders()
{
    const QString beside = QCoreApplication::applicationDirPath();
    return {beside, QDir(beside).filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString findQtTranslation(const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        // Within one folder qtbase_fa.qm is tried before qt_fa.qm; a hit in an earlier folder wins
        // over both names in a later one.
        for (const char *name : {"qtbase_fa.qm", "qt_fa.qm"}) {
            const QFileInfo file(QDir(folder).filePath(QLatin1String(name)));
            if (file.isFile())
                return file.filePath();
        }
    }
    return QString();
}

bool installQtTranslations(QCoreApplication &app, const QStringList &folders)
{
    if (app.findChild<QTranslator *>(kTranslatorName, Qt::FindDirectChildrenOnly))
        return true;
    const QString path = findQtTranslation(folders);
    if (path.isEmpty()) {
        qWarning("Qt's Persian texts (qtbase_fa.qm) are not in %s: the standard buttons and "
                 "dialogs stay in English",
                 qPrintable(QDir::toNativeSeparators(folders.join(QStringLiteral(", ")))));
        return false;
    }
    // Held by a unique_ptr until it has loaded, so a catalog that fails to load is freed on
    // return.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(path)) {
        qWarning("Qt's Persian texts could not be read from %s: the standard buttons and "
                 "dialogs stay in English",
                 qPrintable(QDir::toNativeSeparators(path)));
        return false;
    }
    translator->setObjectName(kTranslatorName);
    // The application becomes its owner before the release, so the translator lives as long as the
    // application and the name check above finds it.
    translator->setParent(&app);
    return QCoreApplication::installTranslator(translator.release());
}

} // namespace ui
