/*
 * Measures a text the way an SMS centre counts it. It chooses GSM 7-bit when every character is in
 * the default alphabet or its extension table, and UCS-2 otherwise, then counts the units and,
 * once past the single-part room, the parts. isGsmBasic reads a Latin-1 table built at compile
 * time, with a switch for the Greek capitals. smsSize walks the text once to choose the encoding
 * and add up the costs. It then gives cut a second walk that reports each character's cost, so
 * that no part splits an escape pair or a surrogate pair.
 */
#include "message/SmsParts.h"

#include <array>

namespace message {

namespace {

// The GSM 7-bit default alphabet (3GPP TS 23.038), by Unicode code point,
// for the Latin-1 range; the Greek capitals are checked on their own.
constexpr std::array<bool, 256> basicLatin1()
{
    // Value-initialised, so every entry starts false.
    std::array<bool, 256> table{};
    // Printable ASCII from the space to the tilde is set first; the exceptions are cleared after
    // it.
    for (char16_t c = u' '; c <= u'~'; ++c)
        table[c] = true;
    // Not in the default alphabet: the back quote and the extension
    // characters of the ASCII range.
    for (const char16_t c : {u'`', u'^', u'{', u'}', u'\\', u'[', u']', u'~', u'|'})
        table[c] = false;
    // The line breaks and the Latin-1 letters and signs of the default alphabet are added back one
    // by one.
    for (const char16_t c : {u'\n', u'\r', u'£', u'¥', u'è', u'é', u'ù', u'ì', u'ò', u'Ç', u'Ø',
                             u'ø',  u'Å',  u'å', u'Æ', u'æ', u'ß', u'É', u'¤', u'¡', u'Ä', u'Ö',
                             u'Ñ',  u'Ü',  u'§', u'¿', u'ä', u'ö', u'ñ', u'ü', u'à'})
        table[c] = true;
    return table;
}

// Built once at compile time, so isGsmBasic is a single lookup for code points below 256.
constexpr std::array<bool, 256> kBasicLatin1 = basicLatin1();

bool isHighSurrogate(char16_t c)
{
    // The UTF-16 high-surrogate range; the low one follows it at 0xDC00.
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The parts of a text cut into parts of `room` units, given as the cost of
// each character in turn (1 or 2), none split.
template <typename Costs> int cut(Costs &&forEachCost, int room)
{
    // Starts at one, so a walk that reports nothing still gives one part.
    int parts = 1;
    int used = 0;
    forEachCost([&](int cost) {
        // A character that would overflow the current part opens a new part and goes into it
        // whole. Example: room 153, 152 used, an extension character of cost 2: 154 > 153, so part
        // two begins with 2 used.
        if (used + cost > room) {
            ++parts;
            used = 0;
        }
        used += cost;
    });
    return parts;
}

} // namespace

bool isGsmBasic(char16_t c)
{
    // Code points below 256 come from the table; above that, only the listed Greek capitals count.
    if (c < 256)
        return kBasicLatin1[c];
    switch (c) {
    case u'Δ':
    case u'Φ':
    case u'Γ':
    case u'Λ':
    case u'Ω':
    case u'Π':
    case u'Ψ':
    case u'Σ':
    case u'Θ':
    case u'Ξ':
        return true;
    default:
        return false;
    }
}

bool isGsmExtension(char16_t c)
{
    switch (c) {
    case u'\f':
    case u'^':
    case u'{':
    case u'}':
    case u'\\':
    case u'[':
    case u'~':
    case u']':
    case u'|':
    case u'€':
        return true;
    default:
        return false;
    }
}

bool isGsm7(QStringView text)
{
    // Stops at the first character that is in neither set; an empty text is GSM 7.
    for (const QChar c : text)
        if (!isGsmBasic(c.unicode()) && !isGsmExtension(c.unicode()))
            return false;
    return true;
}

SmsSize smsSize(QStringView text)
{
    SmsSize size;
    int septets = 0;
    bool gsm = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isGsmBasic(u)) {
            septets += 1;
        } else if (isGsmExtension(u)) {
            septets += 2;
        } else {
            // One character outside both sets makes the whole text UCS-2, so the septet count is
            // dropped.
            gsm = false;
            break;
        }
    }
    if (gsm) {
        size.encoding = SmsEncoding::Gsm7;
        size.units = septets;
        // Only a text longer than one part is cut; otherwise parts keeps its default of 1.
        // Example: 161 basic characters give parts of 153 and 8, so 2.
        if (septets > kGsmSingle)
            size.parts = cut(
                [&](auto &&take) {
                    // The second walk repeats the costs of the first one; every character is known
                    // to be GSM here.
                    for (const QChar c : text)
                        take(isGsmExtension(c.unicode()) ? 2 : 1);
                },
                kGsmPart);
        return size;
    }
    size.encoding = SmsEncoding::Ucs2;
    // UTF-16 code units, so an emoji's surrogate pair already counts 2.
    size.units = int(text.size());
    // Example: 71 units are cut into parts of 67, giving 2.
    if (size.units > kUcs2Single)
        size.parts = cut(
            [&](auto &&take) {
                const qsizetype n = text.size();
                for (qsizetype i = 0; i < n; ++i) {
                    // A high surrogate followed by a low one costs 2 and is stepped over as one
                    // character; a lone surrogate costs 1.
                    if (isHighSurrogate(text[i].unicode()) && i + 1 < n &&
                        isLowSurrogate(text[i + 1].unicode())) {
                        take(2);
                        ++i;
                    } else {
                        take(1);
                    }
                }
            },
            kUcs2Part);
    return size;
}

} // namespace message
