#pragma once
// One row of the schedule editor: a scheduled playlist, its start, duration and loop flag, what
// the refresh computed for it (offset to the row before, status), and the texts and colours the
// table shows for it. A row is a value: the workers take copies, the main thread applies them.
#include <QColor>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tools {

// A text and the foreground colour that carries its meaning.
struct ColoredText {
    QString text;
    QColor color;
    friend bool operator==(const ColoredText&, const ColoredText&) = default;
};

class PlaylistInfo {
public:
    // StatusUnreadablePlaylist: the file is there but cannot be read even repaired (problem()).
    enum Status { StatusOK = 0, StatusMissingPlaylist = 1, StatusMissingClips = 2, StatusClipCut = 3,
                  StatusUnreadablePlaylist = 4 };

    PlaylistInfo() = default;
    explicit PlaylistInfo(QString path) : mPath(std::move(path)) {}

    // One schedule line (without its line ending) read on the playout program's grammar; a line
    // with fewer than four fields, or a timed line whose date or time does not parse, is wrong.
    static PlaylistInfo initWithString(const QString& line);

    // Paths are kept as given: nothing here resolves links.
    static QString urlWithPathWhileResolvingAlias(const QString& path) { return path; }

    // A new row with the same path, duration, start, offset, text colour, loop and timed flags
    // (status, wrong mark and the previous row's loop flag start afresh).
    PlaylistInfo copy() const;

    const QString& path() const { return mPath; }
    void setPath(const QString& path) { mPath = path; }
    double duration() const { return mDuration; }
    void setDuration(double seconds) { mDuration = seconds; }
    // Seconds since the epoch; none for an untimed row the refresh has not placed yet.
    std::optional<double> startDateTime() const { return mStart; }
    void setStartDateTime(std::optional<double> start) { mStart = start; }
    double offset() const { return mOffset; }
    void setOffset(double seconds) { mOffset = seconds; }
    bool loop() const { return mLoop; }
    void setLoop(bool loop) { mLoop = loop; }
    bool timed() const { return mTimed; }
    void setTimed(bool timed) { mTimed = timed; }
    int status() const { return mStatus; }
    void setStatus(int status) { mStatus = status; }
    // Why the playlist could not be read (the refresh sets it with StatusUnreadablePlaylist).
    const QString& problem() const { return mProblem; }
    void setProblem(const QString& problem) { mProblem = problem; }
    bool previousLooped() const { return mPreviousLooped; }
    void setPreviousLooped(bool looped) { mPreviousLooped = looped; }
    QColor textColor() const { return mTextColor; }
    void setTextColor(const QColor& color) { mTextColor = color; }
    bool wrong() const { return mWrong; }
    void setWrong(bool wrong) { mWrong = wrong; }

    // ---- derived values ----
    std::optional<double> endDateTime() const;
    QString durationString() const;
    // offset > 0.9: black "-" and the unwrapped offset; offset < -0.9 after a row that does not
    // loop: red "+" and the same; otherwise the normal form in light grey.
    ColoredText offsetString() const;
    // The file's display name (its name without the folder).
    QString filename() const;
    // The name in the colour of the file's Finder label; that colour becomes the text colour.
    ColoredText attributedFilename();
    int finderLabel() const;
    // The image name of the status: "playlistOK", "missingPlaylist", "missingClip", "clipCut",
    // "empty" for any other value.
    QString statusIcon() const;
    // What a dragged row puts on the pasteboard.
    QVariantMap settingsDictionary() const;

private:
    QString mPath;
    double mDuration = 0;
    std::optional<double> mStart;
    double mOffset = 0;
    bool mLoop = false;
    bool mTimed = false;
    int mStatus = 0;
    QString mProblem;
    bool mPreviousLooped = false;
    QColor mTextColor = Qt::black;
    bool mWrong = false;
};

// The texts of a duration and of an offset (after a row that loops or not), as the table shows them.
QString durationText(double seconds);
ColoredText offsetText(double offset, bool previousLooped);

// The colours of the offset texts.
QColor offsetLateColor();    // black
QColor offsetGapColor();     // red
QColor offsetNeutralColor(); // light grey

}  // namespace tools
