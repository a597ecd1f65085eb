#ifndef TESTS_SUPPORT_SYSCALL_TRAP_HPP
#define TESTS_SUPPORT_SYSCALL_TRAP_HPP

// Steps a test takes at a chosen system call of the library, in a child process (forked_child): a
// seccomp filter traps the calls that change names (rename, link), remove names (unlink), create a
// file exclusively (open with O_CREAT | O_EXCL) or open one for reading only, and a SIGSYS handler
// makes the call itself and hands it to the test's hooks, one before and one after it. A hook may
// raise a signal (a SIGTERM that arrives just then, a SIGKILL before the step), look at the files as
// they are at that moment, or change a file just before it is read (opened for writing, which passes
// the filter). The handler makes the call on a directory descriptor of its own, which the filter lets
// through.
//
// The filter stays for the rest of the calling thread's life: install it in a forked child only. The
// registers that carry the call's arguments and answer are read and set for x86-64 only
// (`available`); a test skips elsewhere. Where the system refuses seccomp filters to the process (a
// container that forbids them), the child ends with FILTER_REFUSED after writing the cause to its
// error stream, and the test skips as well.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "tests/support/syscall_filter.hpp"

namespace syscall_trap {

#if defined(__x86_64__)
const bool available = true;
#else
const bool available = false;
#endif

// the kinds of calls the filter traps
enum Steps : unsigned
{
  NAME_CHANGES = 1,         // rename, renameat, renameat2, link, linkat
  REMOVALS = 2,             // unlink, unlinkat
  EXCLUSIVE_CREATIONS = 4,  // open, openat with O_CREAT | O_EXCL
  READ_OPENS = 8            // open, openat for reading only (O_RDONLY) and not an exclusive creation
};

// the kinds an open may be
const unsigned OPENS = EXCLUSIVE_CREATIONS | READ_OPENS;

struct Call
{
  Steps kind;
  const char* path;    // the name the call acts on (the old name of a rename or link)
  const char* target;  // the new name of a rename or link; empty otherwise
  long answer;         // after the call: what it returned, or minus its errno
};

using Hook = void (*)(const Call& call);

// the descriptor of the working folder the handler makes its calls on
const int OWN_FOLDER = 987;

namespace detail {

inline Hook& before_hook()
{
  static Hook hook = nullptr;
  return hook;
}

inline Hook& after_hook()
{
  static Hook hook = nullptr;
  return hook;
}

// the flags of an exclusive creation
const unsigned EXCLUSIVE = O_CREAT | O_EXCL;

// A trapped call: where its arguments are (-1: it has none of that kind), and the call on folder
// descriptors that the handler makes in its place. An open's kind is one of OPENS, told by its flags.
struct Form
{
  long number;
  unsigned kind;
  long made_as;
  int from;  // the folder descriptor of the (old) name
  int path;
  int to;  // the folder descriptor of the new name
  int target;
  int flags;
  int mode;
};

#if defined(__x86_64__)
const Form forms[] = {
    {__NR_rename, NAME_CHANGES, SYS_renameat2, -1, 0, -1, 1, -1, -1},
    {__NR_renameat, NAME_CHANGES, SYS_renameat2, 0, 1, 2, 3, -1, -1},
    {__NR_renameat2, NAME_CHANGES, SYS_renameat2, 0, 1, 2, 3, 4, -1},
    {__NR_link, NAME_CHANGES, SYS_linkat, -1, 0, -1, 1, -1, -1},
    {__NR_linkat, NAME_CHANGES, SYS_linkat, 0, 1, 2, 3, 4, -1},
    {__NR_unlink, REMOVALS, SYS_unlinkat, -1, 0, -1, -1, -1, -1},
    {__NR_unlinkat, REMOVALS, SYS_unlinkat, 0, 1, -1, -1, 2, -1},
    {__NR_open, OPENS, SYS_openat, -1, 0, -1, -1, 1, 2},
    {__NR_openat, OPENS, SYS_openat, 0, 1, -1, -1, 2, 3},
};

// the kind of a trapped call of the form, with its flags
inline Steps kind_of(const Form& form, long flags)
{
  if (form.kind != OPENS) return static_cast<Steps>(form.kind);
  return (flags & EXCLUSIVE) == EXCLUSIVE ? EXCLUSIVE_CREATIONS : READ_OPENS;
}

inline void on_trap(int, siginfo_t* info, void* context)
{
  const int saved_errno = errno;
  greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  const Form* form = nullptr;
  for (const Form& known : forms)
    if (known.number == info->si_syscall) form = &known;
  if (form == nullptr)
  {
    regs[REG_RAX] = -ENOSYS;
    return;
  }
  const auto arg = [&](int index, long absent) -> long {
    static const int registers[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8};
    return index < 0 ? absent : regs[registers[index]];
  };
  // the library names files from the working folder; a call on another folder's descriptor would be
  // trapped again inside the handler, which ends the child by SIGSYS
  const auto folder = [&](int index) {
    const int given = static_cast<int>(arg(index, AT_FDCWD));
    return given == AT_FDCWD ? OWN_FOLDER : given;
  };
  Call call{kind_of(*form, arg(form->flags, 0)), reinterpret_cast<const char*>(arg(form->path, 0)),
            reinterpret_cast<const char*>(arg(form->target, reinterpret_cast<long>(""))), -ENOSYS};
  if (before_hook()) before_hook()(call);
  long made = -1;
  if (call.kind == NAME_CHANGES)
    made = syscall(form->made_as, folder(form->from), call.path, folder(form->to), call.target, arg(form->flags, 0));
  else if (call.kind == REMOVALS)
    made = syscall(form->made_as, folder(form->from), call.path, arg(form->flags, 0));
  else
    made = syscall(form->made_as, folder(form->from), call.path, arg(form->flags, 0), arg(form->mode, 0));
  call.answer = made < 0 ? -errno : made;
  regs[REG_RAX] = call.answer;
  errno = saved_errno;
  if (after_hook()) after_hook()(call);
  errno = saved_errno;
}
#endif

// the rules of one trapped call: calls on OWN_FOLDER pass; with `flags_argument` >= 0 (an open) only
// the opens of the kinds in `steps` are trapped, told by the flags in that argument
inline void add_rule(std::vector<sock_filter>* rules, long number, int flags_argument, unsigned steps)
{
  const auto low_word = [](int argument) {
    return static_cast<unsigned>(offsetof(seccomp_data, args) + argument * sizeof(__u64));
  };
  const auto answer = [&](Steps kind) { return (steps & kind) ? SECCOMP_RET_TRAP : SECCOMP_RET_ALLOW; };
  rules->push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  if (flags_argument < 0)
  {
    rules->push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 4));
    rules->push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_word(0)));
    rules->push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(OWN_FOLDER), 0, 1));
    rules->push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    rules->push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    return;
  }
  // an exclusive creation, else an open for reading only, else a call that passes
  rules->push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 11));
  rules->push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_word(0)));
  rules->push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(OWN_FOLDER), 8, 0));
  rules->push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_word(flags_argument)));
  rules->push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, EXCLUSIVE));
  rules->push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, EXCLUSIVE, 0, 1));
  rules->push_back(BPF_STMT(BPF_RET | BPF_K, answer(EXCLUSIVE_CREATIONS)));
  rules->push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_word(flags_argument)));
  rules->push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_ACCMODE));
  rules->push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_RDONLY, 0, 1));
  rules->push_back(BPF_STMT(BPF_RET | BPF_K, answer(READ_OPENS)));
  rules->push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
}

}  // namespace detail

