#pragma once

#include <QList>
#include <QString>

#include <array>

// Students or teachers: the one place that says what each roster is. Its
// table and columns, the letter its templates and queued messages carry,
// and the workbook it is imported from and written to. Everything that
// reads or writes a roster, or chooses between the two, asks here.
namespace store {

enum class RosterKind
{
    Students,
    Teachers
};

// Both, students first.
inline constexpr std::array<RosterKind, 2> kRosterKinds = {RosterKind::Students,
                                                           RosterKind::Teachers};

// The staging columns of each roster by position: the order of the
// workbook's columns from A on, and of the values of a staged row.
struct StudentColumn
{
    enum : int
    {
        ClassName,
        Grade,
        Major,
        StudentCode,
        FirstName,
        LastName,
        NationalCode,
        FatherName,
        SmsNumber,
        Count
    };
};
struct TeacherColumn
{
    enum : int
    {
        TeacherCode,
        FirstName,
        LastName,
        Telephone,
        Count
    };
};

// One column of the staging table and of the roster's workbook.
struct StagingColumn
{
    QString name;  // of the staging column, and of the table's column it fills
    int column;    // the workbook column it is read from and written to (0 for A)
    int width;     // the characters of a cell that are kept
    QString title; // its title in row 1 of the workbook the program writes
};

struct RosterTable
{
    RosterKind kind;
    QString table;        // students, teachers
    QString codeColumn;   // StudentCode, teacherCode: the key an import merges by
    QString numberColumn; // SmsNumber, Telephone: the number that gets the messages
    QString firstNameColumn;
    QString lastNameColumn;
    QString fatherNameColumn;
    // The audience letter of its templates (SmsPatern.sort) and of its
    // queued messages (smstmp.smstype): "s" or "t".
    QString audienceLetter;

    // The staging columns in workbook order, and where the code, the names
    // and the number are among them.
    QList<StagingColumn> staging;
    int stagedCode;
    // The staging columns that hold codes: the key and, for students, the
    // national code. Their digits of any script are read as 0 to 9.
    QList<int> stagedCodes;
    int stagedFirstName;
    int stagedLastName;
    int stagedNumber;

    // The workbook written for the office to fill ("StudentPhone.xls"), and
    // the order of its rows (empty: the table's stored order).
    QString workbookFileName;
    QString workbookOrder;

    // One of them, as the messages name them: «دانش آموز», «دبیر».
    QString person;
    // Students are listed by class; teachers have none.
    bool hasClasses;
    // An import leaves out a row without a code and writes only the filled
    // names and number, keeping what an empty cell would clear (the
    // teachers'); otherwise every row is written whole, empty cells too.
    bool keepsStoredValues;
    // Codes may be short or hold letters (a school's own teacher codes
    // such as 7 or T102); students' codes are five digits or more.
    bool looseCodes;
    // Generation puts its statement on the clipboard (the teachers', as
    // the first program of the office did).
    bool statementOnClipboard;

    // The recipient's name as an expression over a row of the table:
    // FirstName, one blank, LastName; NULL when either is NULL.
    QString nameSql() const;
    // One name for each code of the table: "SELECT <code> AS code,
    // min(<name>) AS name FROM <table><where> GROUP BY <code>", `where`
    // (" WHERE ...") limiting the rows read.
    QString namesByCodeSql(const QString &where = QString()) const;
    // The staging column of the code, as a workbook column letter: "D".
    QString codeColumnLetter() const;
};

const RosterTable &rosterTable(RosterKind kind);

// The other roster.
RosterKind otherRoster(RosterKind kind);

} // namespace store
