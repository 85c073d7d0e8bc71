#pragma once

#include <QStringView>

namespace message {

// How an SMS centre carries a text.
enum class SmsEncoding
{
    Gsm7, // every character is in the GSM 7-bit default alphabet
    Ucs2  // anything else: UTF-16, Persian always
};

// A text as an SMS centre counts it.
struct SmsSize
{
    SmsEncoding encoding = SmsEncoding::Gsm7;
    // GSM: septets (a character of the extension table counts two); UCS-2:
    // UTF-16 units (a character beyond the basic plane, an emoji, counts two).
    int units = 0;
    // The parts the text is sent in (one for an empty text).
    int parts = 1;

    friend bool operator==(const SmsSize &, const SmsSize &) = default;
};

// The room of a part: a text that fits the single-part room goes whole;
// a longer one is cut into parts of the smaller room (the rest of each part
// carries the header that joins them again).
inline constexpr int kGsmSingle = 160;
inline constexpr int kGsmPart = 153;
inline constexpr int kUcs2Single = 70;
inline constexpr int kUcs2Part = 67;

// Whether `c` is in the GSM 7-bit default alphabet, and in its extension
// table (^ { } \ [ ~ ] | € and the form feed, two septets each).
bool isGsmBasic(char16_t c);
bool isGsmExtension(char16_t c);

// Whether every character of `text` is in the GSM default alphabet or its
// extension table.
bool isGsm7(QStringView text);

// The encoding, length and parts of `text`. A part never splits a character:
// an extension character (escape and character) or a surrogate pair (an
// emoji) that does not fit at the end of a part moves whole to the next one,
// as SMS centres and phones cut texts.
SmsSize smsSize(QStringView text);

} // namespace message
