// A library in the host directory that is no plugin: it has no TavolinMain.
extern "C" __attribute__((visibility("default"))) int NotAPlugin() { return 1; }
