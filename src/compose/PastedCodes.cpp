/*
 * Turns pasted text into a list of student or teacher codes with repeats removed. readPastedCodes
 * first converts every digit to a Latin digit, then cuts the text into cells at the characters
 * endsCell accepts and hands each cell to a Reader. The Reader keeps digit runs of a plausible
 * length, or a whole letter-and-digit word when the audience's table allows loose codes, in the
 * order they first appear. workbookColumn and readWorkbookColumn turn a workbook column into
 * newline-separated text for the same reader.
 */
#include "compose/PastedCodes.h"

#include "common/PersianNumber.h"
#include "message/MobileNumber.h"
#include "roster/WorkbookError.h"
#include "roster/WorkbookReader.h"

#include <QSet>

namespace compose {

namespace {

// Plausible lengths of a code of digits.
constexpr int kShortest = 5;
constexpr int kLongest = 12;
// Teachers: the shortest code that stands alone in its cell.
constexpr int kShortestAlone = 1;
// Rows of a workbook column read, as the roster import reads.
constexpr int kWorkbookRows = 40000;
constexpr int kLastColumn = 16383; // XFD

bool endsCell(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\t':
    case u',':
    case u';':
    case u'\u060C': // Arabic comma
    case u'\u061B': // Arabic semicolon
        return true;
    default:
        return false;
    }
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// One word of Latin letters and digits with at least one of each.
bool isLetterCode(QStringView cell)
{
    if (cell.isEmpty() || cell.size() > 20)
        return false;
    bool letter = false, digit = false;
    for (const QChar c : cell) {
        if (isAsciiLetter(c))
            letter = true;
        else if (isAsciiDigit(c))
            digit = true;
        else
            return false;
    }
    return letter && digit;
}

// A mobile number written with its leading 0 or its country code.
bool isWrittenPhone(QStringView run)
{
    // A run of exactly 10 digits is never treated as a phone here, whatever isMobileNumber says of
    // it, so it stays a code.
    return run.size() != 10 && message::isMobileNumber(run);
}

class Reader
{
public:
    explicit Reader(store::RosterKind audience)
        : m_looseCodes(store::rosterTable(audience).looseCodes)
    {}

    void readCell(QStringView cell)
    {
        cell = cell.trimmed();
        if (cell.isEmpty())
            return;
        // A cell such as T102 is taken whole, as text, before any digit run is read, so its digits
        // are not also added as the number 102.
        if (m_looseCodes && isLetterCode(cell)) {
            add(cell.toString());
            return;
        }
        qsizetype i = 0;
        while (i < cell.size()) {
            if (!isAsciiDigit(cell[i])) {
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < cell.size() && isAsciiDigit(cell[end]))
                ++end;
            const QStringView run = cell.mid(i, end - i);
            // alone holds only when the run fills the whole trimmed cell. For example, the cell
            // "42" has a run of 2, so with loose codes the shortest allowed length drops to 1 and
            // 42 is kept, while in "room 42" the shortest stays 5.
            const bool alone = run.size() == cell.size();
            const int shortest = m_looseCodes && alone ? kShortestAlone : kShortest;
            // toLongLong drops leading zeros, so "00123" is added as 123. A run written as a
            // mobile number passes the length test and is still dropped.
            if (run.size() >= shortest && run.size() <= kLongest && !isWrittenPhone(run))
                add(run.toLongLong());
            // Jumping to the end of the run means a run longer than kLongest is skipped as a
            // whole, and no part of it is read.
            i = end;
        }
    }

    PastedCodes result() { return std::move(m_result); }

private:
    void add(qint64 number)
    {
        if (m_numbers.contains(number)) {
            ++m_result.repeated;
            return;
        }
        m_numbers.insert(number);
        m_result.codes << number;
    }

    void add(const QString &text)
    {
        if (m_texts.contains(text)) {
            ++m_result.repeated;
            return;
        }
        m_texts.insert(text);
        m_result.codes << text;
    }

    bool m_looseCodes;
    PastedCodes m_result;
    QSet<qint64> m_numbers;
    QSet<QString> m_texts;
};

} // namespace

PastedCodes readPastedCodes(const QString &text, store::RosterKind audience)
{
    const QString latin = common::latinDigits(text);
    Reader reader(audience);
    qsizetype start = 0;
    // The loop goes up to i == size so that the last cell, which has no separator after it, is
    // read too. start = i + 1 skips the separator. Empty cells between two separators trim to
    // nothing and are dropped.
    for (qsizetype i = 0; i <= latin.size(); ++i) {
        if (i < latin.size() && !endsCell(latin[i]))
            continue;
        reader.readCell(QStringView(latin).mid(start, i - start));
        start = i + 1;
    }
    return reader.result();
}

QString codeText(const QVariant &code)
{
    return code.typeId() == QMetaType::QString ? code.toString()
                                               : QString::number(code.toLongLong());
}

std::optional<int> workbookColumn(const QString &letters)
{
    const QString t = letters.trimmed();
    if (t.isEmpty() || t.size() > 3)
        return std::nullopt;
    int column = 0;
    for (const QChar c : t) {
        if (!isAsciiLetter(c))
            return std::nullopt;
        // Base 26 with no zero digit. For example, "AA" gives 1*26+1 = 27, which is index 26, and
        // "XFD" gives (24*26+6)*26+4 = 16384, which is index 16383, the highest accepted.
        column = column * 26 + (c.toUpper().unicode() - u'A' + 1);
    }
    if (column - 1 > kLastColumn)
        return std::nullopt;
    return column - 1;
}

QString readWorkbookColumn(const QString &path, int column)
{
    const std::unique_ptr<roster::WorkbookReader> reader = roster::WorkbookReader::openFile(path);
    // Cells to the left of the column are in the window read too.
    std::optional<roster::SheetCells> read;
    try {
        read.emplace(reader->readSheet(0, 0, kWorkbookRows - 1, column + 1));
    } catch (const roster::WorkbookError &e) {
        throw e.withPath(path);
    }
    const roster::SheetCells &cells = *read;
    QStringList lines;
    lines.reserve(cells.rowEnd());
    for (int row = 0; row < cells.rowEnd(); ++row)
        lines << cells.text(row, column);
    return lines.join(QLatin1Char('\n'));
}

} // namespace compose
