/* A vhook module with "Process" alone: it takes no arguments. */
#include <stdint.h>

void Process(void *context, void *picture, int pixFmt, int width, int height, int64_t pts) {
  (void)context;
  (void)picture;
  (void)pixFmt;
  (void)width;
  (void)height;
  (void)pts;
}
