#pragma once
// Stands in for the playlist document until the playlist model exists: it keeps a playlist
// file's bytes as they are, so that opening and saving through the document controller already
// works end to end and leaves the file unchanged.
#include "platform/document/Document.h"

class PlaylistStandInDocument : public platform::document::Document {
    Q_OBJECT
public:
    bool readFromData(const QByteArray& data, QString*) override
    {
        mData = data;
        return true;
    }
    std::optional<QByteArray> dataForSaving(QString*) const override { return mData; }

private:
    QByteArray mData;
};
