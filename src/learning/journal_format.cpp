/*
 * Defines the journal's line format: fields split by single spaces, then a space, the CRC-32 of
 * those fields as eight lowercase hex digits, and a newline. The writers build each line and seal
 * it with finishLine. The readers check each line with splitChecked; readHeader then parses the
 * first line, and readRecords turns each later line into a call on a RecordVisitor, chosen by its
 * first field. Identities and sections are percent-escaped so that no field holds a space or a
 * line break, and a line that fails any check is counted as damaged and skipped.
 */
#include "learning/journal_format.h"

#include <array>
#include <charconv>
#include <cstring>

namespace parlova::journal {

namespace {

// CRC-32 tables for eight bytes at a time (the reflected IEEE polynomial).
struct CrcTables {
    std::array<std::array<std::uint32_t, 256>, 8> t {};
    // Row 0 is the byte-at-a-time table; each further row advances the previous one by one zero
    // byte, which lets crc32 fold eight input bytes per step.
    constexpr CrcTables()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
    }
};
constexpr CrcTables kCrc;

constexpr char kHex[] = "0123456789abcdef";

// A raw space would split a field and a newline would end the line; '%' is escaped so that every
// '%' on the line starts an escape. Bytes from 0x80 up pass through unchanged.
bool needsEscape(unsigned char c)
{
    return c <= 0x20 || c == 0x7f || c == '%';
}

// For example, "a b%" becomes "a%20b%25".
void appendEscaped(std::string &out, std::string_view text)
{
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
}

// Accepts both letter cases; splitChecked rejects uppercase separately for checksums.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes appendEscaped into out; false when the text is not as a writer makes it.
bool unescape(std::string_view text, std::string &out)
{
    // Besides rejecting bad escapes, this also rejects a raw byte a writer would have escaped, and
    // a result that is empty or longer than kMaxIdentityBytes; "%4" at the end fails because two
    // digits must follow.
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            if (needsEscape(static_cast<unsigned char>(c)))
                return false;
            out += c;
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return !out.empty() && out.size() <= kMaxIdentityBytes;
}

void finishLine(std::string &line)
{
    // The checksum covers exactly what splitChecked later takes as the body: the line minus its
    // last nine bytes. The digits are written most significant first.
    const std::uint32_t crc = crc32(line);
    line += ' ';
    for (int shift = 28; shift >= 0; shift -= 4)
        line += kHex[(crc >> shift) & 15];
    line += '\n';
}

template <typename T> bool number(std::string_view text, T &value)
{
    // Only the canonical decimal spelling is accepted, so "007" and "+7" fail while "0" passes;
    // from_chars also rejects out-of-range values. A signed T accepts "-5", so callers check the
    // range afterwards.
    if (text.empty() || (text.size() > 1 && text[0] == '0') || text[0] == '+')
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// A line without its newline split at single spaces, its checksum checked.
// At most kFields fields besides the checksum.
constexpr std::size_t kFields = 6;
struct Fields {
    std::array<std::string_view, kFields> f;
    std::size_t count { 0 };
};

bool splitChecked(std::string_view line, Fields &out)
{
    // Ten bytes is the shortest possible line: a one-byte body, a space and eight digits.
    if (line.size() > kMaxLineBytes || line.size() < 10)
        return false;
    const std::string_view body = line.substr(0, line.size() - 9);
    const std::string_view check = line.substr(line.size() - 8);
    if (line[line.size() - 9] != ' ')
        return false;
    std::uint32_t stated = 0;
    for (const char c : check) {
        const int v = hexValue(c);
        // Lowercase only, as finishLine writes it, so a checksum has exactly one accepted
        // spelling.
        if (v < 0 || (c >= 'A' && c <= 'F'))
            return false;
        stated = stated << 4 | std::uint32_t(v);
    }
    if (crc32(body) != stated)
        return false;
    out.count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = body.find(' ', start);
        const std::string_view field
            = body.substr(start, space == std::string_view::npos ? space : space - start);
        // An empty field, from a doubled, leading or trailing space, or a seventh field makes the
        // line damaged.
        if (field.empty() || out.count == kFields)
            return false;
        out.f[out.count++] = field;
        if (space == std::string_view::npos)
            return true;
        start = space + 1;
    }
}

bool validTime(std::int64_t ms)
{
    // The years 1970 to 9999: a due time stays far from overflow.
    return ms >= 0 && ms <= 253'402'300'799'999;
}

} // namespace

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc)
{
    // Inverting the value on the way in and out lets one call's result be passed as `crc` to
    // continue over the next piece, as if the pieces were one string.
    crc = ~crc;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t n = bytes.size();
    const auto &t = kCrc.t;
    // Each step XORs the first four bytes, read little-endian whatever the host order, into the
    // crc and looks up the other four directly; fewer than eight leftover bytes go one at a time.
    while (n >= 8) {
        const std::uint32_t a = crc
            ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                | std::uint32_t(p[3]) << 24);
        crc = t[7][a & 0xff] ^ t[6][(a >> 8) & 0xff] ^ t[5][(a >> 16) & 0xff] ^ t[4][a >> 24] ^ t[3][p[4]]
            ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--)
        crc = t[0][(crc ^ *p++) & 0xff] ^ (crc >> 8);
    return ~crc;
}

