#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<char*> PointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// What the child is to be given, set up once and released whatever happens.
class SpawnSetup {
public:
    SpawnSetup()
        : m_actionsOk(::posix_spawn_file_actions_init(&m_actions) == 0),
          m_attributesOk(::posix_spawnattr_init(&m_attributes) == 0) {}
    ~SpawnSetup() {
        if (m_actionsOk) ::posix_spawn_file_actions_destroy(&m_actions);
        if (m_attributesOk) ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0, or the error that keeps the child from being set up.
    int Prepare(const ProgramOptions& options) {
        if (!m_actionsOk || !m_attributesOk) return ENOMEM;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        int error = ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                                  POSIX_SPAWN_SETSID);
        if (!error) error = ::posix_spawnattr_setsigmask(&m_attributes, &none);
        if (!error) error = ::posix_spawnattr_setsigdefault(&m_attributes, &all);
        if (!error) error = ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (!error && options.standardOutput >= 0)
            error = ::posix_spawn_file_actions_adddup2(&m_actions, options.standardOutput, STDOUT_FILENO);
        if (!error && options.standardError >= 0)
            error = ::posix_spawn_file_actions_adddup2(&m_actions, options.standardError, STDERR_FILENO);
        // A serial port or listening socket held open by a child would outlive the host's hold on it.
        if (!error) error = ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
        return error;
    }

    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions{};
    posix_spawnattr_t m_attributes{};
    bool m_actionsOk;
    bool m_attributesOk;
};

}  // namespace

pid_t StartProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    SpawnSetup setup;
    int error = setup.Prepare(options);
    std::vector<char*> arguments = PointersTo(argv);
    std::vector<char*> environment;
    if (options.environment) environment = PointersTo(*options.environment);
    pid_t pid = -1;
    // posix_spawnp searches PATH only for a name without a slash, and waits until the exec has
    // happened, so a program that cannot be run comes back as its error.
    if (!error)
        error = ::posix_spawnp(&pid, argv[0].c_str(), setup.Actions(), setup.Attributes(), arguments.data(),
                               options.environment ? environment.data() : environ);
    if (error) {
        errno = error;
        return -1;
    }
    return pid;
}
