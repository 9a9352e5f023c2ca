#include "PlaylistDocument.h"

#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

#include <string>

#include "ReadRules.h"

namespace tools {

namespace pl = platform::plist;

namespace {

enum class Kind { none, sava1, kiro2, brel1 };

Kind kindOf(const pl::Dictionary& root) {
    const pl::Dictionary* settings = readrules::dictionary(&root, "Document Settings");
    if (settings == nullptr) return Kind::none;
    if (settings->contains("NodeAUniqueID")) return Kind::sava1;
    if (settings->contains("MIDI Channel for Button 0")) return Kind::kiro2;
    const pl::Dictionary* first = readrules::dictionary(&root, "Clip 0");
    if (settings->contains("PlayerName") && first != nullptr && first->contains("File Path")) return Kind::brel1;
    return Kind::none;
}

PlaylistDuration propertyListDuration(const QByteArray& data, const PlaylistReadingContext& context) {
    PlaylistDuration answer;
    pl::Value root;
    try {
        root = pl::read(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    } catch (const pl::Error&) {
        return answer;
    }
    const pl::Dictionary* playlist = root.ifDictionary();
    if (playlist == nullptr) return answer;
    const Kind kind = kindOf(*playlist);
    if (kind == Kind::none) return answer;
    for (int i = 0;; ++i) {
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

PlaylistDuration xmlDuration(const QByteArray& data, const PlaylistReadingContext& context) {
    PlaylistDuration answer;
    pugi::xml_document document;
    // The default parse: character and the five predefined entity references are expanded;
    // a document type is skipped, never read; nothing outside the bytes is looked at.
    const pugi::xml_parse_result parsed =
        document.load_buffer(data.constData(), static_cast<std::size_t>(data.size()), pugi::parse_default);
    if (!parsed) return answer;
    const pugi::xml_node root = document.document_element();
    for (const pugi::xml_node& element : root.children("playlistItem"))
        PlaylistDocument::addItem(PlaylistItem::initWithXMLElement(element, context), answer);
    return answer;
}

}  // namespace

void PlaylistDocument::addItem(const PlaylistItem& item, PlaylistDuration& answer) {
    if (item.validationStatus() == kValidationInvalid || item.validationStatus() == kValidationOffline)
        ++answer.missingItems;
    else
        answer.duration += item.durationInSeconds();
    if (item.playbackMode() == kPlaybackLoop) answer.containsLoopingClip = true;
}

PlaylistDuration PlaylistDocument::durationOfPlaylistData(const QByteArray& data, const QString& extension,
                                                          const PlaylistReadingContext& context) {
    if (extension == QLatin1String("vpls") || extension == QLatin1String("apls"))
        return propertyListDuration(data, context);
    if (extension == QLatin1String("xpls")) return xmlDuration(data, context);
    return {};
}

PlaylistDuration PlaylistDocument::durationOfPlaylistAtPath(const QString& path, const PlaylistReadingContext& context) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return {};
    return durationOfPlaylistData(data, QFileInfo(path).suffix(), context);
}

}  // namespace tools
