#pragma once

namespace ui {

// The button pictures by their index in the two lists (ImageList): the main
// window's list (64 x 64, resources/images/big) and the dialogs' list
// (32 x 32, resources/images/menu). Picture N is the file NN.svg.
namespace picture {

// The main window's list.
inline constexpr int kSettings = 7;      // the SMS account
inline constexpr int kCompose = 8;       // messages for students or teachers
inline constexpr int kSendQueue = 9;     // the generated messages
inline constexpr int kTeachers = 12;     // the teachers' roster
inline constexpr int kStudents = 13;     // the students' roster
inline constexpr int kOptOut = 14;       // the stop list

// The dialogs' list.
inline constexpr int kConfirm = 8;       // confirm, save
inline constexpr int kGenerate = 20;     // queue the messages
inline constexpr int kSend = 21;         // send, open the send dialog
inline constexpr int kClose = 22;        // close
inline constexpr int kDownload = 23;     // fetch the templates
inline constexpr int kDelete = 31;       // delete the marked rows
inline constexpr int kMarkAll = 33;      // mark every row shown
inline constexpr int kClearAll = 34;     // clear the marks
inline constexpr int kHistory = 40;      // the send history
inline constexpr int kExport = 41;       // write a workbook
inline constexpr int kSendLater = 42;    // give messages a time to send
inline constexpr int kClearTime = 43;    // clear their time to send
inline constexpr int kSendingHours = 44; // the sending window and the automatic sending

} // namespace picture
} // namespace ui
