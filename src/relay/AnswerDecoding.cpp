/*
 * Works out the character set of an HTTP answer and decodes the body into a QString with ICU.
 * answerCharset parses the Content-Type header. For HTML it prescans the first 1024 bytes for a
 * meta declaration; for XML it reads the byte-order mark or the XML declaration. Otherwise it uses
 * the header's charset parameter, and falls back to ISO-8859-1. decodeAnswer opens an ICU
 * converter for that label, skips a matching byte-order mark, and decodes. Latin-1, or any
 * failure, goes through QString::fromLatin1 instead.
 */
#include "relay/AnswerDecoding.h"

#include <QList>

#include <unicode/ucnv.h>

#include <memory>
#include <optional>

namespace relay {

namespace {

// The fallback label; decodeAnswer compares against it to decode with Qt instead of ICU.
constexpr QByteArrayView kLatin1("ISO-8859-1");

bool isAsciiSpace(uchar c)
{
    // Tab, line feed, form feed, carriage return and space.
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

bool isAsciiAlpha(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(uchar c)
{
    // Only A to Z are lowered; bytes from 0x80 up are left as they are.
    return char(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
}

QByteArray trimAscii(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isAsciiSpace(uchar(s[b])))
        ++b;
    while (e > b && isAsciiSpace(uchar(s[e - 1])))
        --e;
    // Also lowers the label: " UTF-8 " becomes "utf-8".
    return s.sliced(b, e - b).toByteArray().toLower();
}

struct ConverterCloser
{
    // Lets Converter close the ICU converter on every return path.
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const QByteArray &label)
{
    // isKnownCharset runs first, so only labels made of the allowed characters reach ucnv_open.
    if (!isKnownCharset(label))
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(label.constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    return c;
}

// The Encoding standard's "get an encoding", on ICU's list of names: the
// trimmed, lower-cased label when it is known, nothing otherwise.
std::optional<QByteArray> getEncoding(QByteArrayView label)
{
    const QByteArray name = trimAscii(label);
    // x-user-defined is answered with windows-1252, before ICU is asked.
    if (name == "x-user-defined")
        return QByteArray("windows-1252");
    if (!isKnownCharset(name))
        return std::nullopt;
    return name;
}

// ICU's own name of the converter for `label` ("UTF-8", "UTF-16BE", ...).
QByteArray icuName(const QByteArray &label)
{
    // ICU's canonical name of the label, for example "UTF-16LE" for "utf-16le"; it is empty when
    // the label is unknown, so the prefix checks below fail.
    Converter c = openConverter(label);
    if (!c)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const char *name = ucnv_getName(c.get(), &status);
    return U_SUCCESS(status) && name ? QByteArray(name) : QByteArray();
}

bool isUtf16(const QByteArray &label)
{
    // True for every UTF-16 variant ICU names with that prefix.
    return icuName(label).startsWith("UTF-16");
}

// The HTML standard's "algorithm for extracting a character encoding from a
// meta element": the label after "charset=" in a content attribute's value,
// quoted or not.
std::optional<QByteArray> charsetFromContent(const QByteArray &s)
{
    // The values come lower-cased from getAttribute, so a case-sensitive search for "charset" is
    // enough.
    qsizetype pos = 0;
    for (;;) {
        const qsizetype at = s.indexOf("charset", pos);
        if (at < 0)
            return std::nullopt;
        // 7 is the length of "charset".
        qsizetype p = at + 7;
        while (p < s.size() && isAsciiSpace(uchar(s[p])))
            ++p;
        // A "charset" not followed by "=" is skipped, and the search resumes from the byte after
        // it, as in "charsetx=...".
        if (p >= s.size() || s[p] != '=') {
            pos = p;
            continue;
        }
        ++p;
        while (p < s.size() && isAsciiSpace(uchar(s[p])))
            ++p;
        if (p >= s.size())
            return std::nullopt;
        const char c = s[p];
        // A quoted value runs to the next quote of the same kind; without one there is no result.
        if (c == '"' || c == '\'') {
            const qsizetype end = s.indexOf(c, p + 1);
            if (end < 0)
                return std::nullopt;
            return getEncoding(QByteArrayView(s).sliced(p + 1, end - p - 1));
        }
        qsizetype end = p;
        // An unquoted value ends at a space or ";". Example: "text/html; charset=utf-8" gives
        // "utf-8".
        while (end < s.size() && !isAsciiSpace(uchar(s[end])) && s[end] != ';')
            ++end;
        return getEncoding(QByteArrayView(s).sliced(p, end - p));
    }
}

// The prescan's byte reader. Every step that would run past the end of the
// scanned bytes ends the whole prescan without a result (`ended`).
class Prescan
{
public:
    // Only views the bytes: they must outlive the scan, as the body does in prescanHtmlCharset.
    explicit Prescan(QByteArrayView bytes) : d(bytes) {}

    std::optional<QByteArray> run();

private:
    struct Attribute
    {
        QByteArray name, value;
    };

    // Checks only the upper bound; positions never go below zero.
    bool at(qsizetype p) const { return p < d.size(); }
    uchar byte(qsizetype p) const { return uchar(d[p]); }
    // `lit` must be lower case, since only the scanned bytes are lowered.
    bool startsWithCI(qsizetype p, QByteArrayView lit) const
    {
        if (p + lit.size() > d.size())
            return false;
        for (qsizetype i = 0; i < lit.size(); ++i)
            if (asciiLower(byte(p + i)) != lit[i])
                return false;
        return true;
    }
    std::optional<Attribute> getAttribute();
    std::optional<QByteArray> meta();

    // The scanned window, at most the first 1024 bytes of the body.
    QByteArrayView d;
    // The cursor shared by run, meta and getAttribute; each continues where the last one stopped.
    qsizetype pos = 0;
    // Set by every step that runs out of bytes; once set, run and meta give no result.
    bool ended = false;
};

// Gives no attribute both at a tag's ">" and at the end of the bytes; callers loop until it gives
// none and then check `ended` to tell the two apart.
std::optional<Prescan::Attribute> Prescan::getAttribute()
{
    // Leading spaces and slashes are skipped, so "<meta/charset=x>" reads charset.
    while (at(pos) && (isAsciiSpace(byte(pos)) || byte(pos) == '/'))
        ++pos;
    if (!at(pos)) {
        ended = true;
        return std::nullopt;
    }
    // pos stays on ">", and run's ++pos steps past it.
    if (byte(pos) == '>')
        return std::nullopt;
    Attribute a;
    for (;;) {
        if (!at(pos)) {
            ended = true;
            return std::nullopt;
        }
        const uchar c = byte(pos);
        // "=" only ends a name that has at least one byte; a leading "=" becomes part of the name.
        if (c == '=' && !a.name.isEmpty()) {
            ++pos;
            goto value;
        }
        if (isAsciiSpace(c))
            break;
        // "/" or ">" ends the attribute with an empty value; pos stays there for the next call.
        if (c == '/' || c == '>')
            return a;
        a.name.append(asciiLower(c));
        ++pos;
    }
    while (at(pos) && isAsciiSpace(byte(pos)))
        ++pos;
    if (!at(pos)) {
        ended = true;
        return std::nullopt;
    }
    // A name with no "=" after its spaces has no value; the byte it stops on starts the next
    // attribute.
    if (byte(pos) != '=')
        return a;
    ++pos;
// The "name=" path joins here from the loop above.
value:
    while (at(pos) && isAsciiSpace(byte(pos)))
        ++pos;
    if (!at(pos)) {
        ended = true;
        return std::nullopt;
    }
    // A quoted value runs to the same quote and is lowered: charset="UTF-8" gives "utf-8".
    if (byte(pos) == '"' || byte(pos) == '\'') {
        const uchar quote = byte(pos);
        for (;;) {
            ++pos;
            if (!at(pos)) {
                ended = true;
                return std::nullopt;
            }
            if (byte(pos) == quote) {
                ++pos;
                return a;
            }
            a.value.append(asciiLower(byte(pos)));
        }
    }
    // A ">" right after "=" gives an empty value, and pos stays on it.
    if (byte(pos) == '>')
        return a;
    // An unquoted value runs to a space or ">"; a "/" is kept as part of it.
    a.value.append(asciiLower(byte(pos)));
    ++pos;
    for (;;) {
        if (!at(pos)) {
            ended = true;
            return std::nullopt;
        }
        const uchar c = byte(pos);
        if (isAsciiSpace(c) || c == '>')
            return a;
        a.value.append(asciiLower(c));
        ++pos;
    }
}

// A <meta> tag: its attributes decide whether it declares a character set.
std::optional<QByteArray> Prescan::meta()
{
    // Only the first attribute of each name counts; later ones of that name are skipped.
    QList<QByteArray> seen;
    bool gotPragma = false;
    // Unset until a charset or a content with a charset is seen; if it stays unset, the tag gives
    // no result.
    std::optional<bool> needPragma;
    enum class State
    {
        Null,
        Failure,
        Found
    } charsetState = State::Null;
    QByteArray charset;
    while (std::optional<Attribute> a = getAttribute()) {
        if (seen.contains(a->name))
            continue;
        seen.append(a->name);
        // Values arrive lower-cased, so "Content-Type" matches.
        if (a->name == "http-equiv") {
            if (a->value == "content-type")
                gotPragma = true;
        } else if (a->name == "content") {
            // A content charset counts only while nothing has been decided yet. With charset
            // before content, content is ignored; with content before charset, charset overrides
            // it.
            if (std::optional<QByteArray> cs = charsetFromContent(a->value);
                cs && charsetState == State::Null) {
                charset = *cs;
                charsetState = State::Found;
                needPragma = true;
            }
        } else if (a->name == "charset") {
            std::optional<QByteArray> cs = getEncoding(a->value);
            // An unknown label sets Failure, which also stops a later content attribute from
            // counting.
            charsetState = cs ? State::Found : State::Failure;
            charset = cs.value_or(QByteArray());
            needPragma = false;
        }
    }
    if (ended || !needPragma || (*needPragma && !gotPragma) || charsetState != State::Found)
        return std::nullopt;
    // A UTF-16 declaration is answered with utf-8.
    if (isUtf16(charset))
        return QByteArray("utf-8");
    return charset;
}

std::optional<QByteArray> Prescan::run()
{
    while (at(pos) && !ended) {
        if (startsWithCI(pos, "<!--")) {
            // k starts past "<!--", yet the check looks back two bytes, so the opener's own dashes
            // count: "<!-->" closes at its own ">".
            qsizetype k = pos + 4;
            while (at(k) && !(byte(k) == '>' && byte(k - 1) == '-' && byte(k - 2) == '-'))
                ++k;
            // A comment not closed within the window ends the prescan with no result.
            if (!at(k))
                return std::nullopt;
            pos = k;
        } else if (startsWithCI(pos, "<meta") && at(pos + 5) &&
                   (isAsciiSpace(byte(pos + 5)) || byte(pos + 5) == '/')) {
            // Only "<meta" followed by a space or "/" gets here, so "<metadata" does not. pos
            // moves past it to the attributes.
            pos += 5;
            // A meta that declares nothing leaves pos on its ">", and the scan goes on.
            if (std::optional<QByteArray> cs = meta())
                return cs;
            if (ended)
                return std::nullopt;
        } else if (byte(pos) == '<' && at(pos + 1) &&
                   (isAsciiAlpha(byte(pos + 1)) ||
                    (byte(pos + 1) == '/' && at(pos + 2) && isAsciiAlpha(byte(pos + 2))))) {
            // Another tag: its name is skipped, then its attributes are read and dropped, so a
            // "<meta" inside an attribute value is never taken for a tag.
            while (at(pos) && !isAsciiSpace(byte(pos)) && byte(pos) != '>')
                ++pos;
            if (!at(pos))
                return std::nullopt;
            while (getAttribute()) {
            }
            if (ended)
                return std::nullopt;
        } else if (startsWithCI(pos, "<!") || startsWithCI(pos, "</") || startsWithCI(pos, "<?")) {
            // "<!", "<?" and a "</" not followed by a letter are skipped to the next ">".
            const qsizetype k = d.indexOf('>', pos + 1);
            if (k < 0)
                return std::nullopt;
            pos = k;
        }
        // Steps past the ">" a branch stopped on, or past a byte that started nothing.
        ++pos;
    }
    // No declaration within the window.
    return std::nullopt;
}

struct MediaType
{
    // The header's first ";" piece, trimmed.
    QByteArray essence; // "type/subtype", lower case
    // The first charset parameter, quotes removed, case as given.
    QByteArray charset; // the charset parameter as given, or empty
};

MediaType parseContentType(const QByteArray &header)
{
    MediaType m;
    const QList<QByteArray> parts = header.split(';');
    if (parts.isEmpty())
        return m;
    m.essence = trimAscii(parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        // Only the first parameter named charset, matched in any case, is read. Example:
        // "text/html; Charset=\"UTF-8\"" gives "text/html" and "UTF-8".
        if (eq < 0 || trimAscii(parts[i].left(eq)) != "charset")
            continue;
        QByteArray value = parts[i].mid(eq + 1).trimmed();
        // Quotes are removed only when the same quote both starts and ends the value.
        if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) &&
            value.endsWith(value[0]))
            value = value.mid(1, value.size() - 2);
        m.charset = value.trimmed();
        break;
    }
    return m;
}

bool isHtml(const QByteArray &essence)
{
    return essence == "text/html" || essence == "text/html-sandboxed" ||
           essence == "application/xhtml+xml";
}

bool isXml(const QByteArray &essence)
{
    if (essence == "application/xml" || essence == "application/xml-external-parsed-entity" ||
        essence == "application/xml-dtd")
        return true;
    const qsizetype slash = essence.indexOf('/');
    // Any non-text type ending "+xml" counts: "image/svg+xml" does, "text/foo+xml" does not.
    return slash > 0 && essence.left(slash) != "text" && essence.endsWith("+xml");
}

// The encoding of an XML entity: byte-order mark, declaration, else UTF-8.
QByteArray xmlCharset(const QByteArray &b)
{
    if (b.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    // The UTF-32LE mark starts with the UTF-16LE one, so the four-byte marks are tested before the
    // two-byte ones.
    if (b.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)))
        return "UTF-32BE";
    if (b.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4)))
        return "UTF-32LE";
    // Without a byte-order mark, "<?" written in UTF-16 is recognised by its zero bytes.
    if (b.startsWith("\xFE\xFF") || b.startsWith(QByteArrayView("\x00\x3C\x00\x3F", 4)))
        return "UTF-16BE";
    if (b.startsWith("\xFF\xFE") || b.startsWith(QByteArrayView("\x3C\x00\x3F\x00", 4)))
        return "UTF-16LE";
    // Only a declaration is searched, and only up to "?>"; with no "?>" it counts as empty, giving
    // UTF-8.
    if (b.startsWith("<?xml") && b.size() > 5 && isAsciiSpace(uchar(b[5]))) {
        const qsizetype end = b.indexOf("?>");
        const QByteArray decl = end < 0 ? QByteArray() : b.left(end);
        const qsizetype enc = decl.indexOf("encoding", 5);
        if (enc >= 0) {
            qsizetype p = enc + 8;
            while (p < decl.size() && isAsciiSpace(uchar(decl[p])))
                ++p;
            if (p < decl.size() && decl[p] == '=') {
                ++p;
                while (p < decl.size() && isAsciiSpace(uchar(decl[p])))
                    ++p;
                if (p < decl.size() && (decl[p] == '"' || decl[p] == '\'')) {
                    const qsizetype close = decl.indexOf(decl[p], p + 1);
                    if (close > p) {
                        const QByteArray label = decl.mid(p + 1, close - p - 1);
                        // A quoted, known label is returned trimmed and lower-cased; an unknown
                        // one gives Latin-1, not UTF-8.
                        return isKnownCharset(trimAscii(label)) ? trimAscii(label)
                                                                : kLatin1.toByteArray();
                    }
                }
            }
        }
    }
    return "UTF-8";
}

