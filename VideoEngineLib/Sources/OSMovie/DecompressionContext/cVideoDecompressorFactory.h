#pragma once
// The video decompression context of a movie clip, as its data source makes it for the video
// track node: the display size of the stored picture, the clip's picture rectangle, and the
// clip's compressed frames from the track's frame queue pair.
#include "OSMovie.h"
#include "cDecompressionContext.h"

class cAVFrameQueue;

// Logs the start line, then makes the context (it throws as the context's constructor does).
// The context takes its frames from the video side of frameQueue.
cQT6VideoDecompressionContext* OS_NewVideoDecompressionContext(cDataSource* source, cVideoFrameQueue* queue,
                                                               OS_Video_FieldOrder fieldOrder,
                                                               const platform::movie::CodecParameters& description,
                                                               bool hasNonSyncSamples, bool cutAudioWhenVideoEnds,
                                                               cAVFrameQueue* frameQueue);
