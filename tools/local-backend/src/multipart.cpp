/*
 * Reads multipart/form-data bodies. headerParam pulls one parameter out of a header value such as
 * a Content-Disposition or a Content-Type. multipartBoundary uses it to find the boundary, and
 * parseMultipart then splits the body on that boundary into parts. Each part carries its name, its
 * filename if any, its content type and its raw bytes. Any structural problem makes the whole
 * parse return nullopt rather than a partial list.
 */
#include "multipart.h"

#include <QList>

namespace lb {

namespace {

// Value of a parameter in a header such as 'form-data; name="x"; filename="a b.png"'.
std::optional<QByteArray> headerParam(const QByteArray& header, const QByteArray& param)
{
    // The first token, such as form-data, is skipped. Parameters start only after the first ';'.
    qsizetype i = header.indexOf(';');
    while (i >= 0 && i < header.size()) {
        ++i;
        while (i < header.size() && (header[i] == ' ' || header[i] == '\t'))
            ++i;
        const qsizetype eq = header.indexOf('=', i);
        // Text without an '=' ends the search with nothing, even when a later parameter would have
        // matched.
        if (eq < 0)
            return std::nullopt;
        // Names are lowercased before they are compared, so param has to be passed in lowercase.
        // Values keep their case.
        const QByteArray name = header.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray value;
        if (i < header.size() && header[i] == '"') {
            ++i;
            while (i < header.size() && header[i] != '"') {
                // Inside quotes a backslash escapes the next byte, so "a\"b" gives a"b.
                if (header[i] == '\\' && i + 1 < header.size())
                    ++i;
                value += header[i++];
            }
            // If the quote is never closed, i ends up past the end, indexOf returns -1 and the
            // while loop stops.
            ++i; // closing quote
            i = header.indexOf(';', i);
        } else {
            const qsizetype end = header.indexOf(';', i);
            value = header.mid(i, end < 0 ? -1 : end - i).trimmed();
            // end is -1 for the last parameter, which stops the loop after this comparison.
            i = end;
        }
        if (name == param)
            return value;
    }
    return std::nullopt;
}

} // namespace

QByteArray multipartBoundary(const QByteArray& contentType)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return {};
    // "multipart/form-data; boundary=XyZ" gives XyZ. Any other content type, or one with no
    // boundary, gives an empty array.
    return headerParam(contentType, "boundary").value_or(QByteArray());
}

std::optional<std::vector<MultipartPart>> parseMultipart(const QByteArray& body, const QByteArray& boundary)
{
    if (boundary.isEmpty())
        return std::nullopt;
    // Any preamble before the first delimiter is skipped.
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return std::nullopt;
    std::vector<MultipartPart> parts;
    for (;;) {
        pos += delimiter.size();
        // A delimiter followed by "--" closes the body. Whatever comes after it is ignored, and
        // every part seen so far is returned.
        if (body.mid(pos, 2) == "--")
            return parts; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return std::nullopt;
        MultipartPart part;
        // Header lines are split on '\n', and trimming removes the '\r' before it.
        for (const QByteArray& line : body.mid(pos, headEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            // A line with no name before its colon is skipped instead of failing the parse.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = headerParam(value, "name").value_or(QByteArray());
                if (auto f = headerParam(value, "filename")) {
                    part.filename = *f;
                    part.isFile = true;
                }
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        const qsizetype dataStart = headEnd + 4;
        // The CRLF in front of the next delimiter belongs to that delimiter, not to the data. For
        // boundary b, the body --b, CRLF, a Content-Disposition with name="f", a blank line, hi,
        // CRLF, --b-- gives one part f with data "hi".
        const qsizetype next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0)
            return std::nullopt;
        part.data = body.mid(dataStart, next - dataStart);
        parts.push_back(std::move(part));
        // pos is moved past the CRLF onto the "--" of the next delimiter, which the loop's first
        // step then skips.
        pos = next + 2;
    }
}

} // namespace lb
