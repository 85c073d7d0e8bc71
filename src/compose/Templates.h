#pragma once

#include "common/AppError.h"
#include "compose/Audience.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace compose {

// The template list of the compose dialog: each distinct row of SmsPatern
// for one audience (the sort letter bound as the one value), in the columns
// paternmatn, paterncode, sort, panelcode. A paternmatn longer than 100
// characters is listed as its first 120 (101 to 120 stay whole). No order.
struct TemplateListQuery
{
    QString sql;
    QVariantList values;
};
TemplateListQuery templateListQuery(Audience audience);

// The longest paternmatn listed whole, and the length a longer one is cut to.
inline constexpr int kListedWhole = 100;
inline constexpr int kListedCut = 120;

// The whole text of a listed template (the list cuts long texts): the first
// row of SmsPatern for the audience with this code, flags and listed text.
// The listed text itself when no such row is left. Throws AppError with the
// database's message.
QString wholeTemplateText(const QSqlDatabase &db, Audience audience, const QVariant &paterncode,
                          const QVariant &panelcode, const QVariant &listed);

// The variable flags of a template: its panelcode with every "_" taken as a
// separator ("1_0_1" gives "1", "0", "1"). An empty or NULL panelcode gives
// an empty list.
QStringList flagList(const QVariant &panelcode);

// The eleven flag positions, as generation and the boxes read them.
enum Flag
{
    StunameFlag = 0,
    SchoolFlag = 1,
    DayFlag = 2,
    DateFlag = 3,
    TimeFlag = 4,
    JalaseFlag = 5,
    DarsFlag = 6,
    MarasemFlag = 7,
    MahalFlag = 8,
    EllatFlag = 9,
    MonyFlag = 10,
    FlagCount = 11
};

// A flag list without the entry asked for.
class FlagError : public AppError
{
public:
    using AppError::AppError;
};

// Whether flag `position` is set: the entry is exactly "1". Throws FlagError
// when the list has no such entry: a template needs eleven flags.
bool flagSet(const QStringList &flags, int position);

// Which variable boxes of the compose dialog a template shows.
struct BoxVisibility
{
    bool datebox = false;    // flag 2 (day) or flag 3 (date)
    bool saatbox = false;    // flag 4
    bool jalaseBox = false;  // flag 5
    bool darsbox = false;    // flag 6
    bool marasembox = false; // flag 7
    bool placebox = false;   // flag 8
    bool ellatbox = false;   // flag 9
    bool moneybox = false;   // flag 10

    friend bool operator==(const BoxVisibility &, const BoxVisibility &) = default;
};

// The boxes for a template's flags: the date box when flag 2 is set, else
// when flag 3 is set; each other box when its flag is set. Flags 0 and 1
// (name, school) have no box. Reads entries 2 to 10 in that order and throws
// FlagError at the first one the list lacks.
BoxVisibility boxesFor(const QStringList &flags);

} // namespace compose
