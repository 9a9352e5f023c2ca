#pragma once
// The pictures of the playlist table, drawn by the program itself: the clip states ("Playing.tif",
// "Paused.tif", "Offline.tif", "Locked.tif"), the clip marks ("MIDI.tif", "In Point.tif",
// "Out Point.tif", "HoldLastFrame.tif", "Stop.tif", "SkipToNext.tif", "Loop.tif", "Action.tif",
// "Resize.tif") and the eight small status pictures of the status column ("PlayingSmall",
// "LockedSmall", "PausedSmall", "OfflineSmall", "HoldLastFrameSmall", "LoopSmall",
// "SkipToNextSmall", "StopSmall"), in that order. Each is made once; a name that is none of
// these gives a null image. Main thread.
#include <QImage>
#include <QString>
#include <QStringList>

namespace playout {

QImage playlistArtwork(const QString& name);
// The status pictures' names, by index 0 to 7.
const QStringList& statusImageNames();

}  // namespace playout
