/* A stand-in for the scaler library that lacks sws_scale, to show how the
   loader treats a library with a missing entry point. */
void *sws_getContext(void) { return 0; }
void *sws_getCachedContext(void) { return 0; }
void sws_freeContext(void) {}
const void *sws_get_class(void) { return 0; }
