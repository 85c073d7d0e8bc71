#pragma once

#include <QStringView>
#include <QtGlobal>

// What the .xls reader and writer share of the BIFF format: the record
// types, the BOF record's values and the workbook stream's names. The
// reader knows BIFF5 and BIFF8, the writer writes BIFF8.
namespace roster::biff {

// Record types, by number.
enum : quint16
{
    kFormula = 0x0006,
    kEof = 0x000A,
    kFooter = 0x0015,
    kFilePass = 0x002F,
    kFont = 0x0031,
    kContinue = 0x003C,
    kWindow1 = 0x003D,
    kCodepage = 0x0042,
    kColInfo = 0x007D,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kExtSst = 0x00FF,
    kDimension = 0x0200,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRow = 0x0208,
    kWindow2 = 0x023E,
    kRk = 0x027E,
    kStyle = 0x0293,
    kFormat = 0x041E,
    kBof = 0x0809,
};

// The most data bytes one record holds; more goes on in CONTINUE records.
constexpr quint16 kMaxRecordData = 8224;

// A BOF record begins with the BIFF version, then the kind of substream
// it opens.
constexpr quint16 kBiff8 = 0x0600;
constexpr quint16 kBiff5 = 0x0500;
constexpr quint16 kBofGlobals = 0x0005;
constexpr quint16 kBofWorksheet = 0x0010;

// The compound file's stream that holds the records: "Workbook" in BIFF8,
// "Book" in BIFF5.
constexpr QStringView kWorkbookStream = u"Workbook";
constexpr QStringView kBiff5WorkbookStream = u"Book";

} // namespace roster::biff
