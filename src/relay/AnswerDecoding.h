#pragma once

#include <QByteArray>
#include <QString>

namespace relay {

// Reading an answer body as text. The character set is the first of:
//   1. for an HTML answer (text/html, text/html-sandboxed,
//      application/xhtml+xml), the one the page declares in its meta tags,
//      found by the standard HTML prescan of the first 1024 bytes;
//   2. for an XML answer (application/xml, application/xml-external-parsed-entity,
//      application/xml-dtd, or a non-text type whose subtype ends in "+xml"),
//      the XML rules: a byte-order mark, else the declaration's encoding, else UTF-8;
//   3. the charset parameter of Content-Type;
//   4. ISO-8859-1 (one character a byte), also for a character set that is not known.
// Conversion goes through ICU, so legacy sets such as windows-1256 decode.

// The character set chosen by the rules above, as a name ICU knows.
QByteArray answerCharset(const QByteArray &body, const QByteArray &contentType);

// The body decoded in that character set. Never fails: bytes that are invalid
// in the chosen set become U+FFFD.
QString decodeAnswer(const QByteArray &body, const QByteArray &contentType);

// The HTML prescan alone: the character set declared by the page's meta tags,
// or an empty array when none is found (or the one found is not known).
QByteArray prescanHtmlCharset(const QByteArray &body);

// Whether `label` names a character set this program can read. Only plain
// names (letters, digits and . _ - : +, at most 64 characters) are looked up.
bool isKnownCharset(const QByteArray &label);

} // namespace relay
