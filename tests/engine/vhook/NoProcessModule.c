/* A vhook module without its "Process" entry point. */
int Configure(void **context, int argc, char *argv[]) {
  (void)argc;
  (void)argv;
  *context = 0;
  return 0;
}

void Release(void *context) { (void)context; }
