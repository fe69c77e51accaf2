// Runs a program with arguments and collects its exit status, standard
// output and standard error; for the tests of the command-line tools.
#pragma once

#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct ProgramRun {
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Standard error goes to a temporary file so that neither pipe can fill up
// while the other is read.
inline ProgramRun runProgram(const std::vector<std::string>& args) {
    ProgramRun run;
    int outPipe[2];
    if (pipe(outPipe) != 0)
        return run;
    char errPath[] = "/tmp/kyr-run-XXXXXX";
    int errFd = mkstemp(errPath);
    if (errFd < 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    unlink(errPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    if (rc == 0) {
        run.out = readAll(outPipe[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        lseek(errFd, 0, SEEK_SET);
        run.err = readAll(errFd);
    }
    close(outPipe[0]);
    close(errFd);
    return run;
}
