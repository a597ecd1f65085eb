// A program for the front-end's run tests: writes its working directory and every argument, each
// ended by a zero byte, to "argv_record.bin" in its working directory. With the first argument
// "--exit" and a number it ends with that exit code, after "ERROR: recorder ends with <number>".

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
  char cwd[4096];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return 90;
  FILE* record = fopen("argv_record.bin", "wb");
  if (record == nullptr) return 91;
  fwrite(cwd, 1, strlen(cwd) + 1, record);
  for (int i = 0; i < argc; i++) fwrite(argv[i], 1, strlen(argv[i]) + 1, record);
  fclose(record);
  if (argc > 2 && strcmp(argv[1], "--exit") == 0)
  {
    fprintf(stderr, "ERROR: recorder ends with %d\n", atoi(argv[2]));
    return atoi(argv[2]);
  }
  return 0;
}
