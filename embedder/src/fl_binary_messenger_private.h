// Within the embedding layer: who handles a channel now.
#pragma once

#include "tolvek_embedder/fl_binary_messenger.h"

// The user data of the handler installed for channel, or NULL.
gpointer fl_binary_messenger_get_handler_data(FlBinaryMessenger* messenger, const gchar* channel);
