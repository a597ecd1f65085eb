#ifndef IO_INPUT_READ_TWICE_HPP
#define IO_INPUT_READ_TWICE_HPP

// A reader or a program that reads an input twice opens it a second time by its name. A named pipe,
// a device or a socket gives its bytes once: the second open would wait for a writer for ever, or
// read something else. Such an input is refused before anything of it is read.

// False after "ERROR: input '<name>' is not a regular file and cannot be read twice" when the name
// leads (through symbolic links) to a file that is not a regular one. A name that leads nowhere
// passes: opening it reports that.
bool input_readable_twice(const char* file_name);

// Prints "ERROR: the standard input ('-stdin') cannot be read twice. name the input file with '-i'",
// the refusal of the standard input where it would have to be read twice.
void report_stdin_read_twice();

#endif