Header readHeader(std::string_view bytes)
{
    Header h;
    const std::size_t newline = bytes.find('\n', 0);
    // Without a newline, length and status are left as they were unless more than a line's worth
    // has arrived.
    if (newline == std::string_view::npos) {
        // A header never grows past a line's length: more without a newline
        // is not a journal.
        if (bytes.size() > kMaxLineBytes)
            h.status = HeaderStatus::NotAJournal;
        return h;
    }
    // Includes the newline, so records start right after it; readJournalFile resumes from and
    // restarts at this offset.
    h.length = newline + 1;
    Fields fields;
    int version = 0;
    // Exactly three fields are required: kMagic, a version of at least 1, and a valid device
    // identity. A larger version still parses and is reported as Newer.
    if (!splitChecked(bytes.substr(0, newline), fields) || fields.count != 3 || fields.f[0] != kMagic
        || !number(fields.f[1], version) || version < 1 || !isDeviceIdentity(fields.f[2])) {
        h.status = HeaderStatus::NotAJournal;
        return h;
    }
    h.version = version;
    h.device = std::string(fields.f[2]);
    h.status = version > kFormatVersion ? HeaderStatus::Newer : HeaderStatus::Ok;
    return h;
}

// Only whole lines are parsed; result.end stops just past the last newline, so the caller carries
// a trailing partial line into the next chunk.
ReadResult readRecords(std::string_view bytes, RecordVisitor &visitor)
{
    ReadResult result;
    Fields fields;
    std::string identity, section;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const void *found = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
        if (!found)
            break;
        const std::size_t newline = std::size_t(static_cast<const char *>(found) - bytes.data());
        const std::string_view line = bytes.substr(at, newline - at);
        at = newline + 1;
        // A damaged line still moves end past itself, so it is counted once and never read again.
        result.end = at;
        bool ok = splitChecked(line, fields);
        if (ok) {
            const std::string_view kind = fields.f[0];
            std::uint32_t n = 0, bank = 0;
            if (kind == "b") {
                ok = fields.count == 3 && number(fields.f[1], n) && n <= kMaxNumber
                    && unescape(fields.f[2], identity);
                if (ok)
                    visitor.bank(n, identity);
            } else if (kind == "q") {
                // The fifth field, the section, is optional, because questionLine leaves it out
                // when it would overflow the line.
                ok = (fields.count == 4 || fields.count == 5) && number(fields.f[1], n) && n <= kMaxNumber
                    && number(fields.f[2], bank) && unescape(fields.f[3], identity);
                section.clear();
                if (ok && fields.count == 5)
                    ok = unescape(fields.f[4], section);
                if (ok)
                    visitor.question(n, bank, identity, section);
            } else if (kind == "f") {
                ForgetRecord r;
                ok = fields.count == 4 && number(fields.f[1], r.seq) && r.seq > 0
                    && number(fields.f[2], r.timeMs) && validTime(r.timeMs) && number(fields.f[3], r.bank);
                if (ok)
                    visitor.forget(r);
            } else {
                // Any other first field is read as a grade, which has no letter tag: sequence
                // number, time, question number, a single rating digit from 1 to 4, and fuzz as
                // "-" (stored as -1) or 0..999. For example, "7 5000 2 3 41" gives seq 7, question
                // 2, rating 3, fuzz 41.
                GradeRecord r;
                ok = fields.count == 5 && number(fields.f[0], r.seq) && r.seq > 0
                    && number(fields.f[1], r.timeMs) && validTime(r.timeMs) && number(fields.f[2], r.question)
                    && fields.f[3].size() == 1 && fields.f[3][0] >= '1' && fields.f[3][0] <= '4';
                if (ok) {
                    r.rating = fields.f[3][0] - '0';
                    if (fields.f[4] == "-")
                        r.fuzz = -1;
                    else
                        ok = number(fields.f[4], r.fuzz) && r.fuzz >= 0 && r.fuzz <= 999;
                }
                if (ok)
                    visitor.grade(r);
            }
        }
        if (!ok)
            ++result.damaged;
    }
    return result;
}

