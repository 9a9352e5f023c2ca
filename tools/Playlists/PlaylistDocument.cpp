/*
 * Adds up the running time, the missing clips and the looping flag of a playlist file. The path
 * version reads the bytes and hands them to the data version, which picks the property list reader
 * or the XML reader by extension. Both readers turn each clip into a PlaylistItem and pass it to
 * addItem, the one place where the sums change. XML that fails to parse gets a second try after
 * repairMarkup, which rewrites the text in a single pass with a stack of open elements. Failures
 * come back as an empty answer with a reason, not as an exception.
 */
#include "PlaylistDocument.h"

#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "ReadRules.h"

namespace tools {

namespace pl = platform::plist;

namespace {

// Found once from the root and then used for each clip, so one playlist is read by one set of
// rules.
enum class Kind { none, sava1, kiro2, brel1 };

// The first marker found wins: settings with both "NodeAUniqueID" and "PlayerName" are sava1. The
// last kind also looks into the first clip, so without "Clip 0" it is none.
Kind kindOf(const pl::Dictionary& root) {
    const pl::Dictionary* settings = readrules::dictionary(&root, "Document Settings");
    if (settings == nullptr) return Kind::none;
    if (settings->contains("NodeAUniqueID")) return Kind::sava1;
    if (settings->contains("MIDI Channel for Button 0")) return Kind::kiro2;
    const pl::Dictionary* first = readrules::dictionary(&root, "Clip 0");
    if (settings->contains("PlayerName") && first != nullptr && first->contains("File Path")) return Kind::brel1;
    return Kind::none;
}

PlaylistDuration propertyListDuration(const QByteArray& data, const PlaylistReadingContext& context, QString& problem) {
    PlaylistDuration answer;
    pl::Value root;
    try {
        root = pl::read(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    } catch (const pl::Error& error) {
        problem = QStringLiteral("The playlist is not a property list that can be read (%1).")
                             .arg(QString::fromUtf8(error.what()));
        return answer;
    }
    const pl::Dictionary* playlist = root.ifDictionary();
    if (playlist == nullptr) return answer;
    const Kind kind = kindOf(*playlist);
    if (kind == Kind::none) return answer;
    for (int i = 0;; ++i) {
        // The numbers carry no padding and the first gap ends the list: with clips 0, 1 and 3, two
        // are counted. An entry that is not a dictionary does not end it, but reaches the item as
        // a null clip.
        const pl::Value* entry = playlist->find("Clip " + std::to_string(i));
        if (entry == nullptr) break;
        const pl::Dictionary* clip = entry->ifDictionary();
        switch (kind) {
        case Kind::sava1: PlaylistDocument::addItem(PlaylistItem::initWithSava1Dictionary(clip, context), answer); break;
        case Kind::kiro2: PlaylistDocument::addItem(PlaylistItem::initWithKiro2Dictionary(clip, context), answer); break;
        case Kind::brel1: PlaylistDocument::addItem(PlaylistItem::initWithBrel1Dictionary(clip, context), answer); break;
        case Kind::none: break;
        }
    }
    return answer;
}

PlaylistDuration xmlDuration(const QByteArray& data, const PlaylistReadingContext& context, QString& problem) {
    PlaylistDuration answer;
    pugi::xml_document document;
    // The default parse: character and the five predefined entity references are expanded;
    // a document type is skipped, never read; nothing outside the bytes is looked at.
    pugi::xml_parse_result parsed =
        document.load_buffer(data.constData(), static_cast<std::size_t>(data.size()), pugi::parse_default);
    // Repair runs only after a failed parse, so markup that parses is read exactly as it stands.
    if (!parsed) {
        const QByteArray repaired = PlaylistDocument::repairMarkup(data);
        parsed = document.load_buffer(repaired.constData(), static_cast<std::size_t>(repaired.size()), pugi::parse_default);
        if (!parsed) {
            // The byte position counts in the repaired text, which can differ from the position in
            // the file.
            problem = QStringLiteral("The XML playlist cannot be read, even repaired: %1 (at byte %2).")
                                 .arg(QString::fromUtf8(parsed.description()))
                                 .arg(static_cast<qlonglong>(parsed.offset));
            return answer;
        }
    }
    const pugi::xml_node root = document.document_element();
    for (const pugi::xml_node& element : root.children("playlistItem"))
        PlaylistDocument::addItem(PlaylistItem::initWithXMLElement(element, context), answer);
    return answer;
}

bool isNameStart(char c) {
    // The character functions need an unsigned value, as a negative char is undefined for them.
    // Bytes from 0x80 up are accepted so that UTF-8 names stay whole.
    const auto u = static_cast<unsigned char>(c);
    return std::isalpha(u) || c == '_' || c == ':' || u >= 0x80;
}

bool isNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return isNameStart(c) || std::isdigit(u) || c == '-' || c == '.';
}

// Whether `at` (just after "&") starts one of XML's five entities or a character reference.
bool startsEntity(const QByteArray& data, qsizetype at) {
    // The semicolon is part of each name, so an entity without it does not count. Near the end of
    // the data, mid returns a shorter piece that simply does not match.
    static const char* const names[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
    for (const char* name : names)
        if (data.mid(at, static_cast<qsizetype>(std::strlen(name))) == name) return true;
    if (at >= data.size() || data[at] != '#') return false;
    // At least one digit and a closing semicolon are needed: "#38;" and "#x26;" pass, "#;" and
    // "#x;" do not.
    qsizetype i = at + 1;
    const bool hex = i < data.size() && data[i] == 'x';
    if (hex) ++i;
    const qsizetype digits = i;
    while (i < data.size() && (hex ? std::isxdigit(static_cast<unsigned char>(data[i])) : std::isdigit(static_cast<unsigned char>(data[i]))))
        ++i;
    return i > digits && i < data.size() && data[i] == ';';
}

// The end of a tag that starts at `at` ("<"): the index of its ">" outside quoted values, or -1.
qsizetype tagEnd(const QByteArray& data, qsizetype at) {
    // Holds the quote character that opened the current value, or 0 outside one. The other kind of
    // quote and any angle bracket inside the value are passed over.
    char quote = 0;
    for (qsizetype i = at + 1; i < data.size(); ++i) {
        const char c = data[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        } else if (c == '<') {
            return -1;  // a new tag begins: this one never ended
        }
    }
    return -1;
}

}  // namespace

QByteArray PlaylistDocument::repairMarkup(const QByteArray& data) {
    QByteArray out;
    out.reserve(data.size() + 64);
    // Names of the elements whose opening tag is already in the output and whose closing tag is
    // not, outermost first.
    std::vector<QByteArray> open;
    // Writes the missing closing tags from the innermost outwards until only the given number of
    // elements is open.
    auto closeTo = [&](std::size_t depth) {
        while (open.size() > depth) {
            out += "</" + open.back() + '>';
            open.pop_back();
        }
    };
    qsizetype i = 0;
    while (i < data.size()) {
        const char c = data[i];
        if (c == '&') {
            // Only the ampersand is consumed. The rest of an entity follows as plain characters,
            // so "AT&T" is escaped while an entity stays as it was.
            out += startsEntity(data, i + 1) ? QByteArray("&") : QByteArray("&amp;");
            ++i;
            continue;
        }
        if (c != '<') {
            out += c;
            ++i;
            continue;
        }
        // Markup kept whole when it ends: comments, CDATA, processing instructions, declarations.
        struct Span { const char* open; const char* close; };
        // The order matters: the last, shortest opening also fits comments and CDATA, and would
        // end them at the first ">" inside.
        static const Span spans[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
        bool spanned = false;
        for (const Span& span : spans) {
            if (!data.mid(i, static_cast<qsizetype>(std::strlen(span.open))).startsWith(span.open)) continue;
            // The search starts behind the opening mark, so its own characters cannot be taken for
            // the end.
            const qsizetype end = data.indexOf(span.close, i + static_cast<qsizetype>(std::strlen(span.open)));
            if (end < 0) {
                i = data.size();  // never ends: the rest is dropped
            } else {
                const qsizetype next = end + static_cast<qsizetype>(std::strlen(span.close));
                out += data.mid(i, next - i);
                i = next;
            }
            spanned = true;
            break;
        }
        if (spanned) continue;
        const bool closing = i + 1 < data.size() && data[i + 1] == '/';
        const qsizetype nameAt = i + (closing ? 2 : 1);
        const qsizetype end = tagEnd(data, i);
        // The length is checked before the byte is looked at. In "a < b" only the bracket is
        // replaced, and scanning goes on right after it.
        if (nameAt >= data.size() || !isNameStart(data[nameAt]) || end < 0) {
            out += "&lt;";  // a "<" that starts no tag
            ++i;
            continue;
        }
        qsizetype nameEnd = nameAt;
        while (nameEnd < end && isNameChar(data[nameEnd])) ++nameEnd;
        const QByteArray name = data.mid(nameAt, nameEnd - nameAt);
        if (closing) {
            // Closes the nearest open element of that name and every one left open inside it;
            // a closing tag of nothing open is dropped.
            for (std::size_t depth = open.size(); depth-- > 0;) {
                if (open[depth] != name) continue;
                // With a, b and c open, a closing b is found at depth 1: closeTo(2) first closes
                // c, then b itself is closed and only a stays open.
                closeTo(depth + 1);
                out += "</" + name + '>';
                open.pop_back();
                break;
            }
        } else {
            // An element holds none of its own name directly: one left open ends where the next
            // of its name begins (an item left open before the next item).
            if (!open.empty() && open.back() == name) closeTo(open.size() - 1);
            out += data.mid(i, end + 1 - i);
            // A tag that ends in a slash has no content, so it must not wait on the stack for a
            // closing tag.
            const bool empty = data[end - 1] == '/';
            if (!empty) open.push_back(name);
        }
        i = end + 1;
    }
    // Whatever is still open at the end of the data is closed here, also after an unfinished
    // comment dropped the rest.
    closeTo(0);
    return out;
}

// Clips of 10 and 20 seconds with an offline one between them give 30 seconds and 1 missing. The
// looping flag is set even by a clip that is missing.
void PlaylistDocument::addItem(const PlaylistItem& item, PlaylistDuration& answer) {
    if (item.validationStatus() == kValidationInvalid || item.validationStatus() == kValidationOffline)
        ++answer.missingItems;
    else
        answer.duration += item.durationInSeconds();
    if (item.playbackMode() == kPlaybackLoop) answer.containsLoopingClip = true;
}

PlaylistDuration PlaylistDocument::durationOfPlaylistData(const QByteArray& data, const QString& extension,
                                                          const PlaylistReadingContext& context, QString* problem) {
    QString why;
    PlaylistDuration answer;
    if (extension == QLatin1String("vpls") || extension == QLatin1String("apls"))
        answer = propertyListDuration(data, context, why);
    else if (extension == QLatin1String("xpls"))
        answer = xmlDuration(data, context, why);
    // Written on success as well, so a reason left from an earlier call does not survive.
    if (problem) *problem = why;
    return answer;
}

PlaylistDuration PlaylistDocument::durationOfPlaylistAtPath(const QString& path, const PlaylistReadingContext& context,
                                                            QString* problem) {
    // Cleared first because a path that is no file returns just below with an empty answer and no
    // reason.
    if (problem) problem->clear();
    QFile file(path);
    if (!QFileInfo(path).isFile()) return {};
    const QString unreadable = QStringLiteral("The playlist file cannot be read.");
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem) *problem = unreadable;
        return {};
    }
    const QByteArray data = file.readAll();
    // readAll cannot report a failure itself, so the file's error state tells a broken read from a
    // short file.
    if (file.error() != QFileDevice::NoError) {
        if (problem) *problem = unreadable;
        return {};
    }
    return durationOfPlaylistData(data, QFileInfo(path).suffix(), context, problem);
}

}  // namespace tools
