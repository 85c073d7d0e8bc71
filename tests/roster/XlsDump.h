#pragma once

// What independent readers read from a workbook: python3-xlrd for .xls
// (xls_dump.py) and python3-openpyxl for .xlsx (xlsx_dump.py), run by the
// Debian interpreter.

#include "roster/WorkbookReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QFile>
#include <QProcess>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#ifdef Q_OS_WIN
#include <QDir>
#include <windows.h>

// The file's path as the Linux interpreter sees it: these tests run on
// Windows under Wine only, which turns a Windows path into its own.
inline QString interpreterPath(const QString &path)
{
    using UnixName = char *(__cdecl *)(const wchar_t *);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return path;
    const QString native = QDir::toNativeSeparators(path);
    char *name = unixName(reinterpret_cast<const wchar_t *>(native.utf16()));
    if (!name)
        return path;
    const QString unix = QString::fromUtf8(name);
    HeapFree(GetProcessHeap(), 0, name);
    return unix;
}
#else
inline QString interpreterPath(const QString &path)
{
    return path;
}
#endif

// Runs the Debian interpreter on a dump script, which writes its JSON to
// `out` (whole, by a rename), or `out`.failed with its complaint; returns
// the JSON, or nothing.
inline QJsonObject runDump(const char *script, const QString &path)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("dump.json"));
    // (a file that is not there yet has no Unix path under Wine: its folder has)
    const QStringList arguments{QString::fromUtf8(script), interpreterPath(path),
                                interpreterPath(dir.path()) + QStringLiteral("/dump.json")};
#ifdef Q_OS_WIN
    // Under Wine a Linux process is started, but cannot be waited for: the
    // test waits for the file the script writes instead.
    QString line = QStringLiteral("/usr/bin/python3");
    for (const QString &a : arguments)
        line += QStringLiteral(" \"") + a + QLatin1Char('"');
    std::wstring buffer = line.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info)) {
        qWarning("the independent reader could not be started");
        return {};
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(out) && !QFile::exists(out + QStringLiteral(".failed")) &&
           !deadline.hasExpired())
        QThread::msleep(20);
#else
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels); // its complaints go to the test's
    p.start(QStringLiteral("/usr/bin/python3"), arguments);
    p.waitForFinished(60000);
#endif
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) {
        QFile failed(out + QStringLiteral(".failed"));
        failed.open(QIODevice::ReadOnly);
        qWarning().noquote() << "the independent reader failed on" << path << failed.readAll();
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline QJsonObject xlrdDump(const QString &path)
{
    return runDump(XLS_DUMP, path);
}

inline QJsonObject openpyxlDump(const QString &path)
{
    return runDump(XLSX_DUMP, path);
}

// The non-empty cells of a dump by "row,column", as our reader spells them:
// numbers (and booleans, dates) in plain decimal notation.
inline QMap<QString, QString> dumpCells(const QJsonObject &dump)
{
    QMap<QString, QString> cells;
    for (const QJsonValue &v : dump.value(QStringLiteral("cells")).toArray()) {
        const QJsonArray cell = v.toArray();
        const QJsonValue value = cell.size() > 3 ? cell.at(3) : cell.at(2);
        const QString text = value.isDouble() ? roster::WorkbookReader::numberText(value.toDouble())
                                              : value.toString();
        if (!text.isEmpty())
            cells.insert(QStringLiteral("%1,%2").arg(cell.at(0).toInt()).arg(cell.at(1).toInt()),
                         text);
    }
    return cells;
}
