// The video player plug-in library; registration is its single exported function.
extern "C" __attribute__((visibility("default"))) void tolvek_video_player_linux_plugin_register_with_registrar(void*) {}
