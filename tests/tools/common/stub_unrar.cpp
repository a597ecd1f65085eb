// A stand-in for "unrar" on the tests' program search path (Debian has no usable unrar): it appends
// its arguments, one per line, to the file named by STUB_UNRAR_RECORD and writes the file named by
// its last argument to its standard output, as "unrar p" would write an archived text.

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
  const char* record_name = getenv("STUB_UNRAR_RECORD");
  if (record_name)
  {
    FILE* record = fopen(record_name, "a");
    if (record == nullptr) return 2;
    for (int i = 1; i < argc; i++) fprintf(record, "%s\n", argv[i]);
    fclose(record);
  }
  if (argc < 2) return 2;
  FILE* archive = fopen(argv[argc - 1], "rb");
  if (archive == nullptr) return 3;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof(buffer), archive)) > 0) fwrite(buffer, 1, count, stdout);
  fclose(archive);
  return 0;
}
