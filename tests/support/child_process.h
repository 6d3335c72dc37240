// Runs a program as a child process for tests that drive the real binaries: no shell, stdin from
// /dev/null, stdout and stderr into files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace ovra::testing {

struct ChildRun {
    int status = -1;    // as waitpid reports it
    std::string error;  // why the program could not be started, else empty
};

// args[0] is a path or a name looked up on PATH. `append` adds to the files instead of
// replacing them; out and err may be the same file.
inline ChildRun RunChild(std::vector<std::string> args, const std::filesystem::path& out,
                         const std::filesystem::path& err, bool append = false) {
    ChildRun run;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int mode = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), mode, 0644);
    if (out == err)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), mode, 0644);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        run.error = std::string("posix_spawn failed: ") + std::strerror(rc);
        return run;
    }
    while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    return run;
}

// The exit code of a run that ended normally, else -1.
inline int ExitCode(const ChildRun& run) {
    return run.error.empty() && WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

}  // namespace ovra::testing
