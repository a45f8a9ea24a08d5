// Entry point of the application library, called by the runner's engine.
extern "C" __attribute__((visibility("default"))) int tolvek_app_main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return 0;
}
