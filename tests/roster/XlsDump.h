#pragma once

// What independent readers read from a workbook: python3-xlrd for .xls
// (xls_dump.py) and python3-openpyxl for .xlsx (xlsx_dump.py), run by the
// Debian interpreter.

#include "roster/WorkbookReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QtTest>

inline QJsonObject runDump(const char *script, const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QString::fromUtf8(script), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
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