std::string headerLine(std::string_view device)
{
    std::string line(kMagic);
    line += ' ';
    line += std::to_string(kFormatVersion);
    line += ' ';
    line += device;
    finishLine(line);
    return line;
}

std::string bankLine(std::uint32_t n, std::string_view identity)
{
    std::string line = "b " + std::to_string(n) + ' ';
    appendEscaped(line, identity);
    finishLine(line);
    return line;
}

std::string questionLine(std::uint32_t n, std::uint32_t bank, std::string_view identity, std::string_view section)
{
    std::string line = "q " + std::to_string(n) + ' ' + std::to_string(bank) + ' ';
    appendEscaped(line, identity);
    if (!section.empty()) {
        // A section too long for the line is left out: the card is then
        // filed where a grade here places it.
        std::string withSection = line + ' ';
        appendEscaped(withSection, section);
        // The nine bytes are the space and checksum that finishLine adds; the newline is not
        // counted, matching splitChecked's limit.
        if (withSection.size() + 9 <= kMaxLineBytes)
            line = std::move(withSection);
    }
    finishLine(line);
    return line;
}

std::string gradeLine(const GradeRecord &r)
{
    // Written with no kind letter, so readRecords reads it through its fallback branch.
    std::string line = std::to_string(r.seq) + ' ' + std::to_string(r.timeMs) + ' '
        + std::to_string(r.question) + ' ' + char('0' + r.rating) + ' '
        + (r.fuzz < 0 ? std::string("-") : std::to_string(r.fuzz));
    finishLine(line);
    return line;
}

std::string forgetLine(const ForgetRecord &r)
{
    std::string line
        = "f " + std::to_string(r.seq) + ' ' + std::to_string(r.timeMs) + ' ' + std::to_string(r.bank);
    finishLine(line);
    return line;
}

bool isJournalName(std::string_view name)
{
    // Hidden names are the engines' own files and half-made copies
    // (".syncthing.X.tmp", ".~lock", ".X.~1a2b"), never a journal.
    return name.size() > kFilePrefix.size() + kFileSuffix.size()
        && name.substr(0, kFilePrefix.size()) == kFilePrefix
        && name.substr(name.size() - kFileSuffix.size()) == kFileSuffix;
}

std::string journalName(std::string_view device)
{
    // Differs from legacyJournalName only by ".v2" before the suffix; both names pass
    // isJournalName.
    return std::string(kFilePrefix) + std::string(device) + ".v2" + std::string(kFileSuffix);
}

std::string legacyJournalName(std::string_view device)
{
    return std::string(kFilePrefix) + std::string(device) + std::string(kFileSuffix);
}

bool isDeviceIdentity(std::string_view device)
{
    // Allows only lowercase letters, digits and '-', 1 to 64 bytes, none of which needs escaping,
    // so the header carries the identity raw.
    if (device.empty() || device.size() > 64)
        return false;
    for (const char c : device)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'))
            return false;
    return true;
}

} // namespace parlova::journal
