#ifndef CODEC_CODER_THREADS_HPP
#define CODEC_CODER_THREADS_HPP

// How many worker threads a point reader or writer may start to code chunks (or move raw blocks)
// beside the calling thread. Workers change no byte of any output: they only let the chunks of
// one file be coded side by side. By default one fewer than the processors the process may use.
unsigned coder_threads();

// Overrides the default for the whole process (0: code everything on the calling thread);
// for tests that compare both ways.
void set_coder_threads(unsigned threads);

// The environment variable that lowers the processors a process counts as its own to a whole number
// (at least 1); the -cores runner sets it for each child to the child's share of the machine.
extern const char* const PROCESSORS_VARIABLE;

// The processors this process may run on (its affinity mask), lowered by PROCESSORS_VARIABLE when
// that holds a whole number from 1 on; at least 1.
unsigned processors_of_process();

// The processors each of `processes` processes that run at once gets of `processors`: an equal
// share, at least 1.
unsigned processors_share(unsigned processors, unsigned processes);

#endif
