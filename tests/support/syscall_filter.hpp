#ifndef TESTS_SUPPORT_SYSCALL_FILTER_HPP
#define TESTS_SUPPORT_SYSCALL_FILTER_HPP

// Makes one system call of the calling thread fail or trap, so that a test can fail a step the
// system would rarely refuse. The filter stays for the life of the thread (and of the threads it
// starts): tests set it in a child process or in a thread of their own.
//
// Where the system refuses seccomp filters to the process (a container that forbids them), a test
// skips, as on a processor whose registers it does not set: a forked child ends with FILTER_REFUSED
// and writes the cause to its error stream (end_filter_refused), where the test reads the reason.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

// the exit code of a forked child whose filter the system refused
const int FILTER_REFUSED = 96;

// Ends a forked child whose filter the system refused (errno says why), with the cause on its error
// stream.
[[noreturn]] inline void end_filter_refused()
{
  const std::string cause = std::string("seccomp filters are refused here: ") + std::strerror(errno) + "\n";
  (void)write(STDERR_FILENO, cause.data(), cause.size());
  _exit(FILTER_REFUSED);
}

// Gives every call of the system call `number` the seccomp answer `action`: an error
// (SECCOMP_RET_ERRNO with the error number) or SIGSYS (SECCOMP_RET_TRAP).
inline bool filter_call_in_this_thread(unsigned number, unsigned action)
{
  sock_filter rules[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, action),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof(rules) / sizeof(rules[0])), rules};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

#endif
