// A stand-in for "unrar" on the tests' program search path (Debian has no usable unrar): it appends
// its arguments, one per line, to the file named by STUB_UNRAR_RECORD and writes the file named by
// its last argument to its standard output, as "unrar p" would write an archived text. Asked for a
// technical listing ("unrar lt NAME"), it lists as many files as STUB_UNRAR_FILES says (one without
// it), each as unrar does: "Name: <name>" and "Type: File" lines.

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  if (strcmp(argv[1], "lt") == 0)
  {
    const char* files = getenv("STUB_UNRAR_FILES");
    const int count = files ? atoi(files) : 1;
    printf("\nArchive: %s\nDetails: RAR 5\n\n", argv[argc - 1]);
    for (int i = 0; i < count; i++) printf("        Name: file%d.txt\n        Type: File\n\n", i);
    return 0;
  }
  FILE* archive = fopen(argv[argc - 1], "rb");
  if (archive == nullptr) return 3;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof(buffer), archive)) > 0) fwrite(buffer, 1, count, stdout);
  fclose(archive);
  return 0;
}
