/* A vhook module for the tests: paints a square at the top left of the
   picture's first plane with one value, and writes what it was asked to do
   to a log file, one line per call.
   Arguments: value (0..255, default 255; "refuse" makes Configure fail),
   side of the square in pixels (default 64), log file (default none). */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  uint8_t *data[4];
  int linesize[4];
} Picture;

typedef struct {
  int value, side;
  char *log;
} Context;

static void Note(const Context *c, const char *line) {
  if (!c->log) return;
  FILE *f = fopen(c->log, "a");
  if (!f) return;
  fputs(line, f);
  fputc('\n', f);
  fclose(f);
}

int Configure(void **context, int argc, char *argv[]) {
  if (argc > 1 && strcmp(argv[1], "refuse") == 0) return 1;
  Context *c = calloc(1, sizeof *c);
  if (!c) return 1;
  c->value = argc > 1 ? atoi(argv[1]) : 255;
  c->side = argc > 2 ? atoi(argv[2]) : 64;
  c->log = argc > 3 ? strdup(argv[3]) : NULL;
  char line[256];
  snprintf(line, sizeof line, "Configure %d %s", argc, argv[0]);
  Note(c, line);
  *context = c;
  return 0;
}

void Process(void *context, Picture *picture, int pixFmt, int width, int height, int64_t pts) {
  const Context *c = context;
  const int w = c->side < width ? c->side : width, h = c->side < height ? c->side : height;
  for (int y = 0; y < h; y++) memset(picture->data[0] + (ptrdiff_t)y * picture->linesize[0], c->value, (size_t)w);
  char line[256];
  snprintf(line, sizeof line, "Process %dx%d %d %lld", width, height, pixFmt, (long long)pts);
  Note(c, line);
}

void Release(void *context) {
  Context *c = context;
  Note(c, "Release");
  free(c->log);
  free(c);
}
