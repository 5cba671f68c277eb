#include "platform/sandbox/sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/ocr_options.h"
#include "platform/ipc/worker_protocol.h"

namespace {

// The kernel's Landlock structures, spelled out here because the installed
// headers may be older than the running kernel.
struct RulesetAttr {
  uint64_t handledAccessFs;
  uint64_t handledAccessNet;  // ABI 4
  uint64_t scoped;            // ABI 6
};
struct __attribute__((packed)) PathBeneathAttr {
  uint64_t allowedAccess;
  int32_t parentFd;
};
constexpr int kRulePathBeneath = 1;

constexpr uint64_t kFsReadFile = 1ull << 2;
constexpr uint64_t kFsReadDir = 1ull << 3;
// Every file-system right each ABI knows: 13 in 1, REFER in 2, TRUNCATE in 3,
// IOCTL_DEV in 5.
uint64_t HandledFs(int abi) {
  uint64_t bits = (1ull << 13) - 1;
  if (abi >= 2) bits |= 1ull << 13;
  if (abi >= 3) bits |= 1ull << 14;
  if (abi >= 5) bits |= 1ull << 15;
  return bits;
}
constexpr uint64_t kNetBindTcp = 1ull << 0;
constexpr uint64_t kNetConnectTcp = 1ull << 1;
constexpr uint64_t kScopeAbstractUnixSocket = 1ull << 0;
constexpr uint64_t kScopeSignal = 1ull << 1;

long LandlockCreateRuleset(const RulesetAttr* attr, size_t size, uint32_t flags) {
  return ::syscall(__NR_landlock_create_ruleset, attr, size, flags);
}

bool ApplyLandlock(const SandboxRules& rules, std::string& detail) {
  const int abi = LandlockAbiVersion();
  if (abi < 1) {
    detail += "Landlock: not in this kernel; ";
    return false;
  }
  RulesetAttr attr{};
  size_t size = sizeof(uint64_t);
  attr.handledAccessFs = HandledFs(abi);
  if (abi >= 4) {
    // Handled with no port allowed: no TCP at all.
    attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
    size = 2 * sizeof(uint64_t);
  }
  if (abi >= 6) {
    attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    size = sizeof attr;
  }
  const int ruleset = int(LandlockCreateRuleset(&attr, size, 0));
  if (ruleset < 0) {
    detail += std::string("Landlock: ") + std::strerror(errno) + "; ";
    return false;
  }
  for (const std::string& path : rules.readOnlyPaths) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    PathBeneathAttr beneath{};
    beneath.parentFd = fd;
    beneath.allowedAccess = kFsReadFile;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) beneath.allowedAccess |= kFsReadDir;
    ::syscall(__NR_landlock_add_rule, ruleset, kRulePathBeneath, &beneath, 0);
    ::close(fd);
  }
  const long rc = ::syscall(__NR_landlock_restrict_self, ruleset, 0);
  const int error = errno;
  ::close(ruleset);
  if (rc != 0) {
    detail += std::string("Landlock: ") + std::strerror(error) + "; ";
    return false;
  }
  return true;
}

bool ApplySeccomp(std::string& detail) {
  // Everything parsing needs stays allowed; what only an attacker wants is
  // refused with an error (not a kill), so a filter that tries gets a clean
  // failure and the document its reason.
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (!ctx) {
    detail += "seccomp: cannot build the filter; ";
    return false;
  }
  const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
  int rc = 0;
  // No network, no new processes, no other programs, no tracing.
  for (const char* name :
       {"socket", "connect", "bind", "listen", "accept", "accept4", "execve", "execveat", "fork", "vfork",
        "ptrace", "process_vm_readv", "process_vm_writev", "pidfd_open", "pidfd_getfd", "pidfd_send_signal",
        "kcmp", "bpf", "perf_event_open", "userfaultfd", "keyctl", "add_key", "request_key", "mount",
        "umount2", "pivot_root", "chroot", "setns", "unshare", "init_module", "finit_module", "delete_module",
        "kexec_load", "kexec_file_load", "reboot", "swapon", "swapoff", "acct", "quotactl", "io_uring_setup",
        "io_uring_enter", "io_uring_register", "open_by_handle_at", "name_to_handle_at", "iopl", "ioperm",
        "mknod", "mknodat", "fanotify_init", "inotify_init", "inotify_init1", "mount_setattr", "move_mount",
        "open_tree", "fsopen", "fsmount", "fspick", "landlock_create_ruleset"}) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call != __NR_SCMP_ERROR) rc |= seccomp_rule_add(ctx, refuse, call, 0);
  }
  // Threads yes, processes no: a clone without CLONE_THREAD is a new process.
  rc |= seccomp_rule_add(ctx, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
  // clone3 passes its flags in memory the filter cannot see: answer "not
  // here", and the C library falls back to clone.
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  // Signals and limits for this process only.
  const scmp_datum_t self = scmp_datum_t(::getpid());
  rc |= seccomp_rule_add(ctx, refuse, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_NE, self));
  rc |= seccomp_rule_add(ctx, refuse, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_NE, self));
  rc |= seccomp_rule_add(ctx, refuse, SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_NE, 0));
  if (rc == 0) rc = seccomp_load(ctx);
  seccomp_release(ctx);
  if (rc != 0) {
    detail += std::string("seccomp: ") + std::strerror(-rc) + "; ";
    return false;
  }
  return true;
}

bool ApplyLimits(std::string& detail) {
  const auto set = [](int resource, rlim_t value) {
    const rlimit limit{value, value};
    return ::setrlimit(resource, &limit) == 0;
  };
  bool ok = set(RLIMIT_FSIZE, 0) && set(RLIMIT_CORE, 0);
  // Never raise a limit the process was started with.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    const rlim_t value = files.rlim_cur < kSandboxMaxOpenFiles ? files.rlim_cur : kSandboxMaxOpenFiles;
    ok = set(RLIMIT_NOFILE, value) && ok;
  }
  if (!ok) detail += std::string("resource limits: ") + std::strerror(errno) + "; ";
  return ok;
}

}  // namespace

int LandlockAbiVersion() {
  const long abi = LandlockCreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : int(abi);
}

SandboxRules DefaultWorkerRules() {
  // OCR's language data is read when the first page needs it, not before
  // the lock, so a worker that reads no scan never loads it.
  return {{"/usr/share/poppler", "/usr/lib/x86_64-linux-gnu/gconv", "/usr/lib/gconv", "/usr/share/fonts",
           "/etc/fonts", "/var/cache/fontconfig", OcrDataDirectory()}};
}

SandboxResult EnterSandbox(const SandboxRules& rules) {
  SandboxResult result;
  if (!ApplyLimits(result.detail)) result.missingLayers |= kLayerResourceLimits;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    result.missingLayers |= kLayerNoNewPrivileges;
    result.detail += std::string("no-new-privileges: ") + std::strerror(errno) + "; ";
  }
  // Landlock before seccomp: the filter refuses creating rulesets afterwards.
  if (!ApplyLandlock(rules, result.detail)) result.missingLayers |= kLayerLandlock;
  if (!ApplySeccomp(result.detail)) result.missingLayers |= kLayerSeccomp;
  if (result.detail.size() >= 2) result.detail.resize(result.detail.size() - 2);
  return result;
}