// Traps the given kinds of calls of the calling thread from now on, with the hooks (either may be
// null); false when the handler cannot be installed, or elsewhere than on x86-64. A filter the system
// refuses ends the child (end_filter_refused).
inline bool install(unsigned steps, Hook before, Hook after)
{
#if !defined(__x86_64__)
  (void)steps;
  (void)before;
  (void)after;
  return false;
#else
  const int folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || dup2(folder, OWN_FOLDER) != OWN_FOLDER) return false;
  close(folder);
  detail::before_hook() = before;
  detail::after_hook() = after;
  struct sigaction trap = {};
  trap.sa_sigaction = detail::on_trap;
  trap.sa_flags = SA_SIGINFO;
  if (sigaction(SIGSYS, &trap, nullptr) != 0) return false;
  std::vector<sock_filter> rules;
  // another architecture's numbers mean other calls: they pass
  rules.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  rules.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
  rules.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  for (const detail::Form& form : detail::forms)
  {
    if (steps & form.kind) detail::add_rule(&rules, form.number, form.kind == OPENS ? form.flags : -1, steps);
  }
  rules.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(rules.size()), rules.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    end_filter_refused();
  return true;
#endif
}

// whether the name ends with `ending`
inline bool ends_with(const char* name, const char* ending)
{
  const size_t length = std::strlen(name);
  const size_t end_length = std::strlen(ending);
  return length >= end_length && std::strcmp(name + length - end_length, ending) == 0;
}

}  // namespace syscall_trap

#endif
