/*
 * Returns a copy of the text av_strerror writes, which covers unknown codes too.
 */
#include "platform/ffmpeg/ErrorText.h"

extern "C" {
#include <libavutil/error.h>
}

namespace platform::ffmpeg {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace platform::ffmpeg