// The byte-order mark of `charset` when the body starts with it.
qsizetype bomLength(const QByteArray &body, const QByteArray &charset)
{
    // A mark is skipped only when it matches the chosen charset: "utf-8" with EF BB BF gives 3,
    // and a UTF-16 mark under "utf-8" gives 0.
    const QByteArray name = icuName(charset);
    if (name == "UTF-8" && body.startsWith("\xEF\xBB\xBF"))
        return 3;
    if (name.startsWith("UTF-32BE") && body.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)))
        return 4;
    if (name.startsWith("UTF-32LE") && body.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4)))
        return 4;
    if (name.startsWith("UTF-16BE") && body.startsWith("\xFE\xFF"))
        return 2;
    if (name.startsWith("UTF-16LE") && body.startsWith("\xFF\xFE"))
        return 2;
    return 0;
}

} // namespace

bool isKnownCharset(const QByteArray &label)
{
    // Empty labels and labels over 64 bytes fail before ICU is asked.
    if (label.isEmpty() || label.size() > 64)
        return false;
    for (const char c : label) {
        const uchar u = uchar(c);
        // Only letters, digits and . _ - : + may pass: "utf-8" does, "utf 8" stops at the space.
        if (!(isAsciiAlpha(u) || (u >= '0' && u <= '9') || c == '.' || c == '_' || c == '-' ||
              c == ':' || c == '+'))
            return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    // A converter is opened and closed again only to learn whether ICU knows the name.
    UConverter *c = ucnv_open(label.constData(), &status);
    if (c)
        ucnv_close(c);
    // Both a success status and a converter are needed.
    return U_SUCCESS(status) && c;
}

QByteArray prescanHtmlCharset(const QByteArray &body)
{
    // Only the first 1024 bytes are scanned; a shorter body is scanned whole.
    Prescan scan(QByteArrayView(body).first(qMin<qsizetype>(body.size(), 1024)));
    // An empty result means no declaration was found.
    return scan.run().value_or(QByteArray());
}

QByteArray answerCharset(const QByteArray &body, const QByteArray &contentType)
{
    const MediaType type = parseContentType(contentType);
    // For HTML a meta declaration beats the header's charset. Example: a "text/html;
    // charset=utf-8" header with a body declaring windows-1256 gives windows-1256.
    if (isHtml(type.essence)) {
        const QByteArray declared = prescanHtmlCharset(body);
        if (!declared.isEmpty())
            return declared;
    } else if (isXml(type.essence)) {
        // XML ignores the header's charset entirely.
        return xmlCharset(body);
    }
    if (!type.charset.isEmpty()) {
        const QByteArray label = trimAscii(type.charset);
        // An unknown header charset gives Latin-1, as does a header with no charset at all
        // ("text/plain").
        return isKnownCharset(label) ? label : kLatin1.toByteArray();
    }
    return kLatin1.toByteArray();
}

QString decodeAnswer(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray charset = answerCharset(body, contentType);
    Converter conv = openConverter(charset);
    // Only the exact label "ISO-8859-1", or a converter that cannot be opened, takes Qt's Latin-1
    // path. The lower-cased "iso-8859-1" from a header goes through ICU.
    if (charset == kLatin1 || !conv)
        return QString::fromLatin1(body);
    const qsizetype skip = bomLength(body, charset);
    const char *src = body.constData() + skip;
    const int32_t srcLength = int32_t(body.size() - skip);
    // Sized srcLength + 1 units, at least 2, leaving room for the NUL ucnv_toUChars writes when it
    // fits. Example: a 10-byte body gets 11 units.
    QString out(qMax<qsizetype>(srcLength, 1) + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(conv.get(), reinterpret_cast<UChar *>(out.data()),
                                   int32_t(out.size()), src, srcLength, &status);
    // On overflow ICU returns the length it needs. The buffer grows to that plus one, and the
    // converter is reset before a second conversion.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(qsizetype(length) + 1);
        status = U_ZERO_ERROR;
        ucnv_reset(conv.get());
        length = ucnv_toUChars(conv.get(), reinterpret_cast<UChar *>(out.data()),
                               int32_t(out.size()), src, srcLength, &status);
    }
    // A failed conversion falls back to Latin-1 over the whole body, byte-order mark included.
    if (U_FAILURE(status))
        return QString::fromLatin1(body);
    // Cut to the units actually written.
    out.truncate(length);
    return out;
}

} // namespace relay
