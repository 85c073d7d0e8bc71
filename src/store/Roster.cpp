/*
 * Describes the two rosters, students and teachers, as RosterTable values that the rest of the
 * store reads instead of naming tables and columns itself. Each is built once, on the first call
 * of rosterTable, and handed out by reference for the rest of the program's run. The SQL helpers
 * splice the described names into statement text. The staged indexes point into the staging list
 * by position.
 */
#include "store/Roster.h"

namespace store {

namespace {

RosterTable students()
{
    RosterTable t;
    t.kind = RosterKind::Students;
    t.table = QStringLiteral("students");
    t.codeColumn = QStringLiteral("StudentCode");
    t.numberColumn = QStringLiteral("SmsNumber");
    t.firstNameColumn = QStringLiteral("FirstName");
    t.lastNameColumn = QStringLiteral("LastName");
    t.fatherNameColumn = QStringLiteral("FatherName");
    t.audienceLetter = QStringLiteral("s");
    // By StudentColumn.
    t.staging = {
        {QStringLiteral("ClassName"), 0, 50, QStringLiteral("کلاس")},
        {QStringLiteral("Grade"), 1, 50, QStringLiteral("پایه")},
        {QStringLiteral("Major"), 2, 50, QStringLiteral("رشته")},
        {QStringLiteral("StudentCode"), 3, 15, QStringLiteral("کد دانش اموزی")},
        {QStringLiteral("FirstName"), 4, 50, QStringLiteral("نام")},
        {QStringLiteral("LastName"), 5, 50, QStringLiteral("نام خانوادگی")},
        {QStringLiteral("NationalCode"), 6, 15, QStringLiteral("کد ملی")},
        {QStringLiteral("FatherName"), 7, 50, QStringLiteral("نام پدر")},
        {QStringLiteral("SmsNumber"), 8, 20, QStringLiteral("شماره مخصوص پیامک")},
    };
    // These index the staging list by position. StudentCode is 3, the fourth entry, which is read
    // from workbook column 3 (D).
    t.stagedCode = StudentColumn::StudentCode;
    // NationalCode is listed too, so its digits are read as 0 to 9 just as the key's are.
    t.stagedCodes = {StudentColumn::StudentCode, StudentColumn::NationalCode};
    t.stagedFirstName = StudentColumn::FirstName;
    t.stagedLastName = StudentColumn::LastName;
    t.stagedNumber = StudentColumn::SmsNumber;
    t.workbookFileName = QStringLiteral("StudentPhone.xls");
    t.person = QStringLiteral("دانش آموز");
    t.hasClasses = true;
    t.keepsStoredValues = false;
    t.looseCodes = false;
    t.statementOnClipboard = false;
    return t;
}

RosterTable teachers()
{
    RosterTable t;
    t.kind = RosterKind::Teachers;
    t.table = QStringLiteral("teachers");
    t.codeColumn = QStringLiteral("teacherCode");
    t.numberColumn = QStringLiteral("Telephone");
    t.firstNameColumn = QStringLiteral("FirstName");
    t.lastNameColumn = QStringLiteral("LastName");
    t.fatherNameColumn = QStringLiteral("FatherName");
    t.audienceLetter = QStringLiteral("t");
    // By TeacherColumn.
    t.staging = {
        {QStringLiteral("TeacherCode"), 0, 10, QStringLiteral("کد دبیر")},
        {QStringLiteral("FirstName"), 1, 50, QStringLiteral("نام")},
        {QStringLiteral("LastName"), 2, 50, QStringLiteral("نام خانوادگی")},
        {QStringLiteral("Telephone"), 3, 20, QStringLiteral("تلفن")},
    };
    t.stagedCode = TeacherColumn::TeacherCode;
    t.stagedCodes = {TeacherColumn::TeacherCode};
    t.stagedFirstName = TeacherColumn::FirstName;
    t.stagedLastName = TeacherColumn::LastName;
    t.stagedNumber = TeacherColumn::Telephone;
    t.workbookFileName = QStringLiteral("TeacherPhone.xls");
    // Students leave this empty and keep the table's stored order. The teachers' workbook lists
    // its rows by last name, then first name.
    t.workbookOrder = QStringLiteral("LastName,FirstName");
    t.person = QStringLiteral("دبیر");
    t.hasClasses = false;
    t.keepsStoredValues = true;
    t.looseCodes = true;
    t.statementOnClipboard = true;
    return t;
}

} // namespace

const RosterTable &rosterTable(RosterKind kind)
{
    // Function-local statics are built on the first call, with thread-safe initialization from
    // C++11 on, and live until the program exits.
    static const RosterTable s = students();
    static const RosterTable t = teachers();
    // Any kind other than Teachers gets the students' table.
    return kind == RosterKind::Teachers ? t : s;
}

RosterKind otherRoster(RosterKind kind)
{
    return kind == RosterKind::Teachers ? RosterKind::Students : RosterKind::Teachers;
}

QString RosterTable::nameSql() const
{
    // SQL's || yields NULL when either part is NULL, so a row missing a name gets a NULL name
    // rather than one with a stray blank.
    return firstNameColumn + QStringLiteral(" || ' ' || ") + lastNameColumn;
}

QString RosterTable::namesByCodeSql(const QString &where) const
{
    // `where` is pasted straight after the table name and must begin with a blank, as in " WHERE
    // sel = 1". min() picks one name when several rows share a code, so each code appears once.
    return QStringLiteral("SELECT %1 AS code, min(%2) AS name FROM %3%4 GROUP BY %1")
        .arg(codeColumn, nameSql(), table, where);
}

QString RosterTable::codeColumnLetter() const
{
    // Adds the column's index to 'A'. The students' code sits at column 3, giving "D", and the
    // teachers' at 0, giving "A".
    return QString(QChar(u'A' + staging.at(stagedCode).column));
}

} // namespace store
