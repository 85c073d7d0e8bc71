#pragma once

#include "common/AppError.h"
#include "message/Variables.h"
#include "store/Roster.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <array>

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
TemplateListQuery templateListQuery(store::RosterKind audience);

// The longest paternmatn listed whole, and the length a longer one is cut to.
inline constexpr int kListedWhole = 100;
inline constexpr int kListedCut = 120;

// The whole text of a listed template (the list cuts long texts): the first
// row of SmsPatern for the audience with this code, flags and listed text.
// The listed text itself when no such row is left. Throws AppError with the
// database's message.
QString wholeTemplateText(const QSqlDatabase &db, store::RosterKind audience,
                          const QVariant &paterncode, const QVariant &panelcode,
                          const QVariant &listed);

// The variable flags of a template: its panelcode with every "_" taken as a
// separator ("1_0_1" gives "1", "0", "1"). An empty or NULL panelcode gives
// an empty list.
QStringList flagList(const QVariant &panelcode);

// A flag list without the entry asked for.
class FlagError : public AppError
{
public:
    using AppError::AppError;
};

// Whether flag `position` is set: the entry is exactly "1". Throws FlagError
// when the list has no such entry: a template needs eleven flags.
bool flagSet(const QStringList &flags, int position);

// Which variable boxes of the compose dialog a template shows, by the flag
// of the variable each box fills: the date box (DateFlag) when flag 2 (the
// day) or flag 3 is set, each other box (TimeFlag ... MonyFlag) when its
// flag is set. Flags 0 and 1 (name, school) have no box.
class BoxVisibility
{
public:
    bool shows(message::Flag box) const { return m_shown[box]; }
    void show(message::Flag box) { m_shown[box] = true; }

    friend bool operator==(const BoxVisibility &, const BoxVisibility &) = default;

private:
    std::array<bool, message::FlagCount> m_shown{};
};

// The boxes for a template's flags. Reads entries 2 to 10 in that order and
// throws FlagError at the first one the list lacks.
BoxVisibility boxesFor(const QStringList &flags);

} // namespace compose
