#ifndef TESTS_SUPPORT_SYSCALL_FILTER_HPP
#define TESTS_SUPPORT_SYSCALL_FILTER_HPP

// Makes one system call of the calling thread fail or trap, so that a test can fail a step the
// system would rarely refuse. The filter stays for the life of the thread (and of the threads it
// starts): tests set it in a child process or in a thread of their own.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>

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
