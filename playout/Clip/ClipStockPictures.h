#pragma once
// The application's two stock thumbnails, drawn at the thumbnail size (80 x 60): "QuestionMark"
// for a clip whose picture could not be made, "Offline" for a clip whose file is missing or
// unusable. Shapes only, so that they draw without a font or a display.
#include <QImage>
#include <QString>

namespace playout {

inline constexpr int kThumbnailWidth = 80;
inline constexpr int kThumbnailHeight = 60;

// The picture of that name ("QuestionMark" or "Offline"); a null image for any other name.
QImage applicationImage(const QString& name);

}  // namespace playout
