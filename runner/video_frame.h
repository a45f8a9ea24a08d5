// The poster-frame channel "zentor/video_frame": one still frame of a local video as RGBA.
#pragma once

#include "tolvek_embedder/fl_binary_messenger.h"

void tolvek_video_frame_register(FlBinaryMessenger* messenger);
