#ifndef CODEC_CODER_THREADS_HPP
#define CODEC_CODER_THREADS_HPP

// How many worker threads a point reader or writer may start to code chunks (or move raw blocks)
// beside the calling thread. Workers change no byte of any output: they only let the chunks of
// one file be coded side by side. By default one fewer than the machine's cores, at most 3.
unsigned coder_threads();

// Overrides the default for the whole process (0: code everything on the calling thread);
// for tests that compare both ways and for programs that already run one process per core.
void set_coder_threads(unsigned threads);

#endif
