// A library that loads but holds no app entry point. It links nothing of the
// program, so loading it as the app library brings no second copy of any
// library the runner has loaded already.
extern "C" __attribute__((visibility("default"))) int korvidLibraryWithoutAppEntry() { return 0; }
